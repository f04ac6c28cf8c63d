// The interpreter lock taken by C++ code, and the threads that the interpreter ends while they run.
//
// At interpreter exit the interpreter ends a daemon thread that takes the interpreter lock (back), or that
// runs Python code when the interpreter is finalised, by unwinding it: a forced unwind, which is no C++
// exception. Nothing that unwinds after that may touch Python or the state that the lock guards. A thread is
// marked as being ended where a call into the interpreter does not return (EndedUnlessReturned), and
// GIL_Locker, the one guard by which the class layer, the wrapper's runtime and the error translation take
// the interpreter lock, leaves a marked thread alone.
#pragma once

#ifndef SWIG
#include <Python.h>

#include <atomic>
#include <exception>

namespace zolt {
namespace nuv {
namespace detail {

inline bool& ThreadEnding()
{
    static thread_local bool ending = false;
    return ending;
}

// Set once any thread was ended so, so that the normal paths need not look up their thread's flag.
inline std::atomic<bool>& AnyThreadEnding()
{
    static std::atomic<bool> any{false};
    return any;
}

inline bool IsThreadEnding()
{
    return AnyThreadEnding().load(std::memory_order_relaxed) && ThreadEnding();
}

inline void MarkThreadEnding()
{
    ThreadEnding() = true;
    AnyThreadEnding().store(true, std::memory_order_relaxed);
}

// Inside a catch-all: whether what is caught is the forced unwind that ends the thread, which must pass
// through every catch-all on its way, never be swallowed. It is no C++ exception, so the runtime hands on
// none for it.
inline bool IsForcedUnwind() noexcept
{
    return !std::current_exception();
}

/**
 * Around a call into the interpreter, out of which nothing but the ending of the thread unwinds: marks the
 * thread when the call does not return. A destructor rather than a handler, since a handler cannot take the
 * ending of the thread while the thread is inside another one.
 */
class EndedUnlessReturned {
public:
    EndedUnlessReturned() = default;
    EndedUnlessReturned(EndedUnlessReturned const&) = delete;
    EndedUnlessReturned& operator=(EndedUnlessReturned const&) = delete;
    ~EndedUnlessReturned()
    {
        if (!returned) {
            MarkThreadEnding();
        }
    }
    void Returned() { returned = true; }

private:
    bool returned = false;
};

}  // namespace detail
}  // namespace nuv
}  // namespace zolt

/**
 * Holds the interpreter lock for its scope; works whether or not the thread holds it already. A thread that
 * is being ended takes nothing and gives nothing back: `active` is false then.
 */
class GIL_Locker {
public:
    GIL_Locker() : active(!zolt::nuv::detail::IsThreadEnding())
    {
        if (active) {
            zolt::nuv::detail::EndedUnlessReturned taking;
            state = PyGILState_Ensure();
            taking.Returned();
        }
    }
    ~GIL_Locker() { Release(); }
    GIL_Locker(GIL_Locker const&) = delete;
    GIL_Locker& operator=(GIL_Locker const&) = delete;

    // Gives the lock back before the end of the scope.
    void Release()
    {
        if (active && !zolt::nuv::detail::IsThreadEnding()) {
            PyGILState_Release(state);
        }
        active = false;
    }

    bool active;
    PyGILState_STATE state = PyGILState_UNLOCKED;
};
#endif
