// Views. An element that indexing, front or back gives from a WeightedRectangleList, and the roi of a
// weighted rectangle, stand for storage that another object owns. That storage can move (a list that
// grows reallocates) or go (its owner is deleted explicitly), so a view never keeps a raw pointer: its
// wrapper holds a locator (the element's index; nothing for roi) under a type of its own that converts
// to nothing by itself, and every conversion finds the storage anew through the object kept in
// "__swig_container". A view never owns, so it frees nothing, whatever its thisown says.

%{
namespace zolt_nuv_wrapper {
struct WeightedRectangleListElement;
struct RoiOfWeightedRectangle;
}  // namespace zolt_nuv_wrapper
%}
%types(zolt_nuv_wrapper::WeightedRectangleListElement *, zolt_nuv_wrapper::RoiOfWeightedRectangle *);

%{
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace zolt_nuv_wrapper {
namespace {
using WeightedRectangles = std::vector<zolt_nuv_weighted_rectangle>;

// The storage a view stands for now, found through the object that holds it. A conversion that only tests
// passes no place for the pointer.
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
        }
        return SWIG_OK;
    }
    PyObject *container = PyObject_GetAttr(object, ContainerAttribute());
    if (!container) {
        PyErr_Clear();
        return FailConversion(SWIG_TypeError, "a view is usable only through its own object");
    }
    // The view keeps its container alive; one that only this lookup holds (computed for it) would be gone
    // before the call works on its storage.
    if (Py_REFCNT(container) < 2) {
        SWIG_Py_DECREF(container);
        return FailConversion(SWIG_TypeError, "a view is usable only through the object that it was made from");
    }
    int result = SWIG_OK;
    if (type == SWIGTYPE_p_zolt_nuv_weighted_rectangle) {
        void *list = 0;
        int const res = ConvertObject(container, &list, SWIGTYPE_p_std__vectorT_zolt_nuv_weighted_rectangle_std__allocatorT_zolt_nuv_weighted_rectangle_t_t, 0, 0);
        std::size_t const index = reinterpret_cast<std::uintptr_t>(wrapper->ptr) - 1;
        WeightedRectangles *elements = static_cast<WeightedRectangles *>(list);
        if (!SWIG_IsOK(res) || !elements) {
            result = FailConversion(SWIG_TypeError, "the WeightedRectangleList that held this element was deleted");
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
        if (!SWIG_IsOK(res)) {
            result = res;  // the weighted rectangle is a list element that is gone: keep its reason
        } else if (!record) {
            result = FailConversion(SWIG_TypeError, "the weighted rectangle that held this roi was deleted");
        } else if (pointer) {
            *pointer = &static_cast<zolt_nuv_weighted_rectangle *>(record)->roi;
            viewHolder = (found & kResolvedView) ? holder : record;
            if (found & kResolvedView) {
                element.offset += offsetof(zolt_nuv_weighted_rectangle, roi);
                resolvedView = element;
            }
        }
    }
    SWIG_Py_DECREF(container);
    if (own && SWIG_IsOK(result)) {
        *own = kResolvedView;
    }
    return result;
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

// A copy of the list of regions at list, made under its lock, since another thread may be changing it.
inline bool CopyArgument(void *list, WeightedRectangles &copy)
{
    WeightedRectangles const *found = static_cast<WeightedRectangles const *>(list);
    std::lock_guard<std::mutex> held(LockOf(found));
    copy = *found;
    return true;
}

// A copy of the record that a conversion found at record. When the conversion resolved a view, the record
// is a list's element (or a field of one): it is located once more and copied under the list's lock. False
// with IndexError set when another thread removed it meanwhile.
template <class Record>
bool CopyArgument(void *record, Record &copy)
{
    ResolvedView const view = TakeResolvedView();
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

// A new view object; its locator is never dereferenced.
PyObject *NewView(std::uintptr_t locator, swig_type_info *viewType, swig_type_info *recordType)
{
    ShareClassData(viewType, recordType);
    return SWIG_NewPointerObj(reinterpret_cast<void *>(locator), viewType, 0);
}
}  // namespace zolt_nuv_wrapper
%}

// Every conversion of this module finds views too.
%init %{
  zolt_nuv_wrapper::convertRefused = &zolt_nuv_wrapper::ConvertView;
%}

// The elements that indexing, front and back give: views by index, kept alive by the list.
%typemap(out, noblock=1) zolt_nuv_weighted_rectangle const & __getitem__, zolt_nuv_weighted_rectangle const & front,
                         zolt_nuv_weighted_rectangle const & back, zolt_nuv_weighted_rectangle & __getitem__,
                         zolt_nuv_weighted_rectangle & front, zolt_nuv_weighted_rectangle & back {
  $result = zolt_nuv_wrapper::NewView(static_cast<std::uintptr_t>(zolt_nuv_list_locks1.IndexOf($1)) + 1,
                                      $descriptor(zolt_nuv_wrapper::WeightedRectangleListElement *),
                                      $descriptor(zolt_nuv_weighted_rectangle *));
  // No view is made when the record's class was registered anew with something that makes no objects.
  if (!$result) {
    SWIG_fail;
  }
}

// roi: a view of the field of the weighted rectangle it was read from.
%typemap(out, noblock=1) zolt_nuv_rectangle *roi {
  $result = zolt_nuv_wrapper::NewView(1, $descriptor(zolt_nuv_wrapper::RoiOfWeightedRectangle *),
                                      $descriptor(zolt_nuv_rectangle *));
}
