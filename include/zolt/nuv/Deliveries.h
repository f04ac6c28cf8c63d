// The events each thread is delivering, and the one answer to "does this wait wait for me?".
//
// The library's removing calls (a registration replaced or removed, a controller destroyed) return only once the
// calls of the registrations they remove that run on other threads have ended. So a thread that delivers an event
// of such a registration must not wait for an operation that waits in the library for that event: neither would
// end. Every thread records what it delivers (the registration, and its controller), and an operation that other
// threads would wait for states which events it waits for; a thread is excused from waiting for it only when it
// delivers one of those events: an event of the registration being removed, or of the controller being destroyed.
// Every other thread waits, as any thread does.
//
// Thread-local, no lock. Fork: the child's forking thread keeps its own record; the other threads' are gone with
// them. Exit: a thread ended inside an event leaves its record on a stack that nothing reads again.
#pragma once

#ifndef SWIG
#include <mutex>
#include <new>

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
    Delivery(Controller const* controller, void const* registration)
        : controller_(controller), registration_(registration), outer_(Innermost())
    {
        Innermost() = this;
    }
    ~Delivery() { Innermost() = outer_; }
    Delivery(Delivery const&) = delete;
    Delivery& operator=(Delivery const&) = delete;

    Controller const* controller() const { return controller_; }
    void const* registration() const { return registration_; }

    /**
     * Whether an operation that waits for the events `waitsFor` accepts (a predicate of a Delivery) waits for
     * this thread: it does when this thread delivers such an event. Such a thread must not wait for it.
     */
    template <class Accepts>
    static bool WaitsForThisThread(Accepts const& waitsFor)
    {
        for (Delivery const* delivery = Innermost(); delivery; delivery = delivery->outer_) {
            if (waitsFor(*delivery)) {
                return true;
            }
        }
        return false;
    }

private:
    friend class Removal;

    static Delivery const*& Innermost()
    {
        static thread_local Delivery const* innermost = nullptr;
        return innermost;
    }

    Controller const* controller_;
    void const* registration_;
    Delivery const* outer_;
};

/**
 * The removals of registrations running on every thread: a change of a registration waits in the library for the
 * calls of the one it removes that run on other threads. Each removal is entered, with its thread's deliveries,
 * while it runs, so that a thread about to wait for one (to remove that registration itself, or for the change
 * removing it) can tell whether the wait would come round to it: it would when this thread delivers an event of
 * that registration, or when a thread that delivers one is itself removing a registration whose calls the wait
 * would come round to, and so on. Such a wait is refused instead.
 *
 * The lock is a leaf: held for a moment only (under a controller's slot lock), never while waiting, never with the
 * interpreter lock needed. Fork: the forking thread takes it, and the child drops the other threads' removals
 * (concern kRemovals of Fork.h). Exit: a removal runs in the library, where no thread is ended. Sub-interpreters:
 * the module runs in the main one only.
 */
class Removal {
public:
    Removal() = default;
    Removal(Removal const&) = delete;
    Removal& operator=(Removal const&) = delete;
    ~Removal()
    {
        if (entered) {
            std::lock_guard<std::mutex> held(Lock());
            (previous ? previous->next : First()) = next;
            if (next) {
                next->previous = previous;
            }
        }
    }

    // Enters this thread's removal of `removed`, unless waiting for its calls would come round to this thread
    // (its own call of it excepted, which the library does not wait for): false then.
    bool Begin(void const* removed)
    {
        std::lock_guard<std::mutex> held(Lock());
        if (removed && ComesRound(removed, false)) {
            return false;
        }
        registration = removed;
        deliveries = Delivery::Innermost();
        thread = ThisThread();
        next = First();
        if (next) {
            next->previous = this;
        }
        First() = this;
        entered = true;
        return true;
    }

    // Whether waiting for another thread's removal of `removed` would come round to this thread.
    static bool WaitComesRound(void const* removed)
    {
        std::lock_guard<std::mutex> held(Lock());
        return ComesRound(removed, true);
    }

private:
    friend struct RemovalsFork;

    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static Removal*& First()
    {
        static Removal* first = nullptr;
        return first;
    }
    static void const* ThisThread()
    {
        static thread_local char tag;
        return &tag;
    }
    static bool Delivers(Delivery const* deliveries, void const* registration)
    {
        for (; deliveries; deliveries = deliveries->outer_) {
            if (deliveries->registration_ == registration) {
                return true;
            }
        }
        return false;
    }

    // Under the lock: a search through the removals that the wait for the calls of `removed` would wait for.
    static bool ComesRound(void const* removed, bool ownCallWaited)
    {
        constexpr int kMost = 32;
        void const* found[kMost] = {removed};
        int count = 1;
        for (int next = 0; next < count; ++next) {
            if ((ownCallWaited || next > 0) && Delivers(Delivery::Innermost(), found[next])) {
                return true;
            }
            for (Removal const* other = First(); other; other = other->next) {
                if (other->thread == ThisThread() || !Delivers(other->deliveries, found[next])) {
                    continue;
                }
                bool known = false;
                for (int i = 0; i < count && !known; ++i) {
                    known = found[i] == other->registration;
                }
                if (!known) {
                    if (count == kMost) {
                        return true;  // too far to follow: refused rather than risked
                    }
                    found[count++] = other->registration;
                }
            }
        }
        return false;
    }

    void const* registration = nullptr;
    Delivery const* deliveries = nullptr;
    void const* thread = nullptr;
    Removal* next = nullptr;
    Removal* previous = nullptr;
    bool entered = false;
};

struct RemovalsFork {
    static void Prepare() { Removal::Lock().lock(); }
    static void Parent() { Removal::Lock().unlock(); }
    static void Child()
    {
        Removal::First() = nullptr;  // none of the forking thread's: it is running Python code
        new (&Removal::Lock()) std::mutex();  // not destroyed: the forking thread held it
    }
};

inline bool const removalsForkHandled =
    Fork::Handle(kRemovals, {&RemovalsFork::Prepare, &RemovalsFork::Parent, &RemovalsFork::Child});

}  // namespace detail
}  // namespace nuv
}  // namespace zolt
#endif
