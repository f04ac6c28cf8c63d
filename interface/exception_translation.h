// The module-wide exception translation: turns the exception in flight into the Python error that the
// flat function returns with. Shared by the module and by the test module that exercises the ladder.
#pragma once

#include <Python.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "python_utils/PythonClassCache.h"
#include "zolt/common/Exception.h"
#include "zolt/nuv/Error.h"
#include "zolt/nuv/InterpreterLock.h"

namespace zolt_nuv_wrapper {

// Raises pythonClass with the message as its one argument. The message is decoded like every other
// text the module returns, so an error text that is not UTF-8 still raises the mapped class.
inline void RaiseWithMessage(PyObject* pythonClass, char const* message)
{
    PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "surrogateescape");
    if (text) {
        PyErr_SetObject(pythonClass, text);
        Py_DECREF(text);
    }
}

// Looks the class up by name and raises it; a failed lookup leaves its import or attribute error set.
inline void RaiseLookedUp(PyObject* (*lookup)(char const*), char const* className, std::exception const& caught)
{
    if (PyObject* pythonClass = lookup(className)) {
        RaiseWithMessage(pythonClass, caught.what());
        Py_DECREF(pythonClass);
    }
}

/**
 * Rethrows the exception in flight and sets the matching Python error. Called from a catch block with
 * the interpreter lock already taken back; the handlers run from most to least derived, the module's
 * own classes first, so that a class that is also a common class is raised as the module's own.
 */
inline void TranslateCurrentException()
{
    // The forced unwind with which the interpreter ends a daemon thread at exit, taking the lock back, passes
    // untouched, before anything reaches for the lock of an interpreter that is gone. A thread ended in the
    // Python code of the lookup below is marked, so that the locker leaves the interpreter alone.
    if (zolt::nuv::detail::IsForcedUnwind()) {
        zolt::nuv::detail::MarkThreadEnding();
        throw;
    }
    GIL_Locker locker;
    zolt::nuv::detail::EndedUnlessReturned translating;
    try {
        throw;
    }
#define ZOLT_NUV_TRANSLATE_OWN(Name, MappedStatus, CommonBase)               \
    catch (zolt::nuv::error::Name const& caught) {                          \
        RaiseLookedUp(GetYelbExceptionPythonClass, #Name, caught);          \
    }
    ZOLT_NUV_ERROR_CLASSES(ZOLT_NUV_TRANSLATE_OWN)
#undef ZOLT_NUV_TRANSLATE_OWN
    catch (zolt::nuv::error::Exception const& caught) {
        RaiseLookedUp(GetYelbExceptionPythonClass, "Exception", caught);
    }
#define ZOLT_NUV_TRANSLATE_COMMON(Name)                                                 \
    catch (zolt::common::Name const& caught) {                                         \
        RaiseLookedUp(python_utils::GetCommonExceptionPythonClass, #Name, caught);     \
    }
    ZOLT_COMMON_EXCEPTION_CLASSES(ZOLT_NUV_TRANSLATE_COMMON)
#undef ZOLT_NUV_TRANSLATE_COMMON
    catch (zolt::common::Exception const& caught) {
        RaiseLookedUp(python_utils::GetCommonExceptionPythonClass, "CommonException", caught);
    }
    catch (std::out_of_range const& caught) {
        RaiseWithMessage(PyExc_IndexError, caught.what());
    }
    // A count past the largest size of a list, whose text the standard library words differently for each of
    // the list's methods, naming its own internals.
    catch (std::length_error const&) {
        PyErr_SetString(PyExc_RuntimeError, "more elements than a list can hold");
    }
    catch (std::exception const& caught) {
        RaiseWithMessage(PyExc_RuntimeError, caught.what());
    }
    catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown exception caught!");
    }
    translating.Returned();
}

}  // namespace zolt_nuv_wrapper
