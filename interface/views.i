// Views. An element that indexing, front or back gives from a WeightedRectangleList, and the roi of a
// weighted rectangle, stand for storage that another object owns. That storage can move (a list that
// grows reallocates) or go (its owner is deleted explicitly), so a view never keeps a raw pointer: its
// wrapper holds a locator (the element's index plus one; 1 for roi) under a type of its own that converts
// to nothing by itself, and every conversion finds the storage anew through the object kept in
// "__swig_container". A view never owns, so it frees nothing, whatever its thisown says. Its wrapper also
// holds the wrapper of the object that it was made from (a list's, a record's or an element view's), in a link
// of its chain that converts to nothing either, so that it alone tells the record it stands for: two wrappers
// compare equal when they stand for the same record, and int() of a view's wrapper is the address that its
// record has now (wrapper_runtime.h). A conversion that finds through the container another holder than that one
// refuses the view, so that what a view reads and writes is what its identity names. Wrappers hold nothing but
// wrappers, so this makes no reference cycle.

%{
namespace zolt_nuv_wrapper {
struct WeightedRectangleListElement;
struct RoiOfWeightedRectangle;
struct MadeFrom;

// A call on a view works on the list that holds the element.
template <>
struct WorksOnLists<zolt_nuv_weighted_rectangle> : std::true_type {};
template <>
struct WorksOnLists<zolt_nuv_rectangle> : std::true_type {};
}  // namespace zolt_nuv_wrapper
%}
%types(zolt_nuv_wrapper::WeightedRectangleListElement *, zolt_nuv_wrapper::RoiOfWeightedRectangle *, zolt_nuv_wrapper::MadeFrom *);

%{
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace zolt_nuv_wrapper {
namespace {
using WeightedRectangles = std::vector<zolt_nuv_weighted_rectangle>;

SwigPyObject *MadeFromOf(SwigPyObject *wrapper);

// The record that a view's wrapper names (RecordOf): the wrapper of its holder (a list's or a record's), which it
// holds a reference to, and the element's index in a list. Taken before a resolution runs Python code, which may
// drop the view's wrapper; compared with what the resolution found, without reading the holder's storage.
class NamedRecord {
public:
    explicit NamedRecord(SwigPyObject *wrapper)
    {
        SwigPyObject *const madeFrom = MadeFromOf(wrapper);
        if (wrapper->ty == SWIGTYPE_p_zolt_nuv_wrapper__WeightedRectangleListElement) {
            Take(madeFrom, reinterpret_cast<std::uintptr_t>(wrapper->ptr) - 1, true);
        } else if (madeFrom && madeFrom->ty == SWIGTYPE_p_zolt_nuv_wrapper__WeightedRectangleListElement) {
            if (madeFrom->ptr) {  // a roi of an element: that element's
                Take(MadeFromOf(madeFrom), reinterpret_cast<std::uintptr_t>(madeFrom->ptr) - 1, true);
            }
        } else {
            Take(madeFrom, 0, false);
        }
    }
    NamedRecord(NamedRecord const &) = delete;
    NamedRecord &operator=(NamedRecord const &) = delete;
    ~NamedRecord() { SWIG_Py_XDECREF(reinterpret_cast<PyObject *>(holder_)); }

    // Whether it is the element at index of the list at holder, or (inList false) the record at holder.
    bool Is(void const *holder, std::size_t index, bool inList) const
    {
        return holder_ && holder_->ptr == holder && index_ == index && inList_ == inList;
    }

private:
    void Take(SwigPyObject *holder, std::size_t index, bool inList)
    {
        holder_ = holder;
        SWIG_Py_XINCREF(reinterpret_cast<PyObject *>(holder_));
        index_ = index;
        inList_ = inList;
    }

    SwigPyObject *holder_ = 0;
    std::size_t index_ = 0;
    bool inList_ = false;
};

// The storage a view stands for now, found through the object that holds it. A conversion that only tests
// passes no place for the pointer. One that passes a place learns from kResolvedView in its ownership result
// that it resolved a view: the view's list and index (resolvedView) and the object whose storage it is
// (viewHolder) are then noted for it, after the last Python code that the resolution runs.
int ResolveView(PyObject *object, SwigPyObject *wrapper, void **pointer, swig_type_info *type, int flags, int *own)
{
    if (own) {
        *own = 0;
    }
    if ((flags & SWIG_POINTER_RELEASE) == SWIG_POINTER_RELEASE) {
        return SWIG_ERROR_RELEASE_NOT_OWNED;
    }
    // Deleting a view empties it and frees nothing; an emptied view converts like an emptied object.
    if (!wrapper->ptr || (flags & (SWIG_POINTER_DISOWN | SWIG_POINTER_CLEAR))) {
        wrapper->ptr = 0;
        if (pointer) {
            *pointer = 0;
            resolvedView = ResolvedView{};
            viewHolder = nullptr;
        }
        if (own) {
            *own = kResolvedView;
        }
        return SWIG_OK;
    }
    // The locator, and the record that the wrapper names, are read before any Python code runs: the lookups below may
    // drop the wrapper. A view stands only for that record: one whose container holds another one now (rebound, or
    // its 'this' rebound) is refused, so that what it reads and writes is what its wrapper's identity names.
    std::size_t const index = reinterpret_cast<std::uintptr_t>(wrapper->ptr) - 1;
    NamedRecord const named(wrapper);
    PyObject *container = PyObject_GetAttr(object, ContainerAttribute());
    if (!container) {
        PyErr_Clear();
        return FailConversion(SWIG_TypeError, "a view is usable only through its own object");
    }
    // The view keeps its container alive; one that only this resolution holds (computed for it, or let go by
    // the Python code that the container's own conversion runs) would be gone before the call works on its
    // storage. So it is checked once that code has run.
    int result = SWIG_OK;
    if (type == SWIGTYPE_p_zolt_nuv_weighted_rectangle) {
        void *list = 0;
        int const res = ConvertObject(container, &list, SWIGTYPE_p_std__vectorT_zolt_nuv_weighted_rectangle_std__allocatorT_zolt_nuv_weighted_rectangle_t_t, 0, 0);
        WeightedRectangles *elements = static_cast<WeightedRectangles *>(list);
        if (SWIG_IsOK(res) && elements && Py_REFCNT(container) < 2) {
            result = FailConversion(SWIG_TypeError, "a view is usable only through the object that it was made from");
        } else if (!SWIG_IsOK(res) || !elements) {
            result = FailConversion(SWIG_TypeError, "the WeightedRectangleList that held this element was deleted");
        } else if (!named.Is(elements, index, true)) {
            result = FailConversion(SWIG_TypeError, "the view's container holds another WeightedRectangleList than the one it was made from");
        } else {
            // Another thread may be changing the list; the caller locates the element again under its lock.
            std::size_t size = 0;
            {
                std::lock_guard<std::mutex> held(LockOf(static_cast<WeightedRectangles const *>(elements)));
                size = elements->size();
                if (index < size && pointer) {
                    *pointer = elements->data() + index;
                }
            }
            if (index >= size) {
                result = FailConversion(SWIG_IndexError, "the WeightedRectangleList element at index " + std::to_string(index) +
                                                       " no longer exists; the list holds " + std::to_string(size));
            } else if (pointer) {
                NoteResolvedView(static_cast<WeightedRectangles const *>(elements), index);
                viewHolder = elements;
            }
        }
    } else {
        void *record = 0;
        int found = 0;
        int const res = ConvertObject(container, &record, SWIGTYPE_p_zolt_nuv_weighted_rectangle, 0, &found);
        ResolvedView element = TakeResolvedView();
        void *const holder = TakeViewHolder();
        if (SWIG_IsOK(res) && record && Py_REFCNT(container) < 2) {
            result = FailConversion(SWIG_TypeError, "a view is usable only through the object that it was made from");
        } else if (!SWIG_IsOK(res)) {
            result = res;  // the weighted rectangle is a list element that is gone: keep its reason
        } else if (!record) {
            result = FailConversion(SWIG_TypeError, "the weighted rectangle that held this roi was deleted");
        } else if ((found & kResolvedView) ? !named.Is(element.list, element.index, true) : !named.Is(record, 0, false)) {
            result = FailConversion(SWIG_TypeError, "the view's container holds another weighted rectangle than the one it was made from");
        } else if (pointer) {
            *pointer = &static_cast<zolt_nuv_weighted_rectangle *>(record)->roi;
            viewHolder = (found & kResolvedView) ? holder : record;
            element.offset += offsetof(zolt_nuv_weighted_rectangle, roi);
            resolvedView = (found & kResolvedView) ? element : ResolvedView{};
        }
    }
    SWIG_Py_DECREF(container);
    if (own && SWIG_IsOK(result)) {
        *own = kResolvedView;
    }
    return result;
}

// The type of the link of a view's chain that holds the wrapper of the object the view was made from: its pointer
// is that wrapper, which it holds a reference to; its client data's destroy function gives that back when the link
// goes. Never freed, as the view types' client data.
PyObject *ReleaseMadeFrom(PyObject *, PyObject *link)
{
    SwigPyObject *const wrapper = reinterpret_cast<SwigPyObject *>(link);
    PyObject *const madeFrom = static_cast<PyObject *>(wrapper->ptr);
    wrapper->ptr = 0;
    SWIG_Py_XDECREF(madeFrom);
    return SWIG_Py_Void();
}

swig_type_info *MadeFromType()
{
    static PyMethodDef release = {"release_made_from", ReleaseMadeFrom, METH_O, 0};
    swig_type_info *const type = SWIGTYPE_p_zolt_nuv_wrapper__MadeFrom;
    if (!type->clientdata) {
        SwigPyClientData *data = new SwigPyClientData();
        data->destroy = PyCFunction_NewEx(&release, 0, 0);
        type->clientdata = data;
    }
    return type;
}

// The wrapper of object that holds storage at pointer as type (a list, a record), along its chain; or, with
// viewType, object's wrapper when it is a view of that type. A new reference, since making the view runs Python code
// (the proxy class's); null when there is none: a view made from it stands for no record.
SwigPyObject *WrapperHolding(PyObject *object, void *pointer, swig_type_info *type, swig_type_info *viewType)
{
    SwigPyObject *const wrapper = SWIG_Python_GetSwigThis(object);
    SwigPyObject *found = wrapper && viewType && wrapper->ty == viewType ? wrapper : 0;
    int links = 0;
    for (SwigPyObject *link = wrapper; link && !found && links <= 64; link = reinterpret_cast<SwigPyObject *>(link->next), ++links) {
        if (link->ty == type && link->ptr == pointer) {
            found = link;
        }
    }
    SWIG_Py_XINCREF(reinterpret_cast<PyObject *>(found));
    return found;
}

// The wrapper that the view wrapper was made from, or null: the first link of its chain that holds one, which the
// link keeps alive. A chain is at most 64 links long (wrapper_runtime.h).
SwigPyObject *MadeFromOf(SwigPyObject *wrapper)
{
    int links = 0;
    for (SwigPyObject *link = reinterpret_cast<SwigPyObject *>(wrapper->next); link && links <= 64;
         link = reinterpret_cast<SwigPyObject *>(link->next), ++links) {
        if (link->ty == SWIGTYPE_p_zolt_nuv_wrapper__MadeFrom && link->ptr) {
            return static_cast<SwigPyObject *>(link->ptr);
        }
    }
    return 0;
}

// The record that a view's wrapper stands for, found anew from the wrapper it was made from, for the runtime's
// equality and int() of wrapper objects (SwigPyRuntime_record_of): an element's list and index, or the record or
// element that holds a roi. 0 for any other wrapper, and for an emptied view, which compares as an emptied object
// does. It runs no Python code.
int RecordOf(SwigPyObject *wrapper, SwigPyRuntime_Record *record)
{
    bool const element = wrapper->ty == SWIGTYPE_p_zolt_nuv_wrapper__WeightedRectangleListElement;
    if ((!element && wrapper->ty != SWIGTYPE_p_zolt_nuv_wrapper__RoiOfWeightedRectangle) || !wrapper->ptr) {
        return 0;
    }
    SwigPyObject *const madeFrom = MadeFromOf(wrapper);
    char const *gone = 0;
    if (!madeFrom) {
        gone = "it was made from no object that holds it";
    } else if (element) {
        WeightedRectangles *const elements = static_cast<WeightedRectangles *>(madeFrom->ptr);
        std::size_t const index = reinterpret_cast<std::uintptr_t>(wrapper->ptr) - 1;
        std::size_t size = 0;
        if (elements) {
            std::lock_guard<std::mutex> held(LockOf(static_cast<WeightedRectangles const *>(elements)));
            size = elements->size();
            if (index < size) {
                *record = SwigPyRuntime_Record{SWIGTYPE_p_zolt_nuv_weighted_rectangle, elements, index, 0, elements->data() + index};
                return 1;
            }
        }
        if (!elements) {
            gone = "the WeightedRectangleList that held this element was deleted";
        } else {
            PyErr_Format(PyExc_IndexError, "the view stands for no record: the WeightedRectangleList element at index %zu no "
                         "longer exists; the list holds %zu", index, size);
            return -1;
        }
    } else if (madeFrom->ty == SWIGTYPE_p_zolt_nuv_wrapper__WeightedRectangleListElement) {
        int const found = RecordOf(madeFrom, record);
        if (found > 0) {
            record->type = SWIGTYPE_p_zolt_nuv_rectangle;
            record->offset += offsetof(zolt_nuv_weighted_rectangle, roi);
            record->address = static_cast<char *>(record->address) + offsetof(zolt_nuv_weighted_rectangle, roi);
            return 1;
        }
        if (found < 0) {
            return -1;
        }
        gone = "the weighted rectangle that held this roi was deleted";
    } else if (zolt_nuv_weighted_rectangle *const holder = static_cast<zolt_nuv_weighted_rectangle *>(madeFrom->ptr)) {
        *record = SwigPyRuntime_Record{SWIGTYPE_p_zolt_nuv_rectangle, holder, 0, offsetof(zolt_nuv_weighted_rectangle, roi), &holder->roi};
        return 1;
    } else {
        gone = "the weighted rectangle that held this roi was deleted";
    }
    PyErr_Format(PyExc_TypeError, "the view stands for no record: %s", gone);
    return -1;
}

// What the runtime calls to free a view that Python was made to own: a view frees nothing.
PyObject *ReleaseView(PyObject *, PyObject *)
{
    return SWIG_Py_Void();
}

// The view type makes objects of the record's Python class from its own copy of the record type's
// class data, whose destroy function frees nothing. The copy is never freed, so that a view that
// outlives the module's teardown is still released safely.
void ShareClassData(swig_type_info *viewType, swig_type_info *recordType)
{
    static PyMethodDef releaseView = {"release_view", ReleaseView, METH_O, 0};
    SwigPyClientData *record = static_cast<SwigPyClientData *>(recordType->clientdata);
    SwigPyClientData *view = static_cast<SwigPyClientData *>(viewType->clientdata);
    if (record && (!view || view->klass != record->klass)) {
        view = new SwigPyClientData(*record);
        SWIG_Py_XINCREF(view->klass);
        SWIG_Py_XINCREF(view->newraw);
        SWIG_Py_XINCREF(view->newargs);
        view->destroy = PyCFunction_NewEx(&releaseView, 0, 0);
        view->delargs = 0;
        viewType->clientdata = view;  // an earlier copy stays too: classes are registered again only by hand
    }
}
}  // namespace

// Whether an overload that takes a record of type (by value or constant reference) takes object: a record, or a view
// that converts to one, or a view of one that stands for nothing now, whose error that overload raises. Python code that
// the test runs is code that the conversion runs again.
inline bool TakenAsRecord(PyObject *object, swig_type_info *type)
{
    int const res = SWIG_ConvertPtr(object, 0, type, SWIG_POINTER_NO_NULL);
    return SWIG_CheckState(res) || ViewRefused(res);
}

// A copy of the list of regions at list, made under its lock, since another thread may be changing it.
inline bool CopyArgument(void *list, int, WeightedRectangles &copy)
{
    WeightedRectangles const *found = static_cast<WeightedRectangles const *>(list);
    std::lock_guard<std::mutex> held(LockOf(found));
    copy = *found;
    return true;
}

// A copy of the record that a conversion found at record, with own its ownership result. When that very
// conversion resolved a view of a list's element (or a field of one), the record is located once more and
// copied under the list's lock: another thread may move or free the list's storage as soon as the lock is given
// back. False with IndexError set when another thread removed the element meanwhile.
template <class Record>
bool CopyArgument(void *record, int own, Record &copy)
{
    ResolvedView const view = (own & kResolvedView) ? TakeResolvedView() : ResolvedView{};
    if (!view.lock) {
        copy = *static_cast<Record *>(record);
        return true;
    }
    {
        std::lock_guard<std::mutex> held(*view.lock);
        if (view.index < view.size(view.list)) {
            void *located = 0;
            view.locate(view.list, &located, view.index, view.offset);
            copy = *static_cast<Record *>(located);
            return true;
        }
    }
    PyErr_SetString(PyExc_IndexError, "the list element was removed by another thread");
    return false;
}

// The module's lookup of an object that the runtime refused: a view of the type asked for is resolved.
int ConvertView(PyObject *object, void **pointer, swig_type_info *type, int flags, int *own, int refused)
{
    swig_type_info *viewType = type == SWIGTYPE_p_zolt_nuv_weighted_rectangle ? SWIGTYPE_p_zolt_nuv_wrapper__WeightedRectangleListElement
                             : type == SWIGTYPE_p_zolt_nuv_rectangle          ? SWIGTYPE_p_zolt_nuv_wrapper__RoiOfWeightedRectangle
                                                                              : 0;
    SwigPyObject *wrapper = viewType ? SWIG_Python_GetSwigThis(object) : 0;
    if (!wrapper || wrapper->ty != viewType) {
        return refused;
    }
    return ResolveView(object, wrapper, pointer, type, flags, own);
}

// A new view object made from the object whose wrapper is madeFrom (WrapperHolding's reference, which it takes; null
// when there is none); its locator is never dereferenced.
PyObject *NewView(std::uintptr_t locator, swig_type_info *viewType, swig_type_info *recordType, SwigPyObject *madeFrom)
{
    ShareClassData(viewType, recordType);
    PyObject *view = SWIG_NewPointerObj(reinterpret_cast<void *>(locator), viewType, 0);
    SwigPyObject *const wrapper = view && madeFrom ? SWIG_Python_GetSwigThis(view) : 0;
    if (wrapper && wrapper->ty == viewType && !wrapper->next) {
        PyObject *const link = SwigPyObject_New(madeFrom, MadeFromType(), SWIG_POINTER_OWN);
        if (link) {
            madeFrom = 0;  // the link's now
            wrapper->next = link;
        } else {
            SWIG_Py_DECREF(view);
            view = 0;
        }
    }
    SWIG_Py_XDECREF(reinterpret_cast<PyObject *>(madeFrom));
    return view;
}
}  // namespace zolt_nuv_wrapper
%}

// An element of a Python sequence that becomes a WeightedRectangleList (its constructor's, a slice assignment's) is
// copied as a record argument is: a view's element under its list's lock. Otherwise as the standard library's
// conversion of an element, whose errors the sequence's conversion reports; a view that stands for nothing now
// raises its error (an element gone, its list deleted), which the sequence's argument keeps (list_locking.i), and
// passes an overload's test of the sequence, as it passes that of a record argument (below).
%{
namespace swig {
template <>
struct traits_as< zolt_nuv_weighted_rectangle, pointer_category > {
    static zolt_nuv_weighted_rectangle as(PyObject *obj)
    {
        void *found = 0;
        int own = 0;
        int const res = obj ? SWIG_ConvertPtrAndOwn(obj, &found, SWIGTYPE_p_zolt_nuv_weighted_rectangle, 0, &own) : SWIG_ERROR;
        zolt_nuv_weighted_rectangle copy{};
        zolt_nuv_wrapper::elementErrorSet = false;
        if (SWIG_IsOK(res) && found) {
            if (!zolt_nuv_wrapper::CopyArgument(found, own, copy)) {
                zolt_nuv_wrapper::elementErrorSet = true;
                throw std::invalid_argument("element gone");
            }
            return copy;
        }
        if (zolt_nuv_wrapper::ViewRefused(res)) {
            SWIG_Error(res, nullptr);
            zolt_nuv_wrapper::elementErrorSet = true;
        } else if (!PyErr_Occurred()) {
            SWIG_Error(SWIG_TypeError, "zolt_nuv_weighted_rectangle");
        }
        throw std::invalid_argument("bad type");
    }
};

template <>
struct traits_check< zolt_nuv_weighted_rectangle, pointer_category > {
    static bool check(PyObject *obj)
    {
        return obj && zolt_nuv_wrapper::TakenAsRecord(obj, SWIGTYPE_p_zolt_nuv_weighted_rectangle);
    }
};
}  // namespace swig
%}

// Every conversion of this module finds views too.
%init %{
  zolt_nuv_wrapper::convertRefused = &zolt_nuv_wrapper::ConvertView;
  SwigPyRuntime_record_of = &zolt_nuv_wrapper::RecordOf;
%}

// An argument copied while the interpreter lock is still held, from a record or list that the call's native work
// must not read, since once that lock is released another thread may grow, shrink or delete it, moving or
// freeing its storage: a record that a view stands for (see CopyArgument) and a list of regions. A record is
// taken by value or by constant reference.
%define %zolt_nuv_copied_argument(TYPE, NAME)
%typemap(in, noblock=1) TYPE const & NAME (void *argp = 0, int res = 0, int own = 0, TYPE copy) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, 0, &own);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp) {
    %argument_nullref("$type", $symname, $argnum);
  }
  try {
    if (!zolt_nuv_wrapper::CopyArgument(argp, own, copy)) {
      SWIG_fail;
    }
  } catch (std::bad_alloc const &) {
    PyErr_NoMemory();
    SWIG_fail;
  }
  $1 = &copy;
}
%enddef
%define %zolt_nuv_copied_record(TYPE)
%zolt_nuv_copied_argument(TYPE, )
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_POINTER) TYPE const & {
  $1 = zolt_nuv_wrapper::TakenAsRecord($input, $descriptor);
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_POINTER) TYPE {
  $1 = zolt_nuv_wrapper::TakenAsRecord($input, $&descriptor);
}
%typemap(in, noblock=1) TYPE (void *argp = 0, int res = 0, int own = 0) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $&descriptor, 0, &own);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp) {
    %argument_nullref("$type", $symname, $argnum);
  }
  if (!zolt_nuv_wrapper::CopyArgument(argp, own, $1)) {
    SWIG_fail;
  }
}
%enddef
%zolt_nuv_copied_record(zolt_nuv_weighted_rectangle)
%zolt_nuv_copied_record(zolt_nuv_rectangle)

// The elements that indexing, front and back give: views by index, kept alive by the list.
%typemap(out, noblock=1) zolt_nuv_weighted_rectangle const & __getitem__, zolt_nuv_weighted_rectangle const & front,
                         zolt_nuv_weighted_rectangle const & back, zolt_nuv_weighted_rectangle & __getitem__,
                         zolt_nuv_weighted_rectangle & front, zolt_nuv_weighted_rectangle & back {
  $result = zolt_nuv_wrapper::NewView(static_cast<std::uintptr_t>(zolt_nuv_list_locks1.IndexOf($1)) + 1,
                                      $descriptor(zolt_nuv_wrapper::WeightedRectangleListElement *),
                                      $descriptor(zolt_nuv_weighted_rectangle *),
                                      zolt_nuv_wrapper::WrapperHolding(swig_obj[0], arg1, $descriptor(std::vector< zolt_nuv_weighted_rectangle > *), 0));
  // No view is made when the record's class was registered anew with something that makes no objects.
  if (!$result) {
    SWIG_fail;
  }
}

// roi: a view of the field of the weighted rectangle it was read from.
%typemap(out, noblock=1) zolt_nuv_rectangle *roi {
  $result = zolt_nuv_wrapper::NewView(1, $descriptor(zolt_nuv_wrapper::RoiOfWeightedRectangle *), $descriptor(zolt_nuv_rectangle *),
                                      zolt_nuv_wrapper::WrapperHolding(swig_obj[0], arg1, $descriptor(zolt_nuv_weighted_rectangle *),
                                                                       $descriptor(zolt_nuv_wrapper::WeightedRectangleListElement *)));
}
