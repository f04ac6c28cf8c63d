// Ends put off. A controller's end waits for its events running on other threads (the library's destruction of it
// does), and their callbacks may wait for a lock that the ending thread holds, or for the interpreter lock. So a
// thread that holds such a lock (a manager's list lock, a list's lock) lets no controller end under it: it enters
// a scope before it takes the lock and leaves it after it has given the lock back, and the ends asked for meanwhile
// are made when the outermost scope is left. The wrapper lets objects go with the interpreter lock held the same
// way, and makes the ends that were put off without it (LetGo in interface/objects_in_use.h), and a deletion asked
// for while calls are inside the object is left to the last of them (the same header).
//
// What is put off is chained through a node in the object itself, so that putting an end off needs no memory and
// never fails; the ends are made at a cost proportional to their number.
//
// An end may also be handed to another thread's call of a registration (Deliveries.h, Wait::BeginEnd): a controller's
// or manager's end that would wait for that call while the call's thread waits for the ending thread. The node is
// then chained to the call, under the table of waits' lock, and that thread makes the end once the call has
// returned (EndAll), asking the table again.
//
// Thread-local, no lock. Fork: the child's forking thread keeps its own scope and ends; the other threads' are
// not there, and the objects they had put off stay. Exit: a thread ended inside a scope leaves its ends unmade.
// An override calling back in runs on a thread of its own, or (caller delivery) outside every scope.
#pragma once

#ifndef SWIG
#include <atomic>

namespace zolt {
namespace nuv {
namespace detail {

// The node by which an object's end is put off.
class PutOffEnd {
public:
    PutOffEnd(void* object, void (*end)(void*)) noexcept : object_(object), end_(end) {}
    PutOffEnd(PutOffEnd const&) = delete;
    PutOffEnd& operator=(PutOffEnd const&) = delete;

private:
    friend class PutOffEnds;
    void* object_;
    void (*end_)(void*);
    PutOffEnd* next_ = nullptr;
};

class PutOffEnds {
public:
    // Ends are put off for its life: declared before the lock it covers, it is left after the lock is given back.
    class Scope {
    public:
        Scope() { Enter(); }
        ~Scope() { Leave(); }
        Scope(Scope const&) = delete;
        Scope& operator=(Scope const&) = delete;
    };

    static void Enter() { ++Here().depth; }

    // Leaving the outermost scope makes the ends put off, the latest first.
    static void Leave()
    {
        Thread& here = Here();
        if (--here.depth != 0) {
            return;
        }
        while (PutOffEnd* const ending = here.first) {
            here.first = ending->next_;
            ending->next_ = nullptr;
            ending->end_(ending->object_);
        }
    }

    // Chains an end to those handed to another thread's call (under the lock that guards `first`'s changes).
    static void Chain(std::atomic<PutOffEnd*>& first, PutOffEnd& end) noexcept
    {
        end.next_ = first.load(std::memory_order_relaxed);
        first.store(&end, std::memory_order_release);
    }

    // Makes the ends handed to this thread's call once it has returned, each as End does.
    static void EndAll(PutOffEnd* handed) noexcept
    {
        while (PutOffEnd* const ending = handed) {
            handed = ending->next_;
            ending->next_ = nullptr;
            End(*ending);
        }
    }

    // Whether this thread has ends put off.
    static bool Pending() noexcept { return Here().first != nullptr; }

    // Makes the end now, or, inside a scope, once the outermost one is left.
    static void End(PutOffEnd& end) noexcept
    {
        Thread& here = Here();
        if (here.depth == 0) {
            end.end_(end.object_);
            return;
        }
        end.next_ = here.first;
        here.first = &end;
    }

private:
    // The scopes this thread is in, and the latest end it put off.
    struct Thread {
        int depth = 0;
        PutOffEnd* first = nullptr;
    };
    static Thread& Here()
    {
        static thread_local Thread here;
        return here;
    }
};

}  // namespace detail
}  // namespace nuv
}  // namespace zolt
#endif
