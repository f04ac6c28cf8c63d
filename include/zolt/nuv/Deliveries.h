// The events each thread is delivering, and the one answer to "does this wait wait for me?".
//
// The library's removing calls (a registration replaced or removed, a controller destroyed) return only once the
// calls of the registrations they remove that run on other threads have ended, and a Process whose events come on
// the library's threads returns once they have. So a thread that delivers an event of such a registration must not
// wait for an operation that waits in the library for that event: neither would end. Every thread records what it
// delivers (the registration, its controller, and the native manager that held the controller when the call
// began), and an operation that other threads would wait for states which events it waits for; a thread is excused
// from waiting for it only when it delivers one of those events: an event of the registration being removed, of a
// registration that the library holds for the controller being destroyed, or of a controller of the manager that
// processes (Wait::Begin, below, answers it for every wait). Every other thread waits, as any thread does.
//
// Thread-local, no lock; the ends handed to a delivery (Wait::BeginEnd) are handed under the table's lock. Fork:
// the child's forking thread keeps its own record; the other threads' are gone with them, and so are the ends
// handed to their deliveries: those objects stay. Exit: a thread ended inside an event leaves its record on a
// stack that nothing reads again, and the ends handed to it unmade.
#pragma once

#ifndef SWIG
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "zolt/nuv/ExitGate.h"
#include "zolt/nuv/Fork.h"
#include "zolt/nuv/PutOffEnds.h"

namespace zolt {
namespace nuv {

class Controller;

namespace detail {

// One event being delivered on this thread, for the life of the library's call of its registration; events
// delivered inside it (an override that processes an image, say) are linked to it. The pointers only name the
// registration (by what the call keeps alive of it, so that no other registration has that address meanwhile)
// and its controller; `manager` is the native manager that held the controller when the call began (0: none),
// whose Process may be waiting for the call.
class Delivery {
public:
    Delivery(Controller const* controller, std::uint64_t manager, void const* registration, std::atomic<bool> const* removed)
        : controller_(controller), manager_(manager), registration_(registration), removed_(removed), outer_(Innermost())
    {
        Innermost() = this;
    }
    ~Delivery() { Innermost() = outer_; }
    Delivery(Delivery const&) = delete;
    Delivery& operator=(Delivery const&) = delete;

    Controller const* controller() const { return controller_; }
    std::uint64_t manager() const { return manager_; }
    void const* registration() const { return registration_; }
    // Whether the library has let the registration go: a destruction of its controller no longer waits for it.
    bool removed() const { return removed_->load(std::memory_order_acquire); }

    // Whether this thread is delivering an event: only then may a wait of another thread wait for it.
    static bool Here() { return Innermost() != nullptr; }

    // The ends that other threads handed to this call, to be made by this thread once the call has returned (with
    // PutOffEnds::End each, while the delivery is still recorded: the library still counts the call). Taken when
    // this thread has no wait entered: ends are handed only while it waits in a wait entered in the table
    // (Wait::BeginEnd), so that the ends made may be handed more, and are taken until none is left.
    PutOffEnd* TakeHandedEnds()
    {
        PutOffEnd* const handed = handed_.load(std::memory_order_acquire);
        handed_.store(nullptr, std::memory_order_relaxed);
        return handed;
    }

private:
    friend class Wait;

    static Delivery*& Innermost()
    {
        static thread_local Delivery* innermost = nullptr;
        return innermost;
    }

    Controller const* controller_;
    std::uint64_t manager_;
    void const* registration_;
    std::atomic<bool> const* removed_;
    Delivery* outer_;
    std::atomic<PutOffEnd*> handed_{nullptr};
};

// What a wait waits for: the calls of one registration (named by Callback::Identity), those of the controllers
// that a manager's destruction destroys (a function of the manager that tells them), or those of the controllers of
// a native manager that processes (a Process waits for the events it delivers on the library's threads, which are
// among them).
struct Awaited {
    void const* registration;
    void const* manager;
    bool (*destroys)(void const* manager, Controller const* controller);
    std::uint64_t processing;

    static Awaited Registration(void const* identity) { return Awaited{identity, nullptr, nullptr, 0}; }
    static Awaited Destruction(void const* manager, bool (*destroys)(void const*, Controller const*))
    {
        return Awaited{nullptr, manager, destroys, 0};
    }
    static Awaited Processing(std::uint64_t manager) { return Awaited{nullptr, nullptr, nullptr, manager}; }

    bool operator==(Awaited const& other) const
    {
        return registration == other.registration && manager == other.manager && processing == other.processing;
    }

    // Whether a wait for this waits for the call that `delivery` stands for. A destruction waits for the calls of
    // the registrations that the library holds for the controllers it destroys: not for one that it let go (an
    // override that replaced its own registration, say).
    bool Awaits(Delivery const& delivery) const
    {
        if (registration) {
            return delivery.registration() == registration;
        }
        if (processing) {
            return delivery.manager() == processing;
        }
        return destroys && !delivery.removed() && destroys(manager, delivery.controller());
    }
};

/**
 * The waits for events on every thread: the change of a registration waits in the library for the calls of the one
 * it removes that run on other threads, a destruction of controllers for those of their registrations, a Process
 * for the events it delivers on the library's threads, and a thread may wait for such a change or destruction to
 * end. Each such wait is entered, with its thread's deliveries, while it runs, so that a thread about to wait can
 * tell whether the wait would come round to it: it would when this thread delivers an event it waits for, or when a
 * thread that delivers one waits in turn for something that comes round to this thread, and so on. Such a wait is
 * not made: the thread is excused from it, or its operation is refused.
 *
 * Two waits cannot be refused. A Process is entered whatever the search finds (what it waits for, the events it
 * delivers, begins with it), so that a wait that would come round through it is refused in its stead. The ends of
 * controllers and managers (BeginEnd) are entered when nothing comes round to them, so that a wait that would come
 * round to them later is refused in their stead; an end that would wait for a call whose thread waits, through the
 * table, for the ending thread is handed to that call instead, and its thread makes it once the call has returned
 * (as an object deleted while calls are inside it is ended by the last of them), asking the table again then.
 *
 * The lock is a leaf: held for a moment only (under a controller's slot lock or a manager's list lock), never while
 * waiting, never with the interpreter lock needed. Fork: the forking thread takes it, and the child drops the other
 * threads' waits (concern kWaits of Fork.h); the ends handed to their calls are not made there, and those objects
 * stay. Exit: the waits run without the interpreter lock, where no thread is ended; an end handed to a call whose
 * thread the interpreter ends is not made, and its object stays; once the exit has abandoned overrides, no wait is
 * made (ExitGate.h), and the ends, which ask the gate themselves, leave their native objects. Sub-interpreters: the
 * module runs in the main one only. An override calling back in: its waits are entered with its thread's
 * deliveries, its own event's among them.
 */
class Wait {
public:
    Wait() = default;
    Wait(Wait const&) = delete;
    Wait& operator=(Wait const&) = delete;
    ~Wait() { End(); }

    // Enters this thread's wait for `awaited`, unless it would come round to this thread: false then, and nothing is
    // entered. `ownCallWaited`: whether this thread's own calls of what it awaits count (the library does not wait
    // for the calls of the thread that removes or destroys). False too once the exit has abandoned overrides, which
    // any wait may wait for (ExitGate::EndsMayWait).
    bool Begin(Awaited const& what, bool ownCallWaited)
    {
        if (!ExitGate::EndsMayWait()) {
            return false;
        }
        std::lock_guard<std::mutex> held(Lock());
        if (ComesRound(what, ownCallWaited, nullptr)) {
            return false;
        }
        Enter(what);
        return true;
    }

    // Enters this thread's wait for the events of `processing`'s controllers, whatever the search finds. Where the
    // library delivers cannot be asked: every Process is taken to wait for them on other threads, which at worst
    // refuses a wait that would not have come round. A thread that delivers no event is waited for by no other
    // thread's wait, and enters nothing.
    void BeginProcessing(std::uint64_t processing)
    {
        if (!Delivery::Here()) {
            return;
        }
        std::lock_guard<std::mutex> held(Lock());
        Enter(Awaited::Processing(processing));
    }

    // An end's wait, which the library's destruction makes for the calls of what it destroys on other threads.
    // Entered, and true, unless it would come round to this thread through a call of another thread's: then `end`
    // is handed to that call (for its thread to make once the call has returned), nothing is entered, and false.
    // A thread that delivers no event is waited for by no other thread's wait, and an end that cannot be handed
    // (null) is entered whatever the search finds.
    bool BeginEnd(Awaited const& what, PutOffEnd* end)
    {
        std::lock_guard<std::mutex> held(Lock());
        Delivery* through = nullptr;
        if (end && Delivery::Here() && ComesRound(what, false, &through) && through) {
            PutOffEnds::Chain(through->handed_, *end);
            return false;
        }
        Enter(what);
        return true;
    }

    // What is awaited has ended: the waits for it, which their threads leave later, wait for it no more, so that no
    // search reads what it names meanwhile (a manager's list, which may change once its destruction has ended).
    static void Ended(Awaited const& what)
    {
        std::lock_guard<std::mutex> held(Lock());
        for (Wait* wait = First(); wait; wait = wait->next) {
            if (wait->awaited == what) {
                wait->awaited = Awaited{};
            }
        }
    }

    void End()
    {
        if (!entered) {
            return;
        }
        std::lock_guard<std::mutex> held(Lock());
        (previous ? previous->next : First()) = next;
        if (next) {
            next->previous = previous;
        }
        entered = false;
    }

private:
    friend struct WaitsFork;

    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static Wait*& First()
    {
        static Wait* first = nullptr;
        return first;
    }
    static void const* ThisThread()
    {
        static thread_local char tag;
        return &tag;
    }
    // The call among `deliveries` (innermost first) that a wait for `what` waits for, if any.
    static Delivery* Delivering(Delivery* deliveries, Awaited const& what)
    {
        for (; deliveries; deliveries = deliveries->outer_) {
            if (what.Awaits(*deliveries)) {
                return deliveries;
            }
        }
        return nullptr;
    }

    // Under the lock.
    void Enter(Awaited const& what)
    {
        awaited = what;
        deliveries = Delivery::Innermost();
        thread = ThisThread();
        next = First();
        previous = nullptr;
        if (next) {
            next->previous = this;
        }
        First() = this;
        entered = true;
    }

    // Under the lock: a search through the waits that a wait for `what` would wait for. `through`, if given, is set
    // to the call of another thread that the wait for `what` itself waits for, by which it comes round.
    static bool ComesRound(Awaited const& what, bool ownCallWaited, Delivery** through)
    {
        constexpr int kMost = 32;
        Awaited found[kMost] = {what};
        Delivery* by[kMost] = {nullptr};  // the call of another thread by which the wait for `what` waits for each
        int count = 1;
        for (int next = 0; next < count; ++next) {
            if ((ownCallWaited || next > 0) && Delivering(Delivery::Innermost(), found[next])) {
                if (through) {
                    *through = by[next];
                }
                return true;
            }
            for (Wait const* other = First(); other; other = other->next) {
                Delivery* const awaitedCall = other->thread == ThisThread() ? nullptr : Delivering(other->deliveries, found[next]);
                if (!awaitedCall) {
                    continue;
                }
                bool known = false;
                for (int i = 0; i < count && !known; ++i) {
                    known = found[i] == other->awaited;
                }
                if (!known) {
                    Delivery* const reached = next == 0 ? awaitedCall : by[next];
                    if (count == kMost) {
                        if (through) {
                            *through = reached;
                        }
                        return true;  // too far to follow: refused rather than risked
                    }
                    by[count] = reached;
                    found[count++] = other->awaited;
                }
            }
        }
        return false;
    }

    Awaited awaited{};
    Delivery* deliveries = nullptr;
    void const* thread = nullptr;
    Wait* next = nullptr;
    Wait* previous = nullptr;
    bool entered = false;
};

struct WaitsFork {
    static void Prepare() { Wait::Lock().lock(); }
    static void Parent() { Wait::Lock().unlock(); }
    static void Child()
    {
        Wait::First() = nullptr;  // none of the forking thread's: it is running Python code
        new (&Wait::Lock()) std::mutex();  // not destroyed: the forking thread held it
    }
};

inline bool const waitsForkHandled = Fork::Handle(kWaits, {&WaitsFork::Prepare, &WaitsFork::Parent, &WaitsFork::Child});

}  // namespace detail
}  // namespace nuv
}  // namespace zolt
#endif
