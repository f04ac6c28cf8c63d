// The benchmark's baseline: a small hand-written extension over the same class layer, built against the
// limited interface like the module (the build defines its level). Each call releases the interpreter lock
// around the same class-layer call as the module does; a controller is held in a shared pointer in a heap
// type. Errors become RuntimeError: the baseline measures the normal path only.
#include <Python.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sibling_objects.h"
#include "zolt/nuv/Controller.h"
#include "zolt/nuv/Manager.h"
#include "zolt/nuv/zolt_nuv_records.h"
#include "zolt_sim_hooks.h"

namespace {

// Runs work with the interpreter lock released; an exception becomes RuntimeError once the lock is back.
template <class Work>
bool Unlocked(Work&& work)
{
    // The flag and the copied text carry the outcome past the try block, because the Python error
    // can only be set once the lock has been taken back.
    bool failed = false;
    std::string failure;  // the exception is gone once its handler ends: keep its text
    // From here until the lock is restored, work must not touch Python objects or the Python C
    // API; it only calls the class layer.
    PyThreadState* state = PyEval_SaveThread();
    try {
        work();
    } catch (std::exception const& caught) {
        failed = true;
        failure = caught.what();
    }
    // The lock is restored on both the normal and the caught path before any error is set, since
    // setting a Python error needs the interpreter lock.
    PyEval_RestoreThread(state);
    if (failed) {
        PyErr_SetString(PyExc_RuntimeError, failure.c_str());
    }
    return !failed;
}

// Allocates through the type's tp_alloc slot, read with PyType_GetSlot because the limited
// interface hides the type's fields; the C++ members past the header are not constructed here, so
// every caller constructs them with placement new before the object is used.
template <class Object>
Object* New(PyTypeObject* type)
{
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return reinterpret_cast<Object*>(alloc(type, 0));
}

// Runs Object's C++ destructor, frees the memory through the type's tp_free slot, then drops the
// reference to the heap type that each of its instances holds.
template <class Object>
void Dealloc(PyObject* self)
{
    // The type is read before the free, because self cannot be used afterwards.
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Object*>(self)->~Object();
    auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free(self);
    Py_DECREF(type);
}

// The types made at module initialisation: Controller and Image instances are created from C++
// through them, and Process checks its argument against image.
struct State {
    PyTypeObject* controller;
    PyTypeObject* manager;
    PyTypeObject* position;
    PyTypeObject* image;
};
// Filled by AddType in PyInit__bench_baseline, which also keeps one reference to each type here.
State state;

// Controller: one share of a class-layer controller.
struct ControllerObject {
    PyObject_HEAD
    std::shared_ptr<zolt::nuv::Controller> controller;
};

// The only way a Controller object is made, since the type disallows instantiation from Python; on
// allocation failure null is returned and the moved-in share is dropped when the parameter goes
// out of scope.
PyObject* NewController(std::shared_ptr<zolt::nuv::Controller> controller)
{
    ControllerObject* self = New<ControllerObject>(state.controller);
    if (self) {
        new (&self->controller) std::shared_ptr<zolt::nuv::Controller>(std::move(controller));
    }
    return reinterpret_cast<PyObject*>(self);
}

PyObject* Controller_GetMode(PyObject* self, PyObject*)
{
    // The reference is taken while the lock is held; the lambda only uses it once the lock is
    // released.
    auto& controller = *reinterpret_cast<ControllerObject*>(self)->controller;
    zolt_nuv_controller_automode mode = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
    if (!Unlocked([&] { mode = controller.GetMode(); })) {
        return nullptr;
    }
    return PyLong_FromLong(mode);
}

PyObject* Controller_SetMode(PyObject* self, PyObject* argument)
{
    auto& controller = *reinterpret_cast<ControllerObject*>(self)->controller;
    int overflow = 0;
    // An integer outside the range of long sets overflow instead of raising; a non-integer returns
    // -1 with TypeError set.
    long const mode = PyLong_AsLongAndOverflow(argument, &overflow);
    if (mode == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    // Example: 2**31 gives 2147483648 on a 64-bit long, above INT32_MAX, so OverflowError; on a
    // 32-bit long the overflow flag catches the same value.
    if (overflow || mode < INT32_MIN || mode > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "mode out of range");
        return nullptr;
    }
    if (!Unlocked([&] { controller.SetMode(static_cast<zolt_nuv_controller_automode>(mode)); })) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef controllerMethods[] = {
    {"GetMode", Controller_GetMode, METH_NOARGS, nullptr},
    {"SetMode", Controller_SetMode, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot controllerSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc<ControllerObject>)},
    {Py_tp_methods, controllerMethods},
    {0, nullptr},
};

// Disallowing instantiation means Controller(...) from Python fails, and instances come only from
// CreateController and ControllerList.
PyType_Spec controllerSpec = {"_bench_baseline.Controller", sizeof(ControllerObject), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, controllerSlots};

// Image: a frame of a simulated camera, owned like the sibling module's image object.
struct ImageObject {
    PyObject_HEAD
    std::unique_ptr<zolt::vgx::Image> image;
};

// Manager: a class-layer manager on a node map of a simulated camera.
struct ManagerObject {
    PyObject_HEAD
    std::shared_ptr<zolt::core::NodeMap> nodeMap;
    // Declared after nodeMap, so the destructor call in Dealloc destroys the manager first and the
    // node map share after it.
    std::unique_ptr<zolt::nuv::Manager> manager;
};

PyObject* Manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    // The "K" format below fills this unsigned long long from the camera argument, positional or
    // keyword.
    unsigned long long camera = 0;
    static char const* keywords[] = {"camera", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "K", const_cast<char**>(keywords), &camera)) {
        return nullptr;
    }
    ManagerObject* self = New<ManagerObject>(type);
    if (!self) {
        return nullptr;
    }
    // The node map is built with the lock held; only the Manager's construction runs unlocked.
    new (&self->nodeMap) std::shared_ptr<zolt::core::NodeMap>(std::make_shared<zolt::core::NodeMap>(camera));
    // Constructed empty first, so that Dealloc can destroy both members if the Manager's
    // construction below fails.
    new (&self->manager) std::unique_ptr<zolt::nuv::Manager>();
    auto& nodeMap = self->nodeMap;
    auto& manager = self->manager;
    if (!Unlocked([&] { manager = std::make_unique<zolt::nuv::Manager>(nodeMap); })) {
        // Runs Dealloc, which destroys the node map share and the still-empty manager pointer.
        Py_DECREF(self);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(self);
}

// The pointer is set for every instance that Manager_new returns; the type cannot be subclassed,
// since it lacks the base-type flag.
zolt::nuv::Manager& ManagerOf(PyObject* self) { return *reinterpret_cast<ManagerObject*>(self)->manager; }

PyObject* Manager_CreateController(PyObject* self, PyObject* argument)
{
    // An integer outside the range of long raises OverflowError here; the value is then cast to
    // the controller type enum.
    long const type = PyLong_AsLong(argument);
    if (type == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    std::shared_ptr<zolt::nuv::Controller> controller;
    auto& manager = ManagerOf(self);
    if (!Unlocked([&] { controller = manager.CreateController(static_cast<zolt_nuv_controllerType>(type)); })) {
        return nullptr;
    }
    // Wraps the class layer's share in a new Controller object; null if the allocation failed.
    return NewController(std::move(controller));
}

PyObject* Manager_ControllerCount(PyObject* self, PyObject*)
{
    std::size_t count = 0;
    auto& manager = ManagerOf(self);
    if (!Unlocked([&] { count = manager.ControllerCount(); })) {
        return nullptr;
    }
    return PyLong_FromSize_t(count);
}

PyObject* Manager_ControllerList(PyObject* self, PyObject*)
{
    std::vector<std::shared_ptr<zolt::nuv::Controller>> controllers;
    auto& manager = ManagerOf(self);
    if (!Unlocked([&] { controllers = manager.ControllerList(); })) {
        return nullptr;
    }
    // If PyList_New fails, list is null, the loop is skipped and null is returned with its error
    // set.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(controllers.size()));
    for (std::size_t i = 0; list && i < controllers.size(); ++i) {
        // Each share is moved out of the vector; on failure the shares not yet moved are released
        // when the vector goes out of scope.
        PyObject* controller = NewController(std::move(controllers[i]));
        if (!controller) {
            // Clearing the list also releases the Controller objects already stored in it.
            Py_CLEAR(list);
            break;
        }
        // PyList_SetItem steals the reference, so controller needs no decref.
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), controller);
    }
    return list;
}

PyObject* Manager_Process(PyObject* self, PyObject* argument)
{
    // Only Image objects made by acquire pass, because the Image type disallows instantiation and
    // cannot be subclassed.
    if (!PyObject_TypeCheck(argument, state.image)) {
        PyErr_SetString(PyExc_TypeError, "Process takes an image");
        return nullptr;
    }
    // The caller's reference keeps the argument and its image alive while the lock is released.
    auto const& image = *reinterpret_cast<ImageObject*>(argument)->image;
    auto& manager = ManagerOf(self);
    if (!Unlocked([&] { manager.Process(image); })) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef managerMethods[] = {
    {"CreateController", Manager_CreateController, METH_O, nullptr},
    {"ControllerCount", Manager_ControllerCount, METH_NOARGS, nullptr},
    {"ControllerList", Manager_ControllerList, METH_NOARGS, nullptr},
    {"Process", Manager_Process, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot managerSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(Manager_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc<ManagerObject>)},
    {Py_tp_methods, managerMethods},
    {0, nullptr},
};

PyType_Spec managerSpec = {"_bench_baseline.Manager", sizeof(ManagerObject), 0, Py_TPFLAGS_DEFAULT, managerSlots};

// Image has no tp_new; its objects are made only by Acquire.
PyType_Slot imageSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc<ImageObject>)},
    {0, nullptr},
};

PyType_Spec imageSpec = {"_bench_baseline.Image", sizeof(ImageObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, imageSlots};

// acquire(camera): the camera's next frame as an Image.
PyObject* Acquire(PyObject*, PyObject* argument)
{
    // A negative number raises OverflowError and a non-integer raises TypeError, so checking
    // PyErr_Occurred covers both.
    unsigned long long const camera = PyLong_AsUnsignedLongLong(argument);
    if (PyErr_Occurred()) {
        return nullptr;
    }
    uint64_t handle = 0;
    // A non-zero status means no frame, and no handle is owned yet.
    if (zolt_sim_camera_acquire(camera, &handle) != 0) {
        PyErr_SetString(PyExc_RuntimeError, "the camera gave no frame");
        return nullptr;
    }
    ImageObject* self = New<ImageObject>(state.image);
    if (!self) {
        // No Image owns the handle yet, so it is handed back to the simulation before returning
        // with the allocation error.
        zolt_sim_image_release(handle);
        return nullptr;
    }
    // From here the object's unique pointer owns the Image made from the handle; Dealloc destroys
    // it.
    new (&self->image) std::unique_ptr<zolt::vgx::Image>(new zolt::vgx::Image(handle));
    return reinterpret_cast<PyObject*>(self);
}

// Position: the position record, one attribute per field.
struct PositionObject {
    PyObject_HEAD
    zolt_nuv_position record;
};

PyObject* Position_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    // The ":Position" format accepts only an empty tuple; keywords are checked separately, and
    // only that path needs its own message, as the parse failure has already set one.
    if (!PyArg_ParseTuple(args, ":Position") || (kwargs && PyDict_Size(kwargs) != 0)) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "Position takes no arguments");
        }
        return nullptr;
    }
    PositionObject* self = New<PositionObject>(type);
    if (self) {
        // Value-initialised, so both fields start at 0.
        self->record = zolt_nuv_position{};
    }
    return reinterpret_cast<PyObject*>(self);
}

// One getter is instantiated per field through the member pointer, so x and y share this code.
template <uint32_t zolt_nuv_position::*Field>
PyObject* Position_get(PyObject* self, void*)
{
    auto& record = reinterpret_cast<PositionObject*>(self)->record;
    uint32_t value = 0;
    // The lock is released around the plain field read to match the module's calls; the result of
    // Unlocked is ignored, since reading a field does not throw.
    Unlocked([&] { value = record.*Field; });
    return PyLong_FromUnsignedLong(value);
}

template <uint32_t zolt_nuv_position::*Field>
int Position_set(PyObject* self, PyObject* argument, void*)
{
    // A null argument means the attribute is being deleted.
    if (!argument) {
        PyErr_SetString(PyExc_AttributeError, "a field cannot be deleted");
        return -1;
    }
    // A negative number raises OverflowError, and a non-integer raises TypeError.
    unsigned long const value = PyLong_AsUnsignedLong(argument);
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
        return -1;
    }
    // Example: 2**32 gives 4294967296, above UINT32_MAX, so OverflowError; 2**32 - 1 is stored as
    // 4294967295.
    if (value > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "field out of range");
        return -1;
    }
    auto& record = reinterpret_cast<PositionObject*>(self)->record;
    Unlocked([&] { record.*Field = static_cast<uint32_t>(value); });
    return 0;
}

PyGetSetDef positionFields[] = {
    {"x", Position_get<&zolt_nuv_position::x>, Position_set<&zolt_nuv_position::x>, nullptr, nullptr},
    {"y", Position_get<&zolt_nuv_position::y>, Position_set<&zolt_nuv_position::y>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot positionSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(Position_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc<PositionObject>)},
    {Py_tp_getset, positionFields},
    {0, nullptr},
};

PyType_Spec positionSpec = {"_bench_baseline.Position", sizeof(PositionObject), 0, Py_TPFLAGS_DEFAULT,
                            positionSlots};

PyMethodDef moduleMethods[] = {
    {"acquire", Acquire, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// m_size of -1 matches the module keeping its types in the global state rather than in per-module
// state.
PyModuleDef moduleDef = {PyModuleDef_HEAD_INIT, "_bench_baseline", nullptr, -1, moduleMethods,
                         nullptr, nullptr, nullptr, nullptr};

bool AddType(PyObject* module, PyType_Spec& spec, PyTypeObject*& type, char const* name)
{
    type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    if (!type) {
        return false;
    }
    // PyModule_AddObject steals a reference only on success, so on failure one decref leaves the
    // reference that state holds.
    Py_INCREF(type);  // the module keeps one reference, state the other
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        return false;
    }
    return true;
}

}  // namespace

PyMODINIT_FUNC PyInit__bench_baseline(void)
{
    PyObject* module = PyModule_Create(&moduleDef);
    if (!module) {
        return nullptr;
    }
    // The || chain stops at the first type that fails; the types made before it stay referenced by
    // state.
    if (!AddType(module, controllerSpec, state.controller, "Controller") ||
        !AddType(module, managerSpec, state.manager, "Manager") ||
        !AddType(module, positionSpec, state.position, "Position") ||
        !AddType(module, imageSpec, state.image, "Image")) {
        // Dropping the module releases the references it held to the types already added.
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
