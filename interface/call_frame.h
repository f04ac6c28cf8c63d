// What every flat function's call does around its native work, in one header per concern:
// - thread_ending.h: threads that the interpreter ends at exit, and the one guard that takes the
//   interpreter lock for a block of the runtime;
// - list_locks.h: the locks of the lists a call works on;
// - lock_release.h: the interpreter lock released around the native work, with those locks held;
// - objects_in_use.h: a call's use of its object, which keeps the object from being deleted meanwhile.
// Included into the wrapper's runtime, after the runtime's own lock macros, which it replaces.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>

#include "list_locks.h"
#include "lock_release.h"
#include "objects_in_use.h"
#include "thread_ending.h"

namespace zolt_nuv_wrapper {

// A child process made by fork has only the forking thread: what other threads were doing in this module is
// forgotten there. No other thread is inside a list when the process is copied.
inline void ForgetOtherThreads()
{
    UnlockListsAfterFork();
    CountReleasesOfForkingThread();
    ForgetObjectsOfOtherThreads();
}

}  // namespace zolt_nuv_wrapper

[[maybe_unused]] static bool const zolt_nuv_fork_handled =
    pthread_atfork(zolt_nuv_wrapper::LockListsForFork, zolt_nuv_wrapper::UnlockListsAfterFork, zolt_nuv_wrapper::ForgetOtherThreads) == 0;

// The lists a call works on are those that its arguments' conversions noted in zolt_nuv_list_locks<N>,
// and a view that its object stands for is zolt_nuv_view<N>; an argument whose conversion declares neither
// finds these instead: no lists, no view. A call has eight arguments that can note lists at the most.
static constexpr std::nullptr_t zolt_nuv_list_locks1 = nullptr, zolt_nuv_list_locks2 = nullptr, zolt_nuv_list_locks3 = nullptr,
                                zolt_nuv_list_locks4 = nullptr, zolt_nuv_list_locks5 = nullptr, zolt_nuv_list_locks6 = nullptr,
                                zolt_nuv_list_locks7 = nullptr, zolt_nuv_list_locks8 = nullptr;
static PyObject* const zolt_nuv_view1 = nullptr;
static PyObject* const zolt_nuv_view2 = nullptr;
static PyObject* const zolt_nuv_view3 = nullptr;
static PyObject* const zolt_nuv_view4 = nullptr;
static PyObject* const zolt_nuv_view5 = nullptr;
static PyObject* const zolt_nuv_view6 = nullptr;
static PyObject* const zolt_nuv_view7 = nullptr;
static PyObject* const zolt_nuv_view8 = nullptr;

// A caught exception that the C++ runtime cannot hand on as an exception_ptr is a foreign one: the forced
// unwind that ends a thread. It passes untouched; every other exception is kept for the end of the release.
#undef SWIG_PYTHON_THREAD_BEGIN_ALLOW
#define SWIG_PYTHON_THREAD_BEGIN_ALLOW                                                                        \
    zolt_nuv_wrapper::ReleasedLock _swig_thread_allow(zolt_nuv_wrapper::Joined(                              \
        zolt_nuv_list_locks1, zolt_nuv_list_locks2, zolt_nuv_list_locks3, zolt_nuv_list_locks4,               \
        zolt_nuv_list_locks5, zolt_nuv_list_locks6, zolt_nuv_list_locks7, zolt_nuv_list_locks8));             \
    try {                                                                                                     \
        _swig_thread_allow.TakeBackOnExit(true);                                                              \
        _swig_thread_allow.Check();
#undef SWIG_PYTHON_THREAD_END_ALLOW
#define SWIG_PYTHON_THREAD_END_ALLOW                                        \
    }                                                                       \
    catch (...) {                                                           \
        _swig_thread_allow.TakeBackOnExit(false);                           \
        std::exception_ptr _swig_thread_failure = std::current_exception(); \
        if (!_swig_thread_failure) {                                        \
            throw;                                                          \
        }                                                                   \
        _swig_thread_allow.Keep(std::move(_swig_thread_failure));           \
    }                                                                       \
    _swig_thread_allow.End()
