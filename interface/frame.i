// Module frame: type table, limited interpreter interface, lock policy, object checks and the exception ladder.
// The lock policy is the build's: every module runs SWIG with -threads (cmake/SwigPythonModule.cmake), so the
// interpreter lock is released around the native work of every function.

%begin %{
// One build serves every interpreter from the oldest one the package supports: the build defines the
// limited interface's level (from pyproject.toml).
#ifndef Py_LIMITED_API
#error "Py_LIMITED_API must be defined by the build"
#endif
// Shared with the suite's sibling modules, so that their objects convert here.
#define SWIG_TYPE_TABLE QOR_ZOLT
%}

// The lock release of every call and the use of its object.
%runtime %{
#include "call_frame.h"
%}

%{
#include "exception_translation.h"

namespace zolt_nuv_wrapper {
// Destructors and attribute setters take None (or an emptied object) as the object and do nothing;
// every other function refuses it before anything native runs.
constexpr bool EndsWith(char const* text, char const* suffix, std::size_t textLength, std::size_t suffixLength)
{
    return textLength >= suffixLength &&
           (suffixLength == 0 || (text[textLength - 1] == suffix[suffixLength - 1] &&
                                  EndsWith(text, suffix, textLength - 1, suffixLength - 1)));
}
constexpr std::size_t Length(char const* text) { return *text ? 1 + Length(text + 1) : 0; }
// Name of the attribute by which a view keeps the object that holds its storage alive.
inline PyObject* ContainerAttribute()
{
    static PyObject* name = PyUnicode_InternFromString("__swig_container");
    return name;
}

constexpr bool StartsWith(char const* text, char const* prefix)
{
    return !*prefix || (*text == *prefix && StartsWith(text + 1, prefix + 1));
}

constexpr bool AcceptsNoneAsObject(char const* function)
{
    return EndsWith(function, "_set", Length(function), 4) || StartsWith(function, "delete_") ||
           StartsWith(function, "disown_");
}
}  // namespace zolt_nuv_wrapper
%}

%include <stdint.i>
%include <std_string.i>

// The class layer spells the fixed-width integers with their namespace; they convert like their
// global names but keep their own spelling in messages, also as template arguments.
%apply unsigned char { std::uint8_t };
%apply unsigned int { std::uint32_t };
%include <std_shared_ptr.i>

// The object itself. None, or an emptied object, is refused at once, before any later argument is
// converted. A destructor takes the object out of the wrapper it found it in (along a chain too), so that
// later calls are refused and a second delete does nothing, and deletes only what Python owned; while
// calls are inside the object, its deletion waits for the last of them. Every other call keeps its object
// from being deleted until it returns, whatever Python code the conversion of a later argument runs.
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0, int owned = 0, PyObject *converted = 0, zolt_nuv_wrapper::ObjectUse use) {
  converted = $input;
  (void)converted;
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, ($disown) ? SWIG_POINTER_RELEASE : 0, &owned);
  if (($disown) && res == SWIG_ERROR_RELEASE_NOT_OWNED) {
    res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, SWIG_POINTER_CLEAR, 0);
    owned = 0;
  }
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast((($disown) && !(owned & SWIG_POINTER_OWN)) ? 0 : argp, $ltype);
  if (!$1 && !zolt_nuv_wrapper::AcceptsNoneAsObject("$symname")) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
  }
  if ($disown) {
    if ($1 && zolt_nuv_wrapper::DeleteWhenUnused($1, &zolt_nuv_wrapper::Delete< $*ltype >)) {
      $1 = 0;
    }
  } else if (!(owned & zolt_nuv_wrapper::kResolvedView) && !use.Enter($1)) {
    SWIG_fail;
  }
}
// A view stands for storage that the Python code run by a later conversion may have moved: it is found
// anew once every argument is converted, and nothing runs Python code after that.
%typemap(check, noblock=1) SWIGTYPE *self {
  if (owned$argnum & zolt_nuv_wrapper::kResolvedView) {
    res$argnum = SWIG_ConvertPtr(converted$argnum, &argp$argnum, $descriptor, 0);
    if (!SWIG_IsOK(res$argnum)) {
      %argument_fail(res$argnum, "$type", $symname, $argnum);
    }
    $1 = %reinterpret_cast(argp$argnum, $ltype);
    if (!$1 && !zolt_nuv_wrapper::AcceptsNoneAsObject("$symname")) {
      SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
    }
  }
}

// The Python object that a director class's constructor takes first is passed on as it is.
%typemap(check) PyObject *self "";

// Objects that Python owns hold a reference to the runtime's capsule, so that the class data in the
// shared type table outlives them. Only the module that made the capsule knows it; a module that joins
// an existing table takes a reference of its own here, kept for the process's life, so that its own
// objects hold the capsule too and the class data of the table is never freed under a live object.
%init %{
  if (!Swig_Capsule_global) {
    if (PyObject *runtime = PyImport_AddModule("swig_runtime_data" SWIG_RUNTIME_VERSION)) {
      Swig_Capsule_global = PyObject_GetAttrString(runtime, SWIGPY_CAPSULE_ATTR_NAME);
    }
    if (!Swig_Capsule_global) {
      return NULL;
    }
  }
%}
