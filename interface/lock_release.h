// The interpreter lock released around a call's native work, and the locks of the lists that work holds.
#pragma once

#include <Python.h>

#include <cstddef>
#include <exception>
#include <utility>

#include "list_locks.h"
#include "thread_ending.h"

namespace zolt_nuv_wrapper {

/**
 * The interpreter lock released around a call's native work. An exception of the native work is kept and
 * thrown again once the lock is back, so that the lock is never taken back by a destructor during
 * unwinding: a thread ended there could not unwind, and no handler runs without the lock. A block that
 * is left without an exception before its end (SWIG writes jumps to the function's failure exit into
 * some blocks) takes the lock back in the destructor, as SWIG's own guard does: the release macros of
 * call_frame.h arm that inside the block, and every exception leaving the block disarms it in its
 * handler, so that the forced unwind that ends a thread passes untouched.
 */
class ReleasedLock {
public:
    // The lists' locks are taken once the interpreter lock is released, and given back before it is taken.
    explicit ReleasedLock(ListLocks* taken = nullptr) : state(PyEval_SaveThread()), lists(taken)
    {
        if (lists) {
            lists->Lock();
        }
    }
    ReleasedLock(ReleasedLock const&) = delete;
    ReleasedLock& operator=(ReleasedLock const&) = delete;
    // Not noexcept: the lock's taking may unwind the thread at exit, as in End().
    ~ReleasedLock() noexcept(false)
    {
        if (takeBackOnExit) {
            End();
        }
    }

    void TakeBackOnExit(bool take) { takeBackOnExit = take; }

    // Inside the native work's exception handling, first thing.
    void Check()
    {
        if (lists) {
            lists->Check();
        }
    }

    void Keep(std::exception_ptr caught) { failure = std::move(caught); }

    // Takes the lock back, then throws what the native work threw. The thread's flag is set only by an
    // unwinding out of the lock's taking, so that the normal path does not look the flag up.
    void End()
    {
        takeBackOnExit = false;
        if (lists) {
            lists->Unlock();
        }
        EndedUnlessReturned taking;
        PyEval_RestoreThread(state);
        taking.Returned();
        if (failure) {
            std::rethrow_exception(std::exchange(failure, nullptr));
        }
    }

private:
    PyThreadState* state;
    ListLocks* lists = nullptr;
    std::exception_ptr failure;
    bool takeBackOnExit = false;
};

}  // namespace zolt_nuv_wrapper
