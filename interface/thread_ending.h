// The wrapper's side of threads that the interpreter ends by unwinding them at exit (see
// zolt/nuv/InterpreterLock.h): the director's call of a Python method marks its thread when the call does
// not return, and the runtime's releases of references in destructors leave such a thread alone, as does
// the one guard by which every block of the runtime takes the interpreter lock.
#pragma once

#include <Python.h>

#include "zolt/nuv/ExitGate.h"
#include "zolt/nuv/InterpreterLock.h"

namespace zolt_nuv_wrapper {

using zolt::nuv::detail::EndedUnlessReturned;
using zolt::nuv::detail::IsThreadEnding;

/**
 * The Python method that a director calls: a thread ended inside it is marked before the director's own
 * references unwind.
 */
template <class... Arguments>
PyObject* CallOverride(PyObject* self, PyObject* name, Arguments... arguments)
{
    EndedUnlessReturned call;
    PyObject* const result = PyObject_CallMethodObjArgs(self, name, arguments...);
    call.Returned();
    return result;
}

/**
 * References that a C++ destructor releases (the runtime's reference holders and a disowned director's
 * Python object). Such a release can free an object whose destructor lets the interpreter lock go and
 * takes it back, inside a destructor that cannot unwind: were the interpreter to end the thread there, the
 * process would abort. So a release passes the exit gate (zolt/nuv/ExitGate.h), which is closed at exit
 * before the interpreter is finalised: the closing waits for the releases running, and a later release on any
 * thread but the closing one keeps its reference, for the end of the process to take.
 */
inline void ReleaseReference(PyObject* object)
{
    if (!object || IsThreadEnding()) {
        return;
    }
    zolt::nuv::detail::ExitGate::Pass const pass(true);
    if (!pass.Open()) {
        return;
    }
    GIL_Locker const held;
    EndedUnlessReturned release;  // ended in the Python code of a destructor that the release runs
    Py_DecRef(object);
    release.Returned();
}

/**
 * An iterator's next() steps past the value it has made: when the step fails (the list shrank meanwhile), the
 * value is released, unless the thread is being ended.
 */
template <class Iterator>
void StepPast(Iterator& iterator, PyObject* value)
{
    struct Step {
        PyObject* value;
        bool taken = false;
        ~Step()
        {
            if (!taken && !IsThreadEnding()) {
                Py_XDECREF(value);
            }
        }
    } step{value};
    iterator.incr();
    step.taken = true;
}

}  // namespace zolt_nuv_wrapper

// The runtime's guard of a block that takes the interpreter lock.
#undef SWIG_PYTHON_THREAD_BEGIN_BLOCK
#define SWIG_PYTHON_THREAD_BEGIN_BLOCK GIL_Locker _swig_thread_block
#undef SWIG_PYTHON_THREAD_END_BLOCK
#define SWIG_PYTHON_THREAD_END_BLOCK _swig_thread_block.Release()
