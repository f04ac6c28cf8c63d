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
    static Delivery const*& Innermost()
    {
        static thread_local Delivery const* innermost = nullptr;
        return innermost;
    }

    Controller const* controller_;
    void const* registration_;
    Delivery const* outer_;
};

}  // namespace detail
}  // namespace nuv
}  // namespace zolt
#endif
