// The callback classes: a Python subclass that overrides callback receives the controller's events in it,
// through a director. How an event reaches Python, file by file:
// - the library calls the static function of a registration, with the registration as its context
//   (Controller::Callback::Func, include/zolt/nuv/Controller.h), which calls the function stored in it;
// - that function, made by the callback class (include/zolt/nuv/Callbacks.h), delivers the event
//   (DeliverEvent): it takes the interpreter lock with GIL_Locker (include/zolt/nuv/InterpreterLock.h),
//   drops the event unless the object receives events (EventGate::Receives) and the interpreter is open, and
//   calls the virtual callback, holding the object's Python object meanwhile;
// - for a Python subclass that is the director's callback (generated from this file), which turns the
//   event's arguments into Python objects (the typemaps below) and calls the Python method through
//   CallOverride (interface/thread_ending.h), edited into the generated wrapper by tools/patch_wrapper.py
//   (a processing event calls none when the object's callback is the base class's, which does nothing); the
//   director is a call inside its object (DirectorObject, interface/objects_in_use.h) from before the first of
//   that Python code (the lookup of callback, the making of the record) to after the last, so an end of the object
//   asked meanwhile, by that code or another thread, is made once the director is done with it;
// - an exception of the override is reported by DeliverEvent through sys.unraisablehook; nothing is thrown
//   into the library.
// The lifecycle of an object on the wrapper side:
// - new_<Class> arms a director only once it is completely built, its Python part included; an event
//   before then reaches no Python code. A plain object arms itself.
// - A director's gate watches its Python object through a weak reference, which each event asks under the
//   interpreter lock: once the object has begun to die, nothing reaches it, also when the wrapper object gave
//   up ownership (this.disown()) and the director lives on. An object that cannot be referenced weakly is held
//   strongly by the gate until the director is destroyed.
// - delete_<Class> disarms the object while it still holds the interpreter lock, before the destruction
//   (which removes the registration) runs without it.
%{
#include <chrono>
#include <new>

#include "zolt/nuv/Callbacks.h"

namespace zolt_nuv_wrapper {

// At exit, before the interpreter is finalised, the exit gate is closed: the events on their way into Python and
// the releases of references are let finish (for up to ten seconds in all), and later ones are dropped.
inline PyObject* CloseEventsAtExit(PyObject* /*module*/, PyObject* /*unused*/)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Py_BEGIN_ALLOW_THREADS
    zolt::nuv::detail::ExitGate::Close(deadline);
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

// Registered at start-up, so that it runs after every exit handler registered later: events reach Python
// for as long as those run.
inline void CloseEventsBeforeFinalisation()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    static PyMethodDef close = {"close_callback_events", CloseEventsAtExit, METH_NOARGS, nullptr};
    PyObject* atexit = PyImport_ImportModule("atexit");
    PyObject* function = atexit ? PyCFunction_New(&close, nullptr) : nullptr;
    PyObject* result = function ? PyObject_CallMethod(atexit, "register", "O", function) : nullptr;
    registered = result != nullptr;
    Py_XDECREF(result);
    Py_XDECREF(function);
    Py_XDECREF(atexit);
    PyErr_Clear();
}

// A director is armed by its constructor function once it is completely built, Python part included; a
// plain object arms itself.
class ArmedWhenBuilt {
public:
    ArmedWhenBuilt() = default;
    ArmedWhenBuilt(ArmedWhenBuilt const&) = delete;
    ArmedWhenBuilt& operator=(ArmedWhenBuilt const&) = delete;
    ~ArmedWhenBuilt() { zolt::nuv::detail::ArmedByOwner() = false; }
    void Set(bool director) { zolt::nuv::detail::ArmedByOwner() = director; }
};

// Arms a new object; a director's gate first watches its Python object (EventGate, Callbacks.h): weakly, or
// strongly for an object that cannot be referenced weakly, which then lives until the director is destroyed.
template <class Callback>
void ArmCallback(Callback* object)
{
    if (Swig::Director* director = dynamic_cast<Swig::Director*>(object)) {
        PyObject* const self = director->swig_get_self();
        PyObject* reference = PyWeakref_NewRef(self, nullptr);
        bool const weak = reference != nullptr;
        if (!weak) {
            PyErr_Clear();
            Py_INCREF(self);
            reference = self;
        }
        Py_XDECREF(object->Gate()->Watch(reference, weak));
    }
    object->Gate()->Arm();
}

// Disarms an object before its destruction and drops its gate's watch.
template <class Callback>
void DisarmCallback(Callback* object)
{
    object->Gate()->Disarm();
    Py_XDECREF(object->Gate()->Unwatch());
}

// A director whose Python object has died (its wrapper object gave up ownership through this.disown()
// and the object went) receives no events, as its gate tells: calling or disowning it would reach the freed
// object, so only a call that takes it from Python (its destructor) is let through.
template <class Callback>
bool KeepsPythonObject(bool taken, char const* function, char const* type, Callback* object)
{
    if (!object || taken || object->Gate()->Receives(nullptr) || !dynamic_cast<Swig::Director*>(object)) {
        return true;
    }
    if (PyErr_Occurred()) {
        return false;  // the gate could not ask
    }
    PyErr_Format(PyExc_ReferenceError, "in method '%s', argument 1 of type '%s': its Python object no longer exists",
                 function, type);
    return false;
}

// Room for the longest processing record: a bare record from Python is copied into it, zero-padded, so
// that a reader that trusts its controller_type never reads past what Python holds.
union ProcessRecordBuffer {
    zolt_nuv_process_data head;
    zolt_nuv_process_data_brightness brightness;
    zolt_nuv_process_data_whitebalance whiteBalance;
    zolt_nuv_process_data_focus focus;
};

inline zolt_nuv_process_data* PaddedRecord(ProcessRecordBuffer& buffer, void* record)
{
    if (!record) {
        return nullptr;
    }
    std::memset(&buffer, 0, sizeof buffer);
    buffer.head = *static_cast<zolt_nuv_process_data*>(record);
    return &buffer.head;
}

// Whether the callback that a director's Python object has is its own rather than the proxy class's, which
// calls the base's, which does nothing: 1 if its own, 0 if the base class's, -1 with the error set when the
// lookup failed. Used where the proxy's callback cannot take every event's arguments; the lookup may run
// Python code, in which the interpreter may end the thread.
inline int OverridesCallback(PyObject* self, swig_type_info* type)
{
    SwigPyClientData* data = static_cast<SwigPyClientData*>(type->clientdata);
    if (!data || !data->klass) {
        return 1;
    }
    EndedUnlessReturned lookup;
    PyObject* found = PyObject_GetAttrString(self, "callback");
    PyObject* function = found ? PyObject_GetAttrString(found, "__func__") : nullptr;
    if (found && !function) {
        PyErr_Clear();  // not a method: set on the object
    }
    PyObject* base = function ? PyObject_GetAttrString(data->klass, "callback") : nullptr;
    int const overrides = !found ? -1 : !function ? 1 : !base ? -1 : function != base;
    Py_XDECREF(base);
    Py_XDECREF(function);
    Py_XDECREF(found);
    lookup.Returned();
    return overrides;
}

// A new Python object that owns a copy of the typed record that `data` addresses, or null with the error set.
template <class Record>
PyObject* OwnedRecordCopy(zolt_nuv_process_data* data, swig_type_info* type)
{
    Record* copy = new (std::nothrow) Record(*reinterpret_cast<Record*>(data));
    if (!copy) {
        return PyErr_NoMemory();
    }
    // Made without ownership, which is handed over once the object exists: a failure to make its proxy
    // (its class registered anew as something else) releases an owning wrapper and the copy with it.
    PyObject* object = SWIG_NewPointerObj(copy, type, 0);
    SwigPyObject* wrapper = object ? SWIG_Python_GetSwigThis(object) : nullptr;
    if (!wrapper) {
        Py_XDECREF(object);
        delete copy;
        return object ? PyErr_Format(PyExc_TypeError, "no object of the record's class could be made") : nullptr;
    }
    SwigPyObject_SetOwn(wrapper, SWIG_POINTER_OWN, Swig_Capsule_global);
    return object;
}

}  // namespace zolt_nuv_wrapper
%}

%init %{
  zolt_nuv_wrapper::CloseEventsBeforeFinalisation();
%}

// The constructors take a controller in its shared form.
%include "controller_sharing.i"

// The Python object of a director's constructor.
%typemap(check, noblock=1) PyObject *self (zolt_nuv_wrapper::ArmedWhenBuilt armed) {
  armed.Set($1 != Py_None);
}

%define ZOLT_NUV_CALLBACK_CLASS(Class)
%feature("director") zolt::nuv::Class;
// The base call keeps the interpreter lock: an override reached through it runs Python code. An override
// that raised left its own error pending, which is what the call raises.
%nothreadallow zolt::nuv::Class::callback;
%exception zolt::nuv::Class::callback {
  try {
    $action
  } catch (Swig::DirectorException &) {
    SWIG_fail;
  } catch (...) {
    zolt_nuv_wrapper::TranslateCurrentException();  // a forced unwind passes through it untouched
    SWIG_fail;
  }
}
%typemap(check, noblock=1) zolt::nuv::Class *self {
  if (!zolt_nuv_wrapper::KeepsPythonObject(zolt_nuv_taken$argnum.Taken(), "$symname", "$type", $1)) {
    SWIG_fail;
  }
}
// The destructor disarms the object before anything else, also when its end waits for calls inside it.
%{
template <>
struct zolt_nuv_wrapper::BeforeEnd<zolt::nuv::Class> {
    static void Run(void* object) { DisarmCallback(static_cast<zolt::nuv::Class*>(object)); }
};
%}
%typemap(ret, noblock=1) zolt::nuv::Class * {
  if (resultobj) {
    zolt_nuv_wrapper::ArmCallback(result);
  }
}
%enddef

ZOLT_NUV_CALLBACK_CLASS(FinishedCallback)
ZOLT_NUV_CALLBACK_CLASS(ProcessDataCallback)
ZOLT_NUV_CALLBACK_CLASS(ProcessingCallback)
ZOLT_NUV_CALLBACK_CLASS(ComponentExposureFinishedCallback)
ZOLT_NUV_CALLBACK_CLASS(ComponentGainFinishedCallback)
ZOLT_NUV_CALLBACK_CLASS(ComponentAnalogGainFinishedCallback)
ZOLT_NUV_CALLBACK_CLASS(ComponentDigitalGainFinishedCallback)
ZOLT_NUV_CALLBACK_CLASS(ComponentCombinedGainFinishedCallback)
ZOLT_NUV_CALLBACK_CLASS(ComponentHostGainFinishedCallback)

// A record given from Python: only a bare record converts (None is a null record), and the call gets a
// zero-padded copy of it.
%typemap(in, noblock=1) zolt_nuv_process_data *data (void *argp = 0, int res = 0, zolt_nuv_wrapper::ProcessRecordBuffer buffer) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = zolt_nuv_wrapper::PaddedRecord(buffer, argp);
}

// The processing event: no Python call for a null record, nor for an object whose callback is the base's,
// which does nothing (the proxy's callback takes only a bare record); a new Python-owned copy of the typed
// record that controller_type names; no argument for any other type.
%typemap(directorin, noblock=1) zolt_nuv_process_data *data {
  if (!$1) {
    return;
  }
  switch (swig_get_self() ? zolt_nuv_wrapper::OverridesCallback(swig_get_self(), $descriptor(zolt::nuv::ProcessingCallback *)) : 1) {
  case 0:
    return;
  case -1:
    Swig::DirectorMethodException::raise("Error detected when calling 'ProcessingCallback.callback'");
  default:
    break;
  }
  switch ($1->controller_type) {
  case ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS:
    $input = zolt_nuv_wrapper::OwnedRecordCopy<zolt_nuv_process_data_brightness>($1, $descriptor(zolt_nuv_process_data_brightness *));
    break;
  case ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE:
    $input = zolt_nuv_wrapper::OwnedRecordCopy<zolt_nuv_process_data_whitebalance>($1, $descriptor(zolt_nuv_process_data_whitebalance *));
    break;
  case ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS:
    $input = zolt_nuv_wrapper::OwnedRecordCopy<zolt_nuv_process_data_focus>($1, $descriptor(zolt_nuv_process_data_focus *));
    break;
  default:
    break;
  }
  if (!$input && PyErr_Occurred()) {
    Swig::DirectorMethodException::raise("Error detected when calling 'ProcessingCallback.callback'");
  }
}

%include "zolt/nuv/Callbacks.h"
