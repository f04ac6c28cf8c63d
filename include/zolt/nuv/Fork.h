// What a fork does to the module, in one place. A child process made by fork has only the forking thread: what
// the parent's other threads held, waited for or were doing in the module is not there, and nothing in the child
// may wait for it. One pthread_atfork registration calls each concern's handlers in the order of ForkConcern:
// the prepare handlers last concern first, those of the parent and of the child first concern first.
//
//  1. kForkGeneration (this header): the child advances the fork generation; a manager or controller that finds
//     it changed forgets, before its next use, what the parent's threads held or did there: its list lock
//     (Manager.h), its registration changes (Controller.h).
//  2. kDestructions (Manager.h): the forking thread holds the table of the destructions of controllers running in
//     the library, and the child settles each as done: whether the library had destroyed the controllers cannot
//     be asked of it, so they are unlisted with handle 0 before anything runs in the child, and their
//     registrations, which the library may still call, are kept.
//  3. kWaits (Deliveries.h): the forking thread holds the table of the waits for events on every thread, and the
//     child drops them (it has none of those threads).
//  4. kEvents (ExitGate.h): the child counts only the forking thread's passes through the exit gate (its events
//     on their way into Python and its releases of references), and has none that the closing abandoned: its ends
//     wait again.
//  5. kListLocks (the wrapper's list_locks.h): the forking thread takes every list's lock before the fork, so
//     that no other thread is inside a list when the process is copied, and gives them back in parent and child.
//  6. kObjectsInUse (the wrapper's objects_in_use.h): the child forgets the other threads' calls inside objects;
//     an end left to them is made by a call of the child's that leaves the object, if any comes; otherwise the
//     object stays, as under a call that never returns.
//
// The ends that other threads had put off (PutOffEnds.h) are theirs alone and are not made in the child: those
// objects stay. The regulation library and the interpreter handle their own state.
#pragma once

#ifndef SWIG
#include <pthread.h>

#include <atomic>
#include <thread>

namespace zolt {
namespace nuv {
namespace detail {

enum ForkConcern { kForkGeneration, kDestructions, kWaits, kEvents, kListLocks, kObjectsInUse, kForkConcerns };

struct ForkHandlers {
    void (*prepare)() = nullptr;
    void (*parent)() = nullptr;
    void (*child)() = nullptr;
};

class Fork {
public:
    // Sets the handlers of a concern, at start-up (from the initialiser of a variable of namespace scope).
    static bool Handle(ForkConcern concern, ForkHandlers handlers)
    {
        static bool const registered = pthread_atfork(&Prepare, &Parent, &Child) == 0;
        Handlers()[concern] = handlers;
        return registered;
    }

    // How many forks the process descends from, as far as the module has counted them.
    static std::atomic<unsigned long>& Generation()
    {
        static std::atomic<unsigned long> generation{0};
        return generation;
    }

private:
    static ForkHandlers* Handlers()
    {
        static ForkHandlers handlers[kForkConcerns];
        return handlers;
    }
    static void Prepare()
    {
        for (int concern = kForkConcerns; concern-- > 0;) {
            if (void (*prepare)() = Handlers()[concern].prepare) {
                prepare();
            }
        }
    }
    static void Parent()
    {
        for (int concern = 0; concern < kForkConcerns; ++concern) {
            if (void (*parent)() = Handlers()[concern].parent) {
                parent();
            }
        }
    }
    static void Child()
    {
        for (int concern = 0; concern < kForkConcerns; ++concern) {
            if (void (*child)() = Handlers()[concern].child) {
                child();
            }
        }
    }
};

inline bool const forkGenerationHandled =
    Fork::Handle(kForkGeneration, {nullptr, nullptr, [] { Fork::Generation().fetch_add(1, std::memory_order_release); }});

// Before an object's lock is taken: in a forked child, the first thread to get here runs `forget` (which renews
// the lock and settles what the parent's threads were doing) alone, while any other waits for it; `seen` is the
// object's fork generation. Elsewhere it costs two loads.
template <class Forget>
void ForgetParentThreads(std::atomic<unsigned long>& seen, Forget const& forget)
{
    constexpr unsigned long forgetting = ~0UL;
    unsigned long const generation = Fork::Generation().load(std::memory_order_acquire);
    unsigned long found = seen.load(std::memory_order_acquire);
    while (found != generation) {
        if (found != forgetting && seen.compare_exchange_weak(found, forgetting)) {
            forget();
            seen.store(generation, std::memory_order_release);
            return;
        }
        std::this_thread::yield();
        found = seen.load(std::memory_order_acquire);
    }
}

}  // namespace detail
}  // namespace nuv
}  // namespace zolt
#endif
