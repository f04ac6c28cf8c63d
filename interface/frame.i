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

// Whether a conversion failed for a reason of the module's lookup: it found a view that stands for nothing now
// (its element left its list, the object that held it was deleted, ...). The call that takes it raises that
// error with its reason, so an overload's test lets it through to that call.
inline bool ViewRefused(int res)
{
    return res <= SWIG_ERROR + ReasonErrorOffset;
}

// Whether the error set is that of an element of a Python sequence that stands for nothing (a view, a Controller)
// or is an int outside an algorithm's range, which the sequence's argument keeps (KeptElementError): set by the element's conversion, taken by the argument's.
inline thread_local bool elementErrorSet = false;

inline int ConvertObject(PyObject *object, void **pointer, swig_type_info *type, int flags, int *own)
{
    int const res = SWIG_Python_ConvertPtrAndOwn(object, pointer, type, flags, own);
    return SWIG_IsOK(res) || !convertRefused ? res : convertRefused(object, pointer, type, flags, own, res);
}

// The error of a failed conversion; one with a reason (of the module's lookup) adds it to message, or is only that
// reason when message is null.
inline void SetError(int code, char const *message)
{
    if (code <= SWIG_ERROR + ReasonErrorOffset) {
        std::string const text = message ? std::string(message) + ": " + pendingReason : pendingReason;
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
#include <type_traits>

#include "exception_translation.h"

namespace zolt_nuv_wrapper {
// Destructors, attribute setters and disown_<Class> take None (or an emptied object) as the object and do
// nothing; every other function refuses it before anything native runs.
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

// Attribute setters and disown_<Class> take None (or an emptied object) as the object and do nothing, as
// SWIG's own setters and disown functions do: SWIG gives their object no mark of its own, only these names
// of the functions it makes for them. Destructors say so by their role (TakenObject).
constexpr bool AcceptsNoneAsObject(char const* function)
{
    return EndsWith(function, "_set", Length(function), 4) || StartsWith(function, "disown_");
}

// SWIG puts a member wrapper's own object, its hidden parameter self, first, and it points to a class that is
// complete where the wrapper is compiled. A parameter named self at another place, or one that points to a
// type that is never complete here (an opaque handle, void), is the caller's, and converts as SWIG converts it.
template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

template <class T>
constexpr bool IsOwnObject(int argnum)
{
    return argnum == 1 && IsComplete<T>::value;
}

// Hands an object that Python does not hold to its class's destroy function (the class's destructor
// function, registered with its Python class), as the death of a wrapper object that owns it would: the
// destructor function runs what the class ends its objects with (a counted release, a destructor of the
// interface's own, or a plain delete). Called with the interpreter lock released; the type is read once it
// is held.
inline void EndThroughDestroy(void* object, swig_type_info* const* type)
{
    GIL_Locker locker;
    if (!locker.active) {
        return;
    }
    EndedUnlessReturned ending;  // the destructor function may run Python code
    PyObject *errorType, *errorValue, *errorTraceback;
    PyErr_Fetch(&errorType, &errorValue, &errorTraceback);
    PyObject* owner = SWIG_NewPointerObj(object, *type, SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
    if (owner) {
        Py_DECREF(owner);
    } else {
        PyErr_WriteUnraisable(nullptr);
    }
    PyErr_Restore(errorType, errorValue, errorTraceback);
    ending.Returned();
}

// The end of a T whose destructor was called while calls were inside it, for the last of them to run. Its
// type is set by every call that takes a T from Python, with the interpreter lock held.
template <class T>
struct EndOf {
    static inline swig_type_info* type = nullptr;
    static void Run(void* object) { EndThroughDestroy(object, &type); }
};

// What a class does when its destructor function takes an object that Python owned, first, with the
// interpreter lock held, also when the end is put off: nothing, unless the class says otherwise.
template <class T>
struct BeforeEnd {
    static void Run(void*) {}
};

/**
 * The object of a call that takes it out of Python's hands: SWIG marks a destructor and a function declared
 * with %delobject so ($disown), and converts their object as it converts any object given up. What follows
 * depends on the declaration, which the exception handling of every wrapper tells (ByRole), before the
 * native work:
 * - a destructor takes the object out of the wrapper it found it in (along a chain too), so that later calls
 *   are refused and a second delete does nothing, and ends only what Python owned; while calls are inside
 *   the object, the last of them ends it, through the class's own destructor function; while a move has it
 *   on its way, the move's end does (EndWithMove). None, or an emptied
 *   object, is nothing to end.
 * - another member function (an in-place operator, say) refuses None, as every member function does;
 * - a free function gets what SWIG gives it.
 */
class TakenObject {
public:
    enum Next { kRun, kRefused, kDone };

    TakenObject() = default;
    TakenObject(PyObject* input, void* pointer, int owned, swig_type_info* type, char const* typeName,
                void (*end)(void*), void (*beforeEnd)(void*))
        : input(input), pointer(pointer), owned(owned), type(type), typeName(typeName), end(end), beforeEnd(beforeEnd)
    {
    }

    bool Taken() const { return type != nullptr; }

    Next ByRole(bool destructor, bool member, char const* function) const
    {
        if (!type) {
            return kRun;
        }
        if (destructor) {
            return Ends() ? kRun : kDone;
        }
        if (member && !pointer) {
            std::string const message = std::string("in method '") + function + "', argument 1 of type '" + typeName +
                                        "' is None or no longer holds an object";
            SWIG_Error(SWIG_TypeError, message.c_str());
            return kRefused;
        }
        return kRun;
    }

private:
    // Whether the destructor's own native work is to end the object now.
    bool Ends() const
    {
        if (!pointer) {
            return false;
        }
        // The wrapper conversion found is emptied; one that finds another object now (a computed 'this') is no
        // longer the one that owned it, which is left as it is, not ended.
        // An object that a move has on its way is the move's, whatever its wrapper claims: its end goes with the move.
        void* cleared = 0;
        if (!SWIG_IsOK(SWIG_ConvertPtr(input, &cleared, type, SWIG_POINTER_CLEAR)) || cleared != pointer ||
            EndWithMove(pointer) || !(owned & SWIG_POINTER_OWN)) {
            return false;
        }
        beforeEnd(pointer);
        return !DeleteWhenUnused(pointer, end);
    }

    PyObject* input = nullptr;
    void* pointer = nullptr;
    int owned = 0;
    swig_type_info* type = nullptr;
    char const* typeName = "";
    void (*end)(void*) = nullptr;
    void (*beforeEnd)(void*) = nullptr;
};

// Found by the role's test of a wrapper whose first argument no TakenObject took.
struct NoObjectTaken {
    static constexpr bool Taken() { return false; }
    static constexpr TakenObject::Next ByRole(bool, bool, char const*) { return TakenObject::kRun; }
};

// A destructor's C++ name, and only a destructor's, starts with a tilde.
constexpr bool NamesDestructor(char const* name) { return name[0] == '~'; }

inline void NoteView(ListLocks& lists, void* pointer, ResolvedView const& view) { lists.NoteView(pointer, view); }
inline void NoteView(NoListLocks&, void*, ResolvedView const&) {}
inline void NoteView(std::nullptr_t, void*, ResolvedView const&) {}
}  // namespace zolt_nuv_wrapper

// What the object's checks and the role's test find for an argument whose conversion took nothing.
static constexpr zolt_nuv_wrapper::NoObjectTaken zolt_nuv_taken1{}, zolt_nuv_taken2{}, zolt_nuv_taken3{}, zolt_nuv_taken4{},
                                                 zolt_nuv_taken5{}, zolt_nuv_taken6{}, zolt_nuv_taken7{}, zolt_nuv_taken8{};
%}

// What a declaration's role makes of an object taken from Python (TakenObject), before its native work: every
// exception handling of the interface runs it first.
%define %zolt_nuv_taken_object_by_role
  switch (zolt_nuv_taken1.ByRole(zolt_nuv_wrapper::NamesDestructor("$name"), sizeof("$parentclassname") > 1, "$symname")) {
  case zolt_nuv_wrapper::TakenObject::kRefused:
    SWIG_fail;
  case zolt_nuv_wrapper::TakenObject::kDone:
    return SWIG_Py_Void();
  default:
    break;
  }
%enddef

// Without an exception ladder, the native work alone.
%exception {
  %zolt_nuv_taken_object_by_role
  $action
}

%include <stdint.i>
%include <std_string.i>

// The class layer spells the fixed-width integers with their namespace; they convert like their
// global names but keep their own spelling in messages, also as template arguments.
%apply unsigned char { std::uint8_t };
%apply unsigned int { std::uint32_t };
%include <std_shared_ptr.i>

// The object itself (IsOwnObject). None, or an emptied object, is refused at once, before any later argument is
// converted. Every call keeps its object from being deleted until it returns, whatever Python code the
// conversion of a later argument runs. A call that takes the object out of Python's hands (a destructor, a
// %delobject function) converts it as SWIG does, and its declaration's role says what follows (TakenObject).
// A parameter named self that is not the object converts as SWIG converts it.
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0, int owned = 0, PyObject *zolt_nuv_view = 0, void *zolt_nuv_holder = 0,
                                         zolt_nuv_wrapper::ObjectUse use,
                                         zolt_nuv_wrapper::ListLocksOf< $*ltype > zolt_nuv_list_locks, zolt_nuv_wrapper::TakenObject zolt_nuv_taken) {
  (void)zolt_nuv_view;  // read by the check below, which a class may replace
  (void)zolt_nuv_holder;
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, $disown, &owned);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  if (!zolt_nuv_wrapper::IsOwnObject< $*ltype >($argnum)) {
  } else if ($disown) {
    zolt_nuv_wrapper::EndOf< $*ltype >::type = $descriptor;
    zolt_nuv_taken = zolt_nuv_wrapper::TakenObject($input, argp, owned, $descriptor, "$type", &zolt_nuv_wrapper::EndOf< $*ltype >::Run,
                                                   &zolt_nuv_wrapper::BeforeEnd< $*ltype >::Run);
  } else if (!$1) {
    if (!zolt_nuv_wrapper::AcceptsNoneAsObject("$symname")) {
      SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
    }
  } else {
    if (owned & zolt_nuv_wrapper::kResolvedView) {
      zolt_nuv_view = $input;
      zolt_nuv_holder = zolt_nuv_wrapper::TakeViewHolder();
    }
    if (!use.Enter(zolt_nuv_view ? zolt_nuv_holder : $1)) {
      SWIG_fail;
    }
  }
}
// A view stands for storage that the Python code run by a later conversion may have moved: it is found
// anew once every argument is converted, and nothing runs Python code after that. Another thread can still
// move a list element's storage until the call holds the list's lock, so the element is located once more
// then; an object that is no longer a view (Python code replaced its 'this'), or a view that the Python code
// made stand for storage of another holder (its container, or the container's 'this', rebound), is refused,
// since the call keeps only the holder found first alive. An object that another conversion took (a smart
// pointer's, say) is refused here when it is None.
// The check uses only what it declares and the names of the object's conversion above, which a function
// whose object another conversion took finds at file scope instead: no view, no lists, nothing taken.
%typemap(check, noblock=1) SWIGTYPE *self {
  if (zolt_nuv_view$argnum) {
    void *zolt_nuv_found = 0;
    int zolt_nuv_own = 0;
    int const zolt_nuv_res = SWIG_ConvertPtrAndOwn(zolt_nuv_view$argnum, &zolt_nuv_found, $descriptor, 0, &zolt_nuv_own);
    if (!SWIG_IsOK(zolt_nuv_res)) {
      %argument_fail(zolt_nuv_res, "$type", $symname, $argnum);
    }
    void *const zolt_nuv_found_holder = zolt_nuv_wrapper::TakeViewHolder();
    if (!(zolt_nuv_own & zolt_nuv_wrapper::kResolvedView) || (zolt_nuv_found && zolt_nuv_found_holder != zolt_nuv_holder$argnum)) {
      SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is no longer a view: its object changed while the call's arguments were converted");
    }
    zolt_nuv_wrapper::NoteView(zolt_nuv_list_locks$argnum, &$1, zolt_nuv_wrapper::TakeResolvedView());
    $1 = %reinterpret_cast(zolt_nuv_found, $ltype);
  }
  if (!$1 && zolt_nuv_wrapper::IsOwnObject< $*ltype >($argnum) && !zolt_nuv_taken$argnum.Taken() && !zolt_nuv_wrapper::AcceptsNoneAsObject("$symname")) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
  }
}

// The Python object that a director class's constructor takes first is passed on as it is.
%typemap(check) PyObject *self "";

// Objects that Python owns hold a reference to the runtime's capsule, so that the class data in the
// shared type table outlives them. Only the module that made the capsule knows it; a module that joins
// an existing table takes a reference of its own here, kept for the process's life, so that its own
// objects hold the capsule too and the class data of the table is never freed under a live object.
// Every module on the table uses one table of the calls inside objects, which hangs on the capsule
// (objects_in_use.h).
%init %{
  if (!Swig_Capsule_global) {
    if (PyObject *runtime = PyImport_AddModule("swig_runtime_data" SWIG_RUNTIME_VERSION)) {
      Swig_Capsule_global = PyObject_GetAttrString(runtime, SWIGPY_CAPSULE_ATTR_NAME);
    }
    if (!Swig_Capsule_global) {
      return NULL;
    }
  }
  if (!zolt_nuv_wrapper::ShareObjectTables(Swig_Capsule_global)) {
    return NULL;
  }
%}
