// Module frame: type table, limited interpreter interface, lock policy, object checks and the exception ladder.
// The lock policy is the build's: every module runs SWIG with -threads (cmake/SwigPythonModule.cmake), so the
// interpreter lock is released around the native work of every function.

%begin %{
// One build serves every interpreter from the oldest one the package supports: the build defines the
// limited interface's level (from pyproject.toml). Only the benchmark's contender, never shipped, is built
// on the full interface, with a type table of its own beside the module's.
#if !defined(Py_LIMITED_API) && !defined(QOR_ZOLT_FULL_API_CONTENDER)
#error "Py_LIMITED_API must be defined by the build"
#endif
// Shared with the suite's sibling modules, so that their objects convert here.
#ifndef SWIG_TYPE_TABLE
#define SWIG_TYPE_TABLE QOR_ZOLT
#endif
%}

// The lock release of every call and the use of its object.
%runtime %{
#include "call_frame.h"
%}

// Conversions of wrapped objects. Every one, the runtime's own included, goes through ConvertObject, which
// hands an object that the runtime refused to the module's own lookup, where the module has one (the views
// of views.i); a conversion that failed for a reason of that lookup adds it to the argument message.
%runtime %{
#include <string>

namespace zolt_nuv_wrapper {
// The module's lookup of an object that the runtime refused as type: the conversion's result instead of
// refused. Set at start-up by a module that has one.
static int (*convertRefused)(PyObject *object, void **pointer, swig_type_info *type, int flags, int *own, int refused) = 0;

// A failed conversion's kind of error, moved out of the runtime's range, and its reason: only the error
// raised for that very conversion carries the reason, and a failure that is not raised (the test of an
// overload) leaves nothing behind for an unrelated error.
constexpr int ReasonErrorOffset = -1000;
inline thread_local std::string pendingReason;

inline int FailConversion(int code, std::string why)
{
    pendingReason = std::move(why);
    return code + ReasonErrorOffset;
}

inline int ConvertObject(PyObject *object, void **pointer, swig_type_info *type, int flags, int *own)
{
    int const res = SWIG_Python_ConvertPtrAndOwn(object, pointer, type, flags, own);
    return SWIG_IsOK(res) || !convertRefused ? res : convertRefused(object, pointer, type, flags, own, res);
}

inline void SetError(int code, char const *message)
{
    if (code <= SWIG_ERROR + ReasonErrorOffset) {
        std::string const text = std::string(message) + ": " + pendingReason;
        SWIG_Python_SetErrorMsg(SWIG_Python_ErrorType(code - ReasonErrorOffset), text.c_str());
    } else {
        SWIG_Python_SetErrorMsg(SWIG_Python_ErrorType(code), message);
    }
    pendingReason.clear();
}
}  // namespace zolt_nuv_wrapper

#undef SWIG_ConvertPtr
#define SWIG_ConvertPtr(obj, pptr, type, flags) zolt_nuv_wrapper::ConvertObject(obj, pptr, type, flags, 0)
#undef SWIG_ConvertPtrAndOwn
#define SWIG_ConvertPtrAndOwn(obj, pptr, type, flags, own) zolt_nuv_wrapper::ConvertObject(obj, pptr, type, flags, own)
#undef SWIG_Error
#define SWIG_Error(code, msg) zolt_nuv_wrapper::SetError(code, msg)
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

// Whether a call that disowns its object destroys it: only a destructor does.
constexpr bool Destroys(int disown, char const* function) { return disown && StartsWith(function, "delete_"); }

// The deletion that a destructor leaves to the last call inside its object. A class whose destructor is not
// public (one that counts its references, or deletes itself) has none: its own functions end its objects,
// and a destructor that finds a call inside one leaves the object alone rather than end it under the call.
template <class T>
constexpr auto DeletionOf() -> void (*)(void*)
{
    if constexpr (std::is_destructible<T>::value) {
        return &Delete<T>;
    } else {
        return nullptr;
    }
}

inline void NoteView(ListLocks& lists, void* pointer, ResolvedView const& view) { lists.NoteView(pointer, view); }
inline void NoteView(NoListLocks&, void*, ResolvedView const&) {}
inline void NoteView(std::nullptr_t, void*, ResolvedView const&) {}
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
// calls are inside the object, its deletion waits for the last of them. A destructor with nothing to delete
// returns before its native work, which a class may have made a call on the object (a counted release).
// Every other call keeps its object from being deleted until it returns, whatever Python code the
// conversion of a later argument runs; one that disowns its object (SWIG marks in-place operators so,
// which hand the object on to their result) drops Python's ownership of it, as SWIG's own conversion does.
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0, int owned = 0, PyObject *zolt_nuv_view = 0, zolt_nuv_wrapper::ObjectUse use,
                                         zolt_nuv_wrapper::ListLocksOf< $*ltype > zolt_nuv_list_locks, bool destroys = false) {
  (void)zolt_nuv_view;  // read by the check below, which a class may replace
  destroys = zolt_nuv_wrapper::Destroys($disown, "$symname");
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, destroys ? SWIG_POINTER_RELEASE : $disown, &owned);
  if (destroys && res == SWIG_ERROR_RELEASE_NOT_OWNED) {
    res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, SWIG_POINTER_CLEAR, 0);
    owned = 0;
  }
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast((destroys && !(owned & SWIG_POINTER_OWN)) ? 0 : argp, $ltype);
  if (!$1 && !zolt_nuv_wrapper::AcceptsNoneAsObject("$symname")) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
  }
  if (destroys) {
    if ($1 && zolt_nuv_wrapper::DeleteWhenUnused($1, zolt_nuv_wrapper::DeletionOf< $*ltype >())) {
      $1 = 0;
    }
    if (!$1) {
      return SWIG_Py_Void();
    }
  } else {
    if (owned & zolt_nuv_wrapper::kResolvedView) {
      zolt_nuv_view = $input;
    }
    if (!use.Enter(zolt_nuv_view ? zolt_nuv_wrapper::TakeViewHolder() : $1)) {
      SWIG_fail;
    }
  }
}
// A view stands for storage that the Python code run by a later conversion may have moved: it is found
// anew once every argument is converted, and nothing runs Python code after that. Another thread can still
// move a list element's storage until the call holds the list's lock, so the element is located once more
// then; an object that is no longer a view (Python code replaced its 'this') is refused, since the call
// keeps only the view's holder alive. An object that another conversion took (a smart pointer's, say) is
// refused here when it is None.
// The check uses only what it declares and the two names of the object's conversion above, which a
// function whose object another conversion took finds at file scope instead: no view, no lists.
%typemap(check, noblock=1) SWIGTYPE *self {
  if (zolt_nuv_view$argnum) {
    void *zolt_nuv_found = 0;
    int zolt_nuv_own = 0;
    int const zolt_nuv_res = SWIG_ConvertPtrAndOwn(zolt_nuv_view$argnum, &zolt_nuv_found, $descriptor, 0, &zolt_nuv_own);
    if (!SWIG_IsOK(zolt_nuv_res)) {
      %argument_fail(zolt_nuv_res, "$type", $symname, $argnum);
    }
    if (!(zolt_nuv_own & zolt_nuv_wrapper::kResolvedView)) {
      SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is no longer a view: its object changed while the call's arguments were converted");
    }
    zolt_nuv_wrapper::NoteView(zolt_nuv_list_locks$argnum, &$1, zolt_nuv_wrapper::TakeResolvedView());
    $1 = %reinterpret_cast(zolt_nuv_found, $ltype);
  }
  if (!$1 && !zolt_nuv_wrapper::AcceptsNoneAsObject("$symname")) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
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
