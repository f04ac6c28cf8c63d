// Test-only module: callback objects that a C++ program makes on the class layer, without the Python
// module, receive their controller's events from the library.
#include <Python.h>

#include <exception>

#include "zolt/nuv/Callbacks.h"
#include "zolt_sim_hooks.h"

namespace {

struct CountingFinished : zolt::nuv::FinishedCallback {
    using FinishedCallback::FinishedCallback;
    void callback() override { ++calls; }
    int calls = 0;
};

struct CountingData : zolt::nuv::ProcessDataCallback {
    using ProcessDataCallback::ProcessDataCallback;
    void callback(int first, int second) override
    {
        ++calls;
        sum += first + second;
    }
    int calls = 0;
    long long sum = 0;
};

// events(count): a new brightness controller with a finished and a processing-data callback object, count
// events of each kind fired by the library on the calling thread; returns (finished calls, processing-data
// calls, sum of the processing-data values).
PyObject* events(PyObject* /*module*/, PyObject* argument)
{
    int const count = PyLong_AsLong(argument);
    if (count == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    try {
        std::shared_ptr<zolt::nuv::Controller> const controller =
            zolt::nuv::Controller::Create(ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS);
        CountingFinished finished(controller);
        CountingData data(controller);
        Py_BEGIN_ALLOW_THREADS
        zolt_sim_fire(0, count, 0, 0, -1, 0);
        zolt_sim_fire(1, count, 0, 0, -1, 0);
        Py_END_ALLOW_THREADS
        return Py_BuildValue("(iiL)", finished.calls, data.calls, data.sum);
    }
    catch (std::exception const& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return nullptr;
    }
}

PyMethodDef methods[] = {
    {"events", events, METH_O, "events(count): calls that count events make on callback objects made in C++."},
    {nullptr, nullptr, 0, nullptr},
};

// Size 0: every import calls the init function, which refuses a sub-interpreter as the module does.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_class_layer_probe", nullptr, 0, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__class_layer_probe(void)
{
    if (PyInterpreterState_GetID(PyInterpreterState_Get()) != 0) {
        PyErr_SetString(PyExc_ImportError, "_class_layer_probe can be imported only in the main interpreter, not in a sub-interpreter");
        return nullptr;
    }
    return PyModule_Create(&definition);
}
