// The callback classes: an object bound to a controller receives the controller's events of one kind in
// its virtual callback, under the interpreter lock, on whatever thread the library reports them.
//
// Constructing an object registers it with the controller; destroying it removes the registration of its
// kind from the controller, if the controller still lives. One registration per kind (and brightness
// component) and controller: a second object of the same kind replaces the first one's registration, and
// destroying the first one later still removes the registration of its kind, whichever object made it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "zolt/nuv/Controller.h"
#include "zolt/nuv/ExitGate.h"

namespace zolt {
namespace nuv {

#ifndef SWIG
namespace detail {

// Whether events may reach an object's callback, decided at each event, under the interpreter lock, by Receives:
// the one answer to "is this callback object alive". An object is armed at the end of its construction, or by its
// owner once the owner has built the whole object (a derived part may have to be built before events can reach
// it), and the module disarms the objects it made, under the interpreter lock, before their destruction begins.
// An object whose callback is Python code (a director) also has a Python object, which its gate watches through a
// weak reference: from the moment that object begins to die, no event reaches it. The interpreter clears every
// weak reference to an object before anything runs in its death (weak-reference callbacks, finalizers, the __del__
// of other objects, in a deallocation as in a collection of garbage), and a weak reference finds nothing in an
// object whose count of references is 0; so what the gate asks is the object's own state, whatever runs during
// its death, on whatever thread, in whatever order. The object's own __del__ runs while it still lives. An event
// that finds the object dead reaches no callback of a derived class (for the base classes that is the same: their
// callback does nothing).
//
// The watch is set and dropped by the wrapper, which made it, and read, all under the interpreter lock. Fork: the
// child keeps each object's state, which no other thread was changing (the interpreter lock was the forking
// thread's). Exit: an event that comes once the exit gate is closed is dropped before it asks. Sub-interpreters:
// the module runs in the main one only. An override calling back in: it reads the state, and its object's death
// waits for no one.
class EventGate {
public:
    void Arm() noexcept { armed.store(true, std::memory_order_release); }
    void Disarm() noexcept { armed.store(false, std::memory_order_release); }

    // With the interpreter lock held: watches the object's Python object through `reference`, weak or (for an
    // object that cannot be referenced weakly, which then lives as long as the watch) strong; hands back the
    // reference watched before, if any.
    PyObject* Watch(PyObject* reference, bool weak) noexcept
    {
        watchedWeakly = weak;
        return std::exchange(watch, reference);
    }
    // With the interpreter lock held: ends the watch, handing its reference back.
    PyObject* Unwatch() noexcept { return std::exchange(watch, nullptr); }

    // With the interpreter lock held: whether an event may reach the object now. For an object that has a Python
    // object, `held` (unless null) gets a new reference to it, which keeps it from beginning to die while the event
    // is delivered, and which the deliverer lets go. False with the error set where the weak reference could not be
    // asked (at the interpreter's limit of recursion, say).
    bool Receives(PyObject** held) const
    {
        if (!armed.load(std::memory_order_acquire)) {
            return false;
        }
        if (!watch) {
            return true;
        }
        PyObject* object = watch;
        if (watchedWeakly) {
            // Calling the weak reference gives a new reference to the object, or None once it has begun to die.
            object = PyObject_CallNoArgs(watch);
            if (!object) {
                return false;
            }
            if (object == Py_None) {
                Py_DECREF(object);
                return false;
            }
        } else {
            Py_INCREF(object);
        }
        if (held) {
            *held = object;
        } else {
            Py_DECREF(object);
        }
        return true;
    }

private:
    std::atomic<bool> armed{false};
    // Guarded by the interpreter lock. The module's destructor function drops the watch; a gate whose object went
    // another way never lets it go (it could not without the interpreter lock): a weak reference without a
    // callback, it is only memory.
    PyObject* watch = nullptr;
    bool watchedWeakly = false;
};

// Reports an error raised on the way of an event: the library cannot take it, and the thread must not
// keep it pending. Called with the interpreter lock held.
inline void ReportUnraisable(char const* where, char const* what)
{
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_RuntimeError, what ? what : "Unknown exception caught!");
    }
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* context = PyUnicode_FromString(where);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    PyErr_WriteUnraisable(context);
    Py_XDECREF(context);
}

// One event: takes the interpreter lock and, while the object receives events (EventGate::Receives), runs the
// call, holding the object's Python object meanwhile. An event that arrives while the interpreter closes or is
// finalised (ExitGate.h), or after it has ended, is dropped.
template <class Call>
void DeliverEvent(EventGate const& gate, char const* where, Call const& call)
{
    ExitGate::Pass const pass(false);
    if (!pass.Open() || !Py_IsInitialized()) {
        return;
    }
    GIL_Locker locker;
    PyObject* held = nullptr;
    if (!locker.active || ExitGate::IsClosed()) {
        return;
    }
    if (!gate.Receives(&held)) {
        if (PyErr_Occurred()) {
            EndedUnlessReturned reporting;
            ReportUnraisable(where, nullptr);
            reporting.Returned();
        }
        return;
    }
    // Python code runs in the call and in the report of its error: a thread that is ended in either is
    // marked, so that the locker leaves the interpreter alone. The report runs outside the handler, where a
    // thread ended inside it can unwind.
    char what[256] = "";
    bool failed = false;
    try {
        call();
    }
    catch (std::exception const& caught) {
        failed = true;
        std::strncat(what, caught.what(), sizeof what - 1);
    }
    catch (...) {
        if (IsForcedUnwind()) {
            MarkThreadEnding();
            throw;
        }
        failed = true;
    }
    if (failed) {
        EndedUnlessReturned reporting;
        ReportUnraisable(where, what[0] ? what : nullptr);
        reporting.Returned();
    }
    // The last reference, where the override let the others go: the object dies here, on this thread, as it would
    // at the end of its override (nothing of the object is used after this).
    if (held) {
        EndedUnlessReturned releasing;
        Py_DECREF(held);
        releasing.Returned();
    }
}

// Set by an owner that arms the object it is about to construct on this thread itself, once it has built
// the whole object (a derived part may have to be built before events can reach it); taken by the
// constructor. Any other object is armed by its own construction.
inline bool& ArmedByOwner()
{
    static thread_local bool owner = false;
    return owner;
}

// Resets a controller's slot of one kind; what it held is destroyed outside the slot lock.
struct CallbackSlots {
    static void ResetFinished(Controller& controller) { controller.ResetSlot(kFinishedEvent, controller.finishedCallbackSlot); }
    static void ResetDataProcessing(Controller& controller)
    {
        controller.ResetSlot(kProcessingDataEvent, controller.dataProcessingCallbackSlot);
    }
    static void ResetProcessing(Controller& controller) { controller.ResetSlot(kProcessingEvent, controller.processingCallbackSlot); }
    static void ResetComponent(Controller& controller, zolt_nuv_controller_brightness_component component)
    {
        controller.ResetSlot(Controller::ComponentKind(component),
                             controller.componentCallbackSlots[static_cast<std::size_t>(component) - 1]);
    }
};

}  // namespace detail
#endif

/**
 * Receives the controller's finished event: callback() is called when its regulation has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class FinishedCallback {
public:
    FinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~FinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the controller's processing-data events: callback(first, second), two ints.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ProcessDataCallback {
public:
    ProcessDataCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ProcessDataCallback();
    virtual void callback(int first, int second)
    {
        (void)first;
        (void)second;
    }
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the controller's processing events: callback(record) with a copy of what a frame measured,
 * a zolt_nuv_process_data_brightness, _whitebalance or _focus by the controller's type; callback()
 * without a record for another type.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ProcessingCallback {
public:
    ProcessingCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ProcessingCallback();
    virtual void callback(zolt_nuv_process_data* data) { (void)data; }
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the finished event of the exposure brightness component: callback() is called when it has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ComponentExposureFinishedCallback {
public:
    ComponentExposureFinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ComponentExposureFinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the finished event of the gain brightness component: callback() is called when it has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ComponentGainFinishedCallback {
public:
    ComponentGainFinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ComponentGainFinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the finished event of the analog gain brightness component: callback() is called when it has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ComponentAnalogGainFinishedCallback {
public:
    ComponentAnalogGainFinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ComponentAnalogGainFinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the finished event of the digital gain brightness component: callback() is called when it has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ComponentDigitalGainFinishedCallback {
public:
    ComponentDigitalGainFinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ComponentDigitalGainFinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the finished event of the combined gain brightness component: callback() is called when it has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ComponentCombinedGainFinishedCallback {
public:
    ComponentCombinedGainFinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ComponentCombinedGainFinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

/**
 * Receives the finished event of the host gain brightness component: callback() is called when it has settled.
 *
 * Subclass it and override callback; the object receives events while it lives, on whatever thread the
 * library reports them, with the interpreter lock held. A controller holds one registration per kind
 * (and brightness component): a second object of the same kind on the same controller replaces the first
 * one's registration, and destroying the first one later still removes the registration of its kind, the
 * second one's included. A registration that the library refuses raises the mapped exception and leaves
 * no registration of that kind; a status of 9 (value adjusted) or an unknown status counts as success. An
 * exception raised by callback on an event goes to sys.unraisablehook.
 */
class ComponentHostGainFinishedCallback {
public:
    ComponentHostGainFinishedCallback(std::shared_ptr<Controller> const& controller);
    virtual ~ComponentHostGainFinishedCallback();
    virtual void callback() {}
#ifndef SWIG
    std::shared_ptr<detail::EventGate> const& Gate() const noexcept { return gate; }

private:
    std::weak_ptr<Controller> weakController;
    std::shared_ptr<detail::EventGate> gate = std::make_shared<detail::EventGate>();
#endif
};

#ifndef SWIG
// The constructor registers a function that holds the object's address and a share of its gate, and
// delivers each event to the object's callback while the gate lets it (EventGate::Receives); only once the
// registration has succeeded is the controller kept, weakly, and the object armed (unless its owner arms it).
// The destructor disarms the object and resets the controller's slot of the class's kind, whatever registration it holds (a reset
// refused, since it would wait for its own thread, leaves the registration to a later change). The object's own
// registration may then still be on its way out of the library on another thread (taken from the slot by a
// replacing object), or stay in the library, and receive events after the object is gone: they find the gate,
// which outlives the object, disarmed.
// So an object that a C++ program makes receives events from the end of this class's constructor to the
// start of its destructor, with the interpreter lock held: the callback of a C++ subclass may run before
// the subclass's own constructor and after its destructor, and must not use what those make and free.
#define ZOLT_NUV_DEFINE_CALLBACK_CLASS(Class, Register, Reset, Parameters, Arguments)                     \
    inline Class::Class(std::shared_ptr<Controller> const& controller)                                    \
    {                                                                                                      \
        bool const armedByOwner = std::exchange(detail::ArmedByOwner(), false);                            \
        controller->Register([this, gate = gate] Parameters {                                              \
            detail::DeliverEvent(*gate, #Class ".callback", [&] { callback Arguments; });                  \
        });                                                                                                \
        weakController = controller;                                                                       \
        if (!armedByOwner) {                                                                               \
            gate->Arm();                                                                                   \
        }                                                                                                  \
    }                                                                                                      \
    inline Class::~Class()                                                                                 \
    {                                                                                                      \
        gate->Disarm();                                                                                    \
        if (std::shared_ptr<Controller> const controller = weakController.lock()) {                        \
            detail::CallbackSlots::Reset;                                                                  \
        }                                                                                                  \
    }

#define ZOLT_NUV_NO_PARAMETERS ()
#define ZOLT_NUV_NO_ARGUMENTS ()

ZOLT_NUV_DEFINE_CALLBACK_CLASS(FinishedCallback, RegisterFinishedCallback, ResetFinished(*controller),
                               ZOLT_NUV_NO_PARAMETERS, ZOLT_NUV_NO_ARGUMENTS)
ZOLT_NUV_DEFINE_CALLBACK_CLASS(ProcessDataCallback, RegisterDataProcessingCallback, ResetDataProcessing(*controller),
                               (int first, int second), (first, second))
ZOLT_NUV_DEFINE_CALLBACK_CLASS(ProcessingCallback, RegisterProcessingCallback, ResetProcessing(*controller),
                               (zolt_nuv_process_data * data), (data))

#undef ZOLT_NUV_DEFINE_CALLBACK_CLASS
#undef ZOLT_NUV_NO_PARAMETERS
#undef ZOLT_NUV_NO_ARGUMENTS

// The component classes register for the finished event of their fixed component.
#define ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(Class, Component)                                          \
    inline Class::Class(std::shared_ptr<Controller> const& controller)                                      \
    {                                                                                                        \
        bool const armedByOwner = std::exchange(detail::ArmedByOwner(), false);                              \
        controller->RegisterComponentCallback(Component, [this, gate = gate]() {                             \
            detail::DeliverEvent(*gate, #Class ".callback", [&] { callback(); });                            \
        });                                                                                                  \
        weakController = controller;                                                                         \
        if (!armedByOwner) {                                                                                 \
            gate->Arm();                                                                                     \
        }                                                                                                    \
    }                                                                                                        \
    inline Class::~Class()                                                                                   \
    {                                                                                                        \
        gate->Disarm();                                                                                      \
        if (std::shared_ptr<Controller> const controller = weakController.lock()) {                          \
            detail::CallbackSlots::ResetComponent(*controller, Component);                                   \
        }                                                                                                    \
    }

ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(ComponentExposureFinishedCallback, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE)
ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(ComponentGainFinishedCallback, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN)
ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(ComponentAnalogGainFinishedCallback, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_ANALOG_GAIN)
ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(ComponentDigitalGainFinishedCallback, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_DIGITAL_GAIN)
ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(ComponentCombinedGainFinishedCallback, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_COMBINED_GAIN)
ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS(ComponentHostGainFinishedCallback, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_HOST_GAIN)

#undef ZOLT_NUV_DEFINE_COMPONENT_CALLBACK_CLASS
#endif

}  // namespace nuv
}  // namespace zolt
