// What every flat function's call does around its native work: the release of the interpreter lock, and
// the use of its object, which keeps the object from being deleted while the call is inside it.
// Included into the wrapper's runtime, after the wrapper runtime's own lock macros, which it replaces.
#pragma once

#include <Python.h>

#include <cstddef>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace zolt_nuv_wrapper {

// Set while this thread takes the interpreter lock back. At interpreter exit the interpreter ends a daemon
// thread right there, by unwinding it; the flag then stays set, and nothing that unwinds touches Python or
// the state that the lock guards.
inline bool& TakingLockBack()
{
    static thread_local bool taking = false;
    return taking;
}

/**
 * The interpreter lock released around a call's native work. An exception of the native work is kept and
 * thrown again once the lock is back, so that the lock is never taken back by a destructor during
 * unwinding: a thread ended there could not unwind, and no handler runs without the lock.
 */
class ReleasedLock {
public:
    ReleasedLock() : state(PyEval_SaveThread()) {}
    ReleasedLock(ReleasedLock const&) = delete;
    ReleasedLock& operator=(ReleasedLock const&) = delete;

    void Keep(std::exception_ptr caught) { failure = std::move(caught); }

    // Takes the lock back, then throws what the native work threw.
    void End()
    {
        TakingLockBack() = true;
        PyEval_RestoreThread(state);
        TakingLockBack() = false;
        if (failure) {
            std::rethrow_exception(std::exchange(failure, nullptr));
        }
    }

private:
    PyThreadState* state;
    std::exception_ptr failure;
};

// A native object that calls are inside, and its deletion, when one was asked for meanwhile.
struct ObjectInUse {
    void const* object;
    std::size_t calls;
    void (*deleteObject)(void*);
};

// The objects that calls are inside, guarded by the interpreter lock. Never freed, so that a call still
// ending while the process exits finds it.
inline std::vector<ObjectInUse>& ObjectsInUse()
{
    static std::vector<ObjectInUse>* objects = [] {
        auto* made = new std::vector<ObjectInUse>();
        made->reserve(16);
        return made;
    }();
    return *objects;
}

template <class T>
void Delete(void* object)
{
    delete static_cast<T*>(object);
}

/**
 * Asks for the deletion of object (with the interpreter lock held). Returns false when no call is inside
 * it, and the caller deletes it now; otherwise the last call inside it deletes it when it returns.
 */
inline bool DeleteWhenUnused(void* object, void (*deleteObject)(void*))
{
    for (ObjectInUse& entry : ObjectsInUse()) {
        if (entry.object == object) {
            entry.deleteObject = deleteObject;
            return true;
        }
    }
    return false;
}

// One call's use of its object, from the object's conversion to the call's return.
class ObjectUse {
public:
    ObjectUse() = default;
    ObjectUse(ObjectUse const&) = delete;
    ObjectUse& operator=(ObjectUse const&) = delete;

    // Enters the call into object (with the interpreter lock held); false with MemoryError set when there
    // is no room to note it.
    bool Enter(void* entered)
    {
        if (!entered) {
            return true;
        }
        std::vector<ObjectInUse>& objects = ObjectsInUse();
        for (ObjectInUse& entry : objects) {
            if (entry.object == entered) {
                ++entry.calls;
                object = entered;
                return true;
            }
        }
        try {
            objects.push_back(ObjectInUse{entered, 1, nullptr});
        } catch (std::bad_alloc const&) {
            PyErr_NoMemory();
            return false;
        }
        object = entered;
        return true;
    }

    // The call returns with the lock held; the last call out performs a deletion asked for meanwhile, with
    // the lock released as for any native work.
    ~ObjectUse() noexcept(false)
    {
        if (!object || TakingLockBack()) {
            return;
        }
        std::vector<ObjectInUse>& objects = ObjectsInUse();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].object != object) {
                continue;
            }
            if (--objects[i].calls != 0) {
                return;
            }
            void (*deleteObject)(void*) = objects[i].deleteObject;
            objects[i] = objects.back();
            objects.pop_back();
            if (deleteObject) {
                ReleasedLock released;
                deleteObject(object);
                released.End();
            }
            return;
        }
    }

private:
    void* object = nullptr;
};

// Set in a conversion's ownership result when the object converted is a view, whose storage is found
// anew before the native work.
constexpr int kResolvedView = 0x100;

}  // namespace zolt_nuv_wrapper

// A caught exception that the C++ runtime cannot hand on as an exception_ptr is a foreign one: the forced
// unwind that ends a thread. It passes untouched; every other exception is kept for the end of the release.
#undef SWIG_PYTHON_THREAD_BEGIN_ALLOW
#define SWIG_PYTHON_THREAD_BEGIN_ALLOW \
    zolt_nuv_wrapper::ReleasedLock _swig_thread_allow;  \
    try {
#undef SWIG_PYTHON_THREAD_END_ALLOW
#define SWIG_PYTHON_THREAD_END_ALLOW                                  \
    }                                                                 \
    catch (...) {                                                     \
        std::exception_ptr _swig_thread_failure = std::current_exception(); \
        if (!_swig_thread_failure) {                                  \
            throw;                                                    \
        }                                                             \
        _swig_thread_allow.Keep(std::move(_swig_thread_failure));     \
    }                                                                 \
    _swig_thread_allow.End()
