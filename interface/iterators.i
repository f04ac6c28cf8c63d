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

// +=, -=, incr, decr and advance move the iterator itself and give back the same object, which keeps its list
// alive; nothing changes hands, so a move that fails leaves the iterator as it was. (Every step of a list
// iterator returns the iterator it was made on.)
%feature("del", "0") swig::SwigPyIterator::operator +=;
%feature("del", "0") swig::SwigPyIterator::operator -=;
%feature("new", "0") swig::SwigPyIterator::operator +=;
%feature("new", "0") swig::SwigPyIterator::operator -=;
%typemap(out, noblock=1) swig::SwigPyIterator &, swig::SwigPyIterator *incr, swig::SwigPyIterator *decr,
                         swig::SwigPyIterator *advance {
  (void)$1;
  $result = swig_obj[0];
  SWIG_Py_INCREF($result);
}

// An iterator given as an argument (compared, subtracted) is in use for the call: finding its list runs Python
// code, which may delete it.
%typemap(check, noblock=1) swig::SwigPyIterator const & (zolt_nuv_wrapper::ObjectUse zolt_nuv_use) {
  if (!zolt_nuv_use.Enter(%const_cast($1, swig::SwigPyIterator *))) {
    SWIG_fail;
  }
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
                ended_ = bounded_;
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

    // Whether iter()'s iteration has run off the list: next() then ends it without a C++ exception. Once ended,
    // it stays ended, as a Python list's iteration does, whatever the list holds later.
    bool at_end() const override
    {
        if (!bounded_) {
            return false;
        }
        if (!ended_) {
            std::size_t const size = Size();
            ended_ = reverse ? !(index_ >= 1 && index_ <= size) : index_ >= size;
        }
        return ended_;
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
    mutable bool ended_ = false;  // iter()'s iteration has run off the list
    char const *listName_;
};

}  // namespace zolt_nuv_wrapper
%}

// The iterators of the sequence class std::vector< Type >, whose Python class is Name: iter() (through the
// making function it calls), begin, end, rbegin, rend and the positions that erase and insert return, and
// the positions that erase and insert take.
%define %zolt_nuv_list_iterators(Type, Name)
%{
namespace swig {
// iter() and iterator() start at the first element, whatever the positions read (without the list's lock) say.
inline SwigPyIterator *make_output_iterator(std::vector< Type >::iterator const &, std::vector< Type >::iterator const &,
                                            std::vector< Type >::iterator const &, PyObject *list)
{
    return new zolt_nuv_wrapper::ListIterator<std::vector< Type >, std::vector< Type >::iterator>(list, 0, true, Name);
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
%enddef
