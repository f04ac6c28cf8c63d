// The list locking: what a list method's native work holds its list's lock for, and checks under it.
// That is the list itself and the lists, positions and slices that the method takes; list_locks.h holds the
// locks themselves.

%{
#include <string>

namespace zolt_nuv_wrapper {
/**
 * The index of the forward iterator given as argument argnum of a list method on list: TypeError for
 * anything else or an iterator whose list was deleted, ValueError for an iterator of another list.
 * False with the Python error set. The iterator is in use (use) from its conversion on: finding its list
 * runs Python code, which may delete it.
 */
template <class Vector>
bool PositionInList(PyObject *input, Vector const *list, char const *function, int argnum, ObjectUse &use, std::size_t &index)
{
    using Iterator = ListIterator<Vector, typename Vector::iterator>;
    swig::SwigPyIterator *iterator = 0;
    int const res = SWIG_ConvertPtr(input, reinterpret_cast<void **>(&iterator), swig::SwigPyIterator::descriptor(), 0);
    Iterator const *position = SWIG_IsOK(res) && iterator ? dynamic_cast<Iterator const *>(iterator) : 0;
    if (position && !use.Enter(iterator)) {
        return false;
    }
    std::string const where = std::string("in method '") + function + "', argument " + std::to_string(argnum);
    try {
        if (!position) {
            PyErr_Clear();
            RaiseError(PyExc_TypeError, where + " must be an iterator of its list");
        }
        if (&position->List() != list) {
            RaiseError(PyExc_ValueError, where + ": the iterator belongs to another " + position->ListName());
        }
    } catch (PythonErrorSet const &) {
        return false;
    }
    index = position->Index();
    return true;
}

// Whether the list method named function works on the list's elements: all but iterator, which only makes
// an iterator, and takes the interpreter lock to do so, so it must not hold the list's lock.
constexpr bool WorksOnElements(char const *function)
{
    return !EndsWith(function, "_iterator", Length(function), 9);
}

constexpr bool NamedEnding(char const *function, char const *ending)
{
    return EndsWith(function, ending, Length(function), Length(ending));
}

// Whether the list method named function reads an end of the list: front and back do.
constexpr bool ReadsAnEnd(char const *function)
{
    return NamedEnding(function, "_front") ||
           (NamedEnding(function, "_back") && !NamedEnding(function, "_push_back") && !NamedEnding(function, "_pop_back"));
}

// The value of an index given as anything with __index__, which runs Python code: an int outside the machine's
// range raises outside (an exception class), or is clipped to it when outside is null, as PyNumber_AsSsize_t
// does. False with the error set (__index__'s own, say).
inline bool IndexValue(PyObject *input, PyObject *outside, Py_ssize_t &value)
{
    PyObject *index = PyNumber_Index(input);
    if (!index) {
        return false;
    }
    value = PyNumber_AsSsize_t(index, outside);
    Py_DECREF(index);
    return !(value == -1 && PyErr_Occurred());
}

/**
 * An index or a count (count) that argument argnum of function, of type typeName, takes as anything with
 * __index__, as a Python list does. An index past the machine's range is past every list's end: IndexError, in
 * Python's list's words. A count outside its C type's range is OverflowError, and anything else TypeError, as
 * for every int argument. False with the error set.
 */
template <class Value>
bool IndexArgument(PyObject *input, bool count, char const *function, int argnum, char const *typeName, Value &value)
{
    std::string const where = std::string("in method '") + function + "', argument " + std::to_string(argnum) + " of type '" + typeName + "'";
    if (!PyIndex_Check(input)) {
        PyErr_SetString(PyExc_TypeError, where.c_str());
        return false;
    }
    if (!count) {
        Py_ssize_t index = 0;
        if (!IndexValue(input, PyExc_IndexError, index)) {
            return false;
        }
        value = static_cast<Value>(index);
        return true;
    }
    PyObject *index = PyNumber_Index(input);
    if (!index) {
        return false;
    }
    std::size_t const counted = PyLong_AsSize_t(index);
    Py_DECREF(index);
    if (counted == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_SetString(PyExc_OverflowError, where.c_str());
        }
        return false;
    }
    value = static_cast<Value>(counted);
    return true;
}

// A slice whose bounds are None or plain ints within the machine's range, for one whose bounds are None or
// anything with __index__; null with TypeError set for other bounds.
inline PyObject *PlainSlice(PyObject *slice)
{
    PyObject *bounds[3] = {0, 0, 0};
    char const *const names[3] = {"start", "stop", "step"};
    bool made = true;
    for (int i = 0; i < 3 && made; ++i) {
        PyObject *bound = PyObject_GetAttrString(slice, names[i]);
        if (!bound) {
            made = false;
        } else if (bound == Py_None) {
            bounds[i] = bound;
        } else if (!PyIndex_Check(bound)) {
            Py_DECREF(bound);
            PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
            made = false;
        } else {
            Py_ssize_t clipped = 0;
            made = IndexValue(bound, 0, clipped);  // when __index__ raised, its error goes on
            Py_DECREF(bound);
            if (made) {
                bounds[i] = PyLong_FromSsize_t(clipped);
                made = bounds[i] != 0;
            }
        }
    }
    PyObject *plain = made ? PySlice_New(bounds[0], bounds[1], bounds[2]) : 0;
    for (PyObject *bound : bounds) {
        Py_XDECREF(bound);
    }
    return plain;
}

/**
 * The error of an element that the conversion of a sequence into a list left set (a view that stands for nothing
 * now: its element gone, its list deleted; a Controller emptied; an int outside an algorithm's range), raised as the error of argument argnum of function, of type typeName,
 * as a record argument's is; false when the conversion failed otherwise.
 */
inline bool KeptElementError(char const *function, int argnum, char const *typeName)
{
    bool const kept = elementErrorSet && PyErr_Occurred();
    elementErrorSet = false;
    if (!kept) {
        return false;
    }
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_Format(type, "in method '%s', argument %d of type '%s': %S", function, argnum, typeName, value ? value : Py_None);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return true;
}

// Whether the list method named function needs an element: front, back and pop_back do.
constexpr bool NeedsAnElement(char const *function)
{
    return ReadsAnEnd(function) || NamedEnding(function, "_pop_back");
}

}  // namespace zolt_nuv_wrapper
%}

// A slice of a list is read in the list's native work, without the interpreter lock: its bounds are made
// plain ints first (None stays None), clipped to the machine's range as Python's own lists clip them, and
// anything else is refused as Python's lists refuse it. That runs Python code (__index__), so it is done
// in the slice's conversion, before the later arguments' conversions, which keep what they take.
%typemap(in, noblock=1) SWIGPY_SLICEOBJECT *slice (PyObject *zolt_nuv_slice = 0) {
  if (!PySlice_Check($input)) {
    SWIG_exception_fail(SWIG_ArgError(SWIG_TypeError), "in method '$symname', argument $argnum of type '$type'");
  }
  zolt_nuv_slice = zolt_nuv_wrapper::PlainSlice($input);
  if (!zolt_nuv_slice) {
    SWIG_fail;
  }
  $1 = (SWIGPY_SLICEOBJECT *)zolt_nuv_slice;
}
%typemap(freearg, noblock=1) SWIGPY_SLICEOBJECT *slice {
  Py_XDECREF(zolt_nuv_slice$argnum);
}

// What the methods of the sequence class std::vector< Type >, whose Python class is Name, work on under its lock.
%define %zolt_nuv_list_locking(Type, Name)
// An index (difference_type) or a count (size_type) is anything with __index__, as for a Python list. Choosing
// among the overloads runs no Python code; the argument's conversion runs __index__ as a slice's runs its
// bounds', before the later arguments' conversions.
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_PTRDIFF) std::vector< Type >::difference_type {
  $1 = PyIndex_Check($input);
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_SIZE) std::vector< Type >::size_type {
  $1 = PyIndex_Check($input);
}
%typemap(in, noblock=1) std::vector< Type >::difference_type {
  if (!zolt_nuv_wrapper::IndexArgument($input, false, "$symname", $argnum, "$type", $1)) {
    SWIG_fail;
  }
}
%typemap(in, noblock=1) std::vector< Type >::size_type {
  if (!zolt_nuv_wrapper::IndexArgument($input, true, "$symname", $argnum, "$type", $1)) {
    SWIG_fail;
  }
}
%{
namespace zolt_nuv_wrapper {
template <>
struct WorksOnLists< std::vector< Type > > : std::true_type {};
}  // namespace zolt_nuv_wrapper
%}
// A position's index is taken when the argument is converted. Whether it is a position of the list is
// checked once the call holds the list's lock, where the native position is made: converting a later
// argument can run Python code that changes the list, and another thread may change it until then. erase(pos)
// needs an element there; insert(pos, ...) may add at the end. (A SWIG value wrapper holds the position of some
// lists until it is assigned, so it is assigned first.)
%typemap(in, noblock=1) std::vector< Type >::iterator pos (std::size_t index = 0, zolt_nuv_wrapper::ObjectUse use),
                        std::vector< Type >::iterator first (std::size_t index = 0, zolt_nuv_wrapper::ObjectUse use),
                        std::vector< Type >::iterator last (std::size_t index = 0, zolt_nuv_wrapper::ObjectUse use) {
  if (!zolt_nuv_wrapper::PositionInList($input, arg1, "$symname", $argnum, use, index)) {
    SWIG_fail;
  }
  try {
    $1 = std::vector< Type >::iterator();
  } catch (std::bad_alloc const &) {
    PyErr_NoMemory();
    SWIG_fail;
  }
}
%typemap(check, noblock=1) std::vector< Type >::iterator pos {
  zolt_nuv_list_locks1.NotePosition< std::vector< Type > >(&$1, index$argnum, zolt_nuv_wrapper::EndsWith("$symname", "_erase", sizeof("$symname") - 1, 6),
                                                           "$symname", $argnum, Name);
}
%typemap(check, noblock=1) std::vector< Type >::iterator first {
  zolt_nuv_list_locks1.NotePosition< std::vector< Type > >(&$1, index$argnum, false, "$symname", $argnum, Name);
}
%typemap(check, noblock=1) std::vector< Type >::iterator last {
  if (index$argnum < index2) {
    PyErr_SetString(PyExc_ValueError, "in method '$symname': the range to erase ends before it begins");
    SWIG_fail;
  }
  zolt_nuv_list_locks1.NotePosition< std::vector< Type > >(&$1, index$argnum, false, "$symname", $argnum, Name);
}
// A list that a call takes as an argument (the copy constructor's, swap's, slice assignment's) is worked
// on under its lock as well, and its deletion waits for the call.
%typemap(check, noblock=1) std::vector< Type > const & (zolt_nuv_wrapper::ObjectUse zolt_nuv_use, zolt_nuv_wrapper::ListLocks zolt_nuv_list_locks),
                           std::vector< Type > & (zolt_nuv_wrapper::ObjectUse zolt_nuv_use, zolt_nuv_wrapper::ListLocks zolt_nuv_list_locks) {
  static_assert($argnum <= 8, "a list argument's lock must be among those that call_frame.h names");
  if (!zolt_nuv_use.Enter($1)) {
    SWIG_fail;
  }
  zolt_nuv_list_locks.NoteArgument(&$1);
}
// An iterator (a generator, say) given where a list is taken would be used up by the test of its elements
// that chooses among the overloads, and reach the call empty: no overload takes it. An iterable whose
// iteration fails (its __iter__ included) passes the test, which clears the error: the argument's conversion
// iterates it again and raises its error, as a Python list does, once the earlier arguments are converted.
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_VECTOR) std::vector< Type > const & v, std::vector< Type > const & other {
  $1 = !PyIter_Check($input) && SWIG_CheckState(swig::asptr($input, (std::vector< Type > **)0));
  if (PyErr_Occurred()) {
    PyErr_Clear();
  } else if (!$1 && !SWIG_Python_GetSwigThis($input) && PyType_GetSlot(Py_TYPE($input), Py_tp_iter)) {
    PyObject *iterator = PyObject_GetIter($input);  // the test of the elements took a failing __iter__ for no iterable
    $1 = !iterator;
    Py_XDECREF(iterator);
    PyErr_Clear();
  }
}
// A Python iterable is made a Python list first, so that an error of its iteration is raised as its own, as a
// Python list raises it. A Python sequence with an element that cannot be taken raises that element's error (a
// view that stands for nothing now, a Controller emptied, an int outside int's range); otherwise the argument's
// error, as the standard library's conversion of the list class does.
%typemap(in, noblock=1) std::vector< Type > const & v (int res = SWIG_OLDOBJ), std::vector< Type > const & other (int res = SWIG_OLDOBJ) {
  {
    std::vector< Type > *ptr = 0;
    PyObject *items = 0;
    if (!SWIG_Python_GetSwigThis($input) && (PyType_GetSlot(Py_TYPE($input), Py_tp_iter) || PySequence_Check($input))) {
      items = PySequence_List($input);
      if (!items) {
        SWIG_fail;
      }
    }
    res = swig::asptr(items ? items : $input, &ptr);
    Py_XDECREF(items);
    if (!SWIG_IsOK(res)) {
      if (zolt_nuv_wrapper::KeptElementError("$symname", $argnum, "$type")) {
        SWIG_fail;
      }
      %argument_fail(res, "$type", $symname, $argnum);
    }
    if (!ptr) {
      %argument_nullref("$type", $symname, $argnum);
    }
    $1 = ptr;
  }
}
// A list made from a Python sequence for the call lets its controllers end without the interpreter lock: the
// end of a controller waits for the controller's events, which take that lock. (Named, so that the standard
// library's typemap of the list class, declared later, does not replace it.)
%typemap(freearg, noblock=1) std::vector< Type > const & v, std::vector< Type > const & other {
  if (SWIG_IsNewObj(res$argnum)) {
    zolt_nuv_wrapper::Discard($1);
  }
}
// The list itself. This check takes the place of the one of every object argument, which concerns views
// only, and a list is never a view. front, back and pop_back need an element: their native work, under the
// list's lock, raises IndexError when the list is empty.
%typemap(check, noblock=1) std::vector< Type > *self {
  if (zolt_nuv_wrapper::StartsWith("$symname", "delete_")) {
    // Its deletion waits for the work that other calls do under its lock, and its elements end after that.
    zolt_nuv_list_locks$argnum.NoteDeletion($1);
  } else if (zolt_nuv_wrapper::WorksOnElements("$symname")) {
    zolt_nuv_list_locks$argnum.Note($1, zolt_nuv_wrapper::NeedsAnElement("$symname") ? "in method '$symname': the " Name " is empty" : nullptr);
  }
}
%enddef
