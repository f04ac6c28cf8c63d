// What every flat function's call does around its native work, in one header per concern:
// - thread_ending.h: threads that the interpreter ends at exit, and the one guard that takes the
//   interpreter lock for a block of the runtime;
// - list_locks.h: the locks of the lists a call works on;
// - lock_release.h: the interpreter lock released around the native work, with those locks held;
// - objects_in_use.h: a call's use of its object, which keeps the object from ending meanwhile, and the one
//   way every wrapped object ends.
// Included into the wrapper's runtime, after the runtime's own lock macros, which it replaces.
//
// The locks and waits of the module, each inside those above it (each header states what it guards and its
// answers for a fork, interpreter exit, a sub-interpreter and an override calling back in; zolt/nuv/Fork.h
// lists what a fork does, in order):
// - the interpreter lock: held while arguments are converted and results made, released around the native work
//   (lock_release.h); C++ code takes it only through GIL_Locker (zolt/nuv/InterpreterLock.h). Under it, for a
//   moment and waiting for nothing else: the table of objects in use (objects_in_use.h), the exception-class
//   cache's mutex (python_utils/PythonClassCache.h), and a list's lock (list_locks.h);
//   - the locks of the lists a call works on (list_locks.h), taken together once the interpreter lock is
//     released; no controller ends under them (zolt/nuv/PutOffEnds.h);
//   - a manager's list lock (zolt/nuv/Manager.h), taken without the interpreter lock and held across the
//     library's list operations; a destruction gives it back while the library destroys, and other threads wait
//     for the destruction unless it waits for their events;
//   - a controller's slot lock and the change of a registration (zolt/nuv/Controller.h), taken without the
//     interpreter lock; a change waits for another change of its kind unless that one waits for its event;
//   - under either of the two above, or alone (a Process, an end), for a moment: the table of the waits for
//     events on every thread (zolt/nuv/Deliveries.h), by which no such wait is made that would come round to its
//     own thread, and no end that would is made before the override it would wait for has returned;
//   - the regulation library's own locks, never held while it calls back.
// - The exit gate (zolt/nuv/ExitGate.h), no lock: closed at exit, it turns events and releases of references away;
//   once it has abandoned overrides, none of the waits above is made.
// The module runs in the main interpreter only: every lock and table here is the process's.
#pragma once

#include <cstddef>
#include <exception>

#include "list_locks.h"
#include "lock_release.h"
#include "objects_in_use.h"
#include "thread_ending.h"

// The lists a call works on are those that its arguments' conversions noted in zolt_nuv_list_locks<N>,
// and a view that its object stands for is zolt_nuv_view<N>, whose storage zolt_nuv_holder<N> holds; an argument
// whose conversion declares none of them finds these instead: no lists, no view. A call has eight arguments that
// can note lists at the most.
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
static void* const zolt_nuv_holder1 = nullptr;
static void* const zolt_nuv_holder2 = nullptr;
static void* const zolt_nuv_holder3 = nullptr;
static void* const zolt_nuv_holder4 = nullptr;
static void* const zolt_nuv_holder5 = nullptr;
static void* const zolt_nuv_holder6 = nullptr;
static void* const zolt_nuv_holder7 = nullptr;
static void* const zolt_nuv_holder8 = nullptr;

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
