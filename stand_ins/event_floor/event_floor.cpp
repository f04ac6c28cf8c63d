// Test-only module for the events benchmark: the floor of one event from a thread that Python never made.
// Each of its native threads takes the interpreter lock with PyGILState_Ensure, calls the object's method
// "callback" and releases the lock, as often as it is told, with nothing in between.
#include <Python.h>

#include <thread>
#include <vector>

namespace {

void callRepeatedly(PyObject* receiver, PyObject* name, long long count)
{
    for (long long i = 0; i < count; ++i) {
        PyGILState_STATE state = PyGILState_Ensure();
        PyObject* result = PyObject_CallMethodObjArgs(receiver, name, nullptr);
        if (result) {
            Py_DECREF(result);
        } else {
            PyErr_WriteUnraisable(receiver);
        }
        PyGILState_Release(state);
    }
}

// deliver(receiver, count, threads): count calls of receiver.callback(), spread over `threads` native threads.
PyObject* deliver(PyObject* /*module*/, PyObject* args)
{
    PyObject* receiver = nullptr;
    long long count = 0;
    int threads = 1;
    if (!PyArg_ParseTuple(args, "OLi", &receiver, &count, &threads)) {
        return nullptr;
    }
    if (count < 0 || threads < 1 || threads > 64) {
        PyErr_SetString(PyExc_ValueError, "count must be 0 or more and threads 1 to 64");
        return nullptr;
    }
    PyObject* name = PyUnicode_InternFromString("callback");
    if (!name) {
        return nullptr;
    }
    Py_BEGIN_ALLOW_THREADS
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back(callRepeatedly, receiver, name, count / threads + (t < count % threads ? 1 : 0));
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    Py_END_ALLOW_THREADS
    Py_DECREF(name);
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"deliver", deliver, METH_VARARGS, "deliver(receiver, count, threads): the floor of count events on native threads."},
    {nullptr, nullptr, 0, nullptr},
};

// Size 0: every import calls the init function, which refuses a sub-interpreter as the module does.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_event_floor", nullptr, 0, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__event_floor(void)
{
    if (PyInterpreterState_GetID(PyInterpreterState_Get()) != 0) {
        PyErr_SetString(PyExc_ImportError, "_event_floor can be imported only in the main interpreter, not in a sub-interpreter");
        return nullptr;
    }
    return PyModule_Create(&definition);
}
