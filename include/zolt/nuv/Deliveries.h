// The events each thread is delivering, and the one answer to "does this wait wait for me?".
//
// The library's removing calls (a registration replaced or removed, a controller destroyed) return only once the
// calls of the registrations they remove that run on other threads have ended. So a thread that delivers an event
// of such a registration must not wait for an operation that waits in the library for that event: neither would
// end. Every thread records what it delivers (the registration, and its controller), and an operation that other
// threads would wait for states which events it waits for; a thread is excused from waiting for it only when it
// delivers one of those events: an event of the registration being removed, or of a registration that the library
// holds for the controller being destroyed (Wait::Begin, below, answers it for every wait). Every other thread
// waits, as any thread does.
//
// Thread-local, no lock. Fork: the child's forking thread keeps its own record; the other threads' are gone with
// them. Exit: a thread ended inside an event leaves its record on a stack that nothing reads again.
#pragma once

#ifndef SWIG
#include <atomic>
#include <mutex>
#include <new>

#include "zolt/nuv/ExitGate.h"
#include "zolt/nuv/Fork.h"

namespace zolt {
namespace nuv {

class Controller;

namespace detail {

// One event being delivered on this thread, for the life of the library's call of its registration; events
// delivered inside it (an override that processes an image, say) are linked to it. The pointers only name the
// registration (by what the call keeps alive of it, so that no other registration has that address meanwhile)
// and its controller.
class Delivery {
public:
    Delivery(Controller const* controller, void const* registration, std::atomic<bool> const* removed)
        : controller_(controller), registration_(registration), removed_(removed), outer_(Innermost())
    {
        Innermost() = this;
    }
    ~Delivery() { Innermost() = outer_; }
    Delivery(Delivery const&) = delete;
    Delivery& operator=(Delivery const&) = delete;

    Controller const* controller() const { return controller_; }
    void const* registration() const { return registration_; }
    // Whether the library has let the registration go: a destruction of its controller no longer waits for it.
    bool removed() const { return removed_->load(std::memory_order_acquire); }

private:
    friend class Wait;

    static Delivery const*& Innermost()
    {
        static thread_local Delivery const* innermost = nullptr;
        return innermost;
    }

    Controller const* controller_;
    void const* registration_;
    std::atomic<bool> const* removed_;
    Delivery const* outer_;
};

// What a wait waits for: the calls of one registration (named by Callback::Identity), or those of the controllers
// that a manager's destruction destroys (a function of the manager that tells them).
struct Awaited {
    void const* registration;
    void const* manager;
    bool (*destroys)(void const* manager, Controller const* controller);

    static Awaited Registration(void const* identity) { return Awaited{identity, nullptr, nullptr}; }
    static Awaited Destruction(void const* manager, bool (*destroys)(void const*, Controller const*))
    {
        return Awaited{nullptr, manager, destroys};
    }

    bool operator==(Awaited const& other) const { return registration == other.registration && manager == other.manager; }

    // Whether a wait for this waits for the call that `delivery` stands for. A destruction waits for the calls of
    // the registrations that the library holds for the controllers it destroys: not for one that it let go (an
    // override that replaced its own registration, say).
    bool Awaits(Delivery const& delivery) const
    {
        if (registration) {
            return delivery.registration() == registration;
        }
        return destroys && !delivery.removed() && destroys(manager, delivery.controller());
    }
};

/**
 * The waits for events on every thread: the change of a registration waits in the library for the calls of the one
 * it removes that run on other threads, a destruction of controllers for those of their registrations, and a thread
 * may wait for such a change or destruction to end. Each such wait is entered, with its thread's deliveries, while
 * it runs, so that a thread about to wait can tell whether the wait would come round to it: it would when this
 * thread delivers an event it waits for, or when a thread that delivers one waits in turn for something that comes
 * round to this thread, and so on. Such a wait is not made: the thread is excused from it, or its operation is
 * refused. The ends of controllers and managers wait for events too, and cannot be refused: they are entered whatever
 * the search finds, so that a wait that would come round to them later is refused in their stead.
 *
 * The lock is a leaf: held for a moment only (under a controller's slot lock or a manager's list lock), never while
 * waiting, never with the interpreter lock needed. Fork: the forking thread takes it, and the child drops the other
 * threads' waits (concern kWaits of Fork.h). Exit: the waits run without the interpreter lock, where no thread is
 * ended; once the exit has abandoned overrides, no wait is made (ExitGate.h), and the ends, which ask the gate
 * themselves, leave their native objects. Sub-interpreters: the module runs in the main one only.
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
        if (ComesRound(what, ownCallWaited)) {
            return false;
        }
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
    static bool DeliversAwaited(Delivery const* deliveries, Awaited const& what)
    {
        for (; deliveries; deliveries = deliveries->outer_) {
            if (what.Awaits(*deliveries)) {
                return true;
            }
        }
        return false;
    }

    // Under the lock: a search through the waits that a wait for `what` would wait for.
    static bool ComesRound(Awaited const& what, bool ownCallWaited)
    {
        constexpr int kMost = 32;
        Awaited found[kMost] = {what};
        int count = 1;
        for (int next = 0; next < count; ++next) {
            if ((ownCallWaited || next > 0) && DeliversAwaited(Delivery::Innermost(), found[next])) {
                return true;
            }
            for (Wait const* other = First(); other; other = other->next) {
                if (other->thread == ThisThread() || !DeliversAwaited(other->deliveries, found[next])) {
                    continue;
                }
                bool known = false;
                for (int i = 0; i < count && !known; ++i) {
                    known = found[i] == other->awaited;
                }
                if (!known) {
                    if (count == kMost) {
                        return true;  // too far to follow: refused rather than risked
                    }
                    found[count++] = other->awaited;
                }
            }
        }
        return false;
    }

    Awaited awaited{};
    Delivery const* deliveries = nullptr;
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
