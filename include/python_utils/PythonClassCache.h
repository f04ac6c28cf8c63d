// Process-wide cache of Python classes looked up by module and class name, and the two lookups of
// the exception classes that the wrapper raises.
#pragma once

#include <Python.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace python_utils {
namespace detail {

/**
 * Imports a module once and reads each class from it once; entries are only ever added.
 *
 * The mutex guards the maps only: it is never held while the interpreter imports a module or reads
 * an attribute, since either may run Python code that fails again and comes back here.
 * Every call is made with the interpreter lock held, and nothing under the mutex lets that lock go. So no
 * other thread holds it when a thread that holds the interpreter lock forks, or when the interpreter ends
 * a thread at exit; the module runs in the main interpreter only, and the references are held until the
 * process ends.
 */
class PythonClassCache {
public:
    struct ModuleCache {
        PyObject* module = nullptr;
        std::unordered_map<std::string, PyObject*> classes;
        // The cache owns the references and releases them itself, only while the interpreter lives.
        ~ModuleCache() = default;
    };

    static PythonClassCache& Instance()
    {
        static PythonClassCache instance;
        return instance;
    }

    /// A new reference to attribute className of module moduleName, or NULL with the Python error set. The caller
    /// holds the interpreter lock, so the interpreter lives: while it is finalised, Py_IsInitialized() is false, and
    /// an import fails with its error.
    PyObject* GetPythonClassFromModule(char const* moduleName, char const* className)
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto moduleEntry = modules.find(moduleName);
        if (moduleEntry == modules.end()) {
            lock.unlock();
            PyObject* imported = PyImport_ImportModule(moduleName);
            if (!imported) {
                return nullptr;
            }
            lock.lock();
            auto inserted = modules.emplace(moduleName, ModuleCache{});
            moduleEntry = inserted.first;
            if (inserted.second) {
                moduleEntry->second.module = imported;
            } else {
                // Another thread imported it meanwhile; its entry stands.
                Py_DECREF(imported);
            }
        }
        auto classEntry = moduleEntry->second.classes.find(className);
        if (classEntry != moduleEntry->second.classes.end()) {
            PyObject* cached = classEntry->second;
            Py_INCREF(cached);
            return cached;
        }
        PyObject* module = moduleEntry->second.module;
        lock.unlock();
        PyObject* found = PyObject_GetAttrString(module, className);
        if (!found) {
            return nullptr;
        }
        lock.lock();
        auto inserted = modules[moduleName].classes.emplace(className, found);
        if (inserted.second) {
            Py_INCREF(found);  // one reference for the cache, one for the caller
        }
        return found;
    }

    ~PythonClassCache()
    {
        // At process exit the interpreter may be gone already: then the references die with it.
        if (!Py_IsInitialized()) {
            return;
        }
        for (auto& module : modules) {
            for (auto& cls : module.second.classes) {
                Py_XDECREF(cls.second);
            }
            Py_XDECREF(module.second.module);
        }
    }

private:
    PythonClassCache() = default;
    PythonClassCache(PythonClassCache const&) = delete;
    PythonClassCache& operator=(PythonClassCache const&) = delete;

    std::unordered_map<std::string, ModuleCache> modules;
    std::mutex mutex;
};

}  // namespace detail

/// A new reference to the class name of qor_zolt_common.exceptions, or NULL with the Python error set.
inline PyObject* GetCommonExceptionPythonClass(char const* name)
{
    return detail::PythonClassCache::Instance().GetPythonClassFromModule("qor_zolt_common.exceptions", name);
}

}  // namespace python_utils

/// A new reference to the class name of qor_zolt_nuv.exceptions, or NULL with the Python error set.
inline PyObject* GetYelbExceptionPythonClass(char const* name)
{
    return python_utils::detail::PythonClassCache::Instance().GetPythonClassFromModule("qor_zolt_nuv.exceptions",
                                                                                      name);
}
