// The iterator class of the sequence classes. It comes first in the method table and is read before the
// exception ladder is declared: its entries catch the end of iteration and the errors of their checks, and
// translate anything else as the ladder does.
//
// An iterator stands for a position in a list that Python owns, and that list can grow, shrink or be
// deleted explicitly while the iterator lives. So an iterator keeps the list's Python object and an index,
// never a native position: every use finds the list anew through that object and checks the index
// against the list's current length. Its entries run with the interpreter lock held throughout, since
// that lookup and the values they return are Python work. Errors:
// - the list was deleted: TypeError;
// - iterators of different lists or kinds compared or subtracted: ValueError (a TypeError would make
//   the comparison operators fall back to identity);
// - an iterator of iter() that runs off its list: StopIteration, the end of iteration;
// - any other iterator moved or read outside its list: IndexError.

// += and -= move the iterator itself and give back the same object; nothing changes hands, so a move that
// fails leaves the iterator as it was.
%feature("del", "0") swig::SwigPyIterator::operator +=;
%feature("del", "0") swig::SwigPyIterator::operator -=;
%feature("new", "0") swig::SwigPyIterator::operator +=;
%feature("new", "0") swig::SwigPyIterator::operator -=;
%typemap(out, noblock=1) swig::SwigPyIterator & {
  (void)$1;
  $result = swig_obj[0];
  SWIG_Py_INCREF($result);
}

%nothreadallow;
%exception {
  %zolt_nuv_taken_object_by_role
  try {
    $action
  } catch (swig::stop_iteration const &) {
    SWIG_SetErrorObj(PyExc_StopIteration, SWIG_Py_Void());
    SWIG_fail;
  } catch (zolt_nuv_wrapper::PythonErrorSet const &) {
    SWIG_fail;
  } catch (...) {
    zolt_nuv_wrapper::TranslateCurrentException();  // a forced unwind passes through it untouched
    SWIG_fail;
  }
}
%include <pyiterators.swg>
%clearnothreadallow;
%exception;
%include <std_vector.i>

%fragment("SwigPyIterator_T");
%{
#include <string>
#include <type_traits>

namespace zolt_nuv_wrapper {
// Thrown with the Python error already set.
struct PythonErrorSet {};

[[noreturn]] inline void RaiseError(PyObject *type, std::string const &message)
{
    PyErr_SetString(type, message.c_str());
    throw PythonErrorSet();
}

// The list that an iterator's list object holds now; TypeError when it was deleted.
template <class Vector>
Vector &ListOf(PyObject *list, char const *listName)
{
    void *pointer = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr(list, &pointer, swig::type_info<Vector>(), 0)) || !pointer) {
        PyErr_Clear();
        RaiseError(PyExc_TypeError, std::string("the ") + listName + " that this iterator belongs to was deleted");
    }
    return *static_cast<Vector *>(pointer);
}

/**
 * An iterator of a sequence class: the list's Python object, kept alive, and an index. A forward iterator's
 * index is its element's; a reverse iterator's is the index after its element, as for the standard reverse
 * iterator. A bounded iterator (of iter()) ends its iteration at either end of the list with StopIteration.
 */
template <class Vector, class Position>
class ListIterator : public swig::SwigPyIterator_T<Position> {
public:
    static constexpr bool reverse = std::is_same<Position, typename Vector::reverse_iterator>::value;

    ListIterator(PyObject *list, std::size_t index, bool bounded, char const *listName)
        : swig::SwigPyIterator_T<Position>(Position(), list), list_(list), index_(index), bounded_(bounded), listName_(listName)
    {
    }

    Vector &List() const { return ListOf<Vector>(list_, listName_); }
    std::size_t Index() const { return index_; }
    char const *ListName() const { return listName_; }

    PyObject *value() const override
    {
        typename Vector::value_type element{};
        {
            Vector *list = 0;
            std::unique_lock<std::mutex> held = Held(list);
            std::size_t const size = list->size();
            bool const inside = reverse ? index_ >= 1 && index_ <= size : index_ < size;
            if (!inside) {
                held.unlock();
                OutOfRange("has no element at", size);
            }
            element = (*list)[reverse ? index_ - 1 : index_];
        }
        return swig::from(static_cast<typename Vector::value_type const &>(element));
    }

    swig::SwigPyIterator *incr(std::size_t n = 1) override
    {
        Move(n, !reverse);
        return this;
    }

    swig::SwigPyIterator *decr(std::size_t n = 1) override
    {
        Move(n, reverse);
        return this;
    }

    std::ptrdiff_t distance(swig::SwigPyIterator const &other) const override
    {
        std::ptrdiff_t const steps = static_cast<std::ptrdiff_t>(Peer(other).index_) - static_cast<std::ptrdiff_t>(index_);
        return reverse ? -steps : steps;
    }

    bool equal(swig::SwigPyIterator const &other) const override { return Peer(other).index_ == index_; }

    swig::SwigPyIterator *copy() const override { return new ListIterator(*this); }

    // Whether iter()'s iteration has run off the list: next() then ends it without a C++ exception.
    bool at_end() const override
    {
        if (!bounded_) {
            return false;
        }
        std::size_t const size = Size();
        return reverse ? !(index_ >= 1 && index_ <= size) : index_ >= size;
    }

private:
    // The list, with its lock held, since another thread may be changing it.
    std::unique_lock<std::mutex> Held(Vector *&list) const
    {
        return HoldList<Vector>([this]() -> Vector & { return List(); }, list);
    }

    std::size_t Size() const
    {
        Vector *list = 0;
        std::unique_lock<std::mutex> held = Held(list);
        return list->size();
    }

    [[noreturn]] void OutOfRange(char const *what, std::size_t size) const
    {
        if (bounded_) {
            throw swig::stop_iteration();
        }
        RaiseError(PyExc_IndexError, std::string("the iterator ") + what + " position " + std::to_string(index_) +
                                         "; its " + listName_ + " holds " + std::to_string(size));
    }

    // Moves n steps up (or down) the list's indexes, never outside 0 to the list's length.
    void Move(std::size_t n, bool up)
    {
        std::size_t const size = Size();
        if (index_ > size || (up ? n > size - index_ : n > index_)) {
            OutOfRange(up ? "cannot move up from" : "cannot move down from", size);
        }
        index_ = up ? index_ + n : index_ - n;
    }

    // The other iterator, when it is of the same kind and on the same list.
    ListIterator const &Peer(swig::SwigPyIterator const &other) const
    {
        ListIterator const *peer = dynamic_cast<ListIterator const *>(&other);
        if (!peer) {
            RaiseError(PyExc_ValueError, std::string("a ") + (reverse ? "reverse " : "") + listName_ +
                                             " iterator and an iterator of another kind cannot be compared or subtracted");
        }
        if (&List() != &peer->List()) {
            RaiseError(PyExc_ValueError, std::string("the iterators belong to different ") + listName_ + " objects");
        }
        return *peer;
    }

    PyObject *list_;  // kept alive by the base class
    std::size_t index_;
    bool bounded_;
    char const *listName_;
};

/**
 * The index of the forward iterator given as argument argnum of a list method on list: TypeError for
 * anything else or an iterator whose list was deleted, ValueError for an iterator of another list.
 * False with the Python error set.
 */
template <class Vector>
bool PositionInList(PyObject *input, Vector const *list, char const *function, int argnum, std::size_t &index)
{
    using Iterator = ListIterator<Vector, typename Vector::iterator>;
    swig::SwigPyIterator *iterator = 0;
    int const res = SWIG_ConvertPtr(input, reinterpret_cast<void **>(&iterator), swig::SwigPyIterator::descriptor(), 0);
    Iterator const *position = SWIG_IsOK(res) && iterator ? dynamic_cast<Iterator const *>(iterator) : 0;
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

// Whether index is a position in a list of size elements (an element's, when elementNeeded); IndexError if not.
inline bool PositionInside(std::size_t index, std::size_t size, bool elementNeeded, char const *function, int argnum,
                           char const *listName)
{
    if (index < size || (index == size && !elementNeeded)) {
        return true;
    }
    std::string const message = std::string("in method '") + function + "', argument " + std::to_string(argnum) +
                                ": the iterator is at position " + std::to_string(index) + "; the " + listName +
                                " holds " + std::to_string(size);
    PyErr_SetString(PyExc_IndexError, message.c_str());
    return false;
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
            PyObject *index = PyNumber_Index(bound);
            Py_DECREF(bound);
            if (!index) {
                made = false;  // __index__ raised: its error goes on
            } else {
                Py_ssize_t const clipped = PyNumber_AsSsize_t(index, 0);
                Py_DECREF(index);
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

// Whether the list method named function needs an element: front, back and pop_back do.
constexpr bool NeedsAnElement(char const *function)
{
    return ReadsAnEnd(function) || NamedEnding(function, "_pop_back");
}

// Whether the list method named function may let elements go; those that only read or add do not.
constexpr bool ElementsMayGo(char const *function)
{
    return !(NamedEnding(function, "_append") || NamedEnding(function, "_push_back") || NamedEnding(function, "_reserve") ||
             NamedEnding(function, "_swap") || NamedEnding(function, "_insert") || NamedEnding(function, "___len__") || NamedEnding(function, "___bool__") || NamedEnding(function, "___nonzero__") ||
             NamedEnding(function, "_size") || NamedEnding(function, "_empty") || NamedEnding(function, "_capacity") ||
             NamedEnding(function, "___getitem__") || NamedEnding(function, "___getslice__") || ReadsAnEnd(function) ||
             NamedEnding(function, "_begin") || NamedEnding(function, "_end") || NamedEnding(function, "_rbegin") ||
             NamedEnding(function, "_rend") || NamedEnding(function, "_get_allocator"));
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

// The iterators of the sequence class std::vector< Type >, whose Python class is Name: iter() (through the
// making function it calls), begin, end, rbegin, rend and the positions that erase and insert return, and
// the positions that erase and insert take.
%define %zolt_nuv_list_iterators(Type, Name)
%{
namespace swig {
inline SwigPyIterator *make_output_iterator(std::vector< Type >::iterator const &current, std::vector< Type >::iterator const &first,
                                            std::vector< Type >::iterator const &, PyObject *list)
{
    return new zolt_nuv_wrapper::ListIterator<std::vector< Type >, std::vector< Type >::iterator>(
        list, static_cast<std::size_t>(current - first), true, Name);
}
}  // namespace swig
%}
%typemap(out, noblock=1) std::vector< Type >::iterator begin, std::vector< Type >::iterator end,
                         std::vector< Type >::iterator erase, std::vector< Type >::iterator insert {
  $result = SWIG_NewPointerObj((new zolt_nuv_wrapper::ListIterator<std::vector< Type >, std::vector< Type >::iterator>(
                                   swig_obj[0], zolt_nuv_list_locks1.IndexOf(static_cast< $type const & >($1).base()), false, Name)),
                               swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
}
%typemap(out, noblock=1) std::vector< Type >::reverse_iterator rbegin, std::vector< Type >::reverse_iterator rend {
  $result = SWIG_NewPointerObj((new zolt_nuv_wrapper::ListIterator<std::vector< Type >, std::vector< Type >::reverse_iterator>(
                                   swig_obj[0], zolt_nuv_list_locks1.IndexOf(static_cast< $type const & >($1).base().base()), false, Name)),
                               swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
}
// The index is taken when the argument is converted and checked against the list's length once every
// argument is converted, since converting a later one can run Python code that changes the list.
%typemap(in, noblock=1) std::vector< Type >::iterator pos (std::size_t index = 0), std::vector< Type >::iterator first (std::size_t index = 0),
                        std::vector< Type >::iterator last (std::size_t index = 0) {
  if (!zolt_nuv_wrapper::PositionInList($input, arg1, "$symname", $argnum, index)) {
    SWIG_fail;
  }
}
// erase(pos) needs an element there; insert(pos, ...) may add at the end. Another thread may change the
// list until the call holds its lock, so the position is checked once more and made then.
%typemap(check, noblock=1) std::vector< Type >::iterator pos {
  if (!zolt_nuv_wrapper::PositionInside(index$argnum, arg1->size(), zolt_nuv_wrapper::EndsWith("$symname", "_erase", sizeof("$symname") - 1, 6),
                                        "$symname", $argnum, Name)) {
    SWIG_fail;
  }
  zolt_nuv_list_locks1.NotePosition< std::vector< Type > >(&$1, index$argnum, zolt_nuv_wrapper::EndsWith("$symname", "_erase", sizeof("$symname") - 1, 6));
}
%typemap(check, noblock=1) std::vector< Type >::iterator first {
  if (!zolt_nuv_wrapper::PositionInside(index$argnum, arg1->size(), false, "$symname", $argnum, Name)) {
    SWIG_fail;
  }
  zolt_nuv_list_locks1.NotePosition< std::vector< Type > >(&$1, index$argnum, false);
}
%typemap(check, noblock=1) std::vector< Type >::iterator last {
  if (!zolt_nuv_wrapper::PositionInside(index$argnum, arg1->size(), false, "$symname", $argnum, Name)) {
    SWIG_fail;
  }
  if (index$argnum < index2) {
    PyErr_SetString(PyExc_ValueError, "in method '$symname': the range to erase ends before it begins");
    SWIG_fail;
  }
  zolt_nuv_list_locks1.NotePosition< std::vector< Type > >(&$1, index$argnum, false);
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
// that chooses among the overloads, and reach the call empty: no overload takes it.
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_VECTOR) std::vector< Type > const & v, std::vector< Type > const & other {
  $1 = !PyIter_Check($input) && SWIG_CheckState(swig::asptr($input, (std::vector< Type > **)0));
}
// A list made from a Python sequence for the call goes without the interpreter lock: the end of a
// controller in it waits for the controller's events, which take that lock. (Named, so that the standard
// library's typemap of the list class, declared later, does not replace it.)
%typemap(freearg, noblock=1) std::vector< Type > const & v, std::vector< Type > const & other {
  if (SWIG_IsNewObj(res$argnum)) {
    zolt_nuv_wrapper::DeleteReleased($1);
  }
}
// front, back and pop_back need an element. This check takes the place of the one of every object argument,
// which concerns views only, and a list is never a view.
// Its native work holds the list's lock, and checks once more under it that the list has an element.
%typemap(check, noblock=1) std::vector< Type > *self {
  if ($1 && $1->empty() && zolt_nuv_wrapper::NeedsAnElement("$symname")) {
    PyErr_SetString(PyExc_IndexError, "in method '$symname': the " Name " is empty");
    SWIG_fail;
  }
  if (zolt_nuv_wrapper::StartsWith("$symname", "delete_")) {
    // Its deletion waits for the work that other calls do under its lock, and its elements end after that.
    $1 = zolt_nuv_list_locks$argnum.NoteDeletion($1);
  } else if (zolt_nuv_wrapper::WorksOnElements("$symname")) {
    zolt_nuv_list_locks$argnum.Note($1, zolt_nuv_wrapper::NeedsAnElement("$symname"), zolt_nuv_wrapper::ElementsMayGo("$symname"));
  }
}
%enddef
