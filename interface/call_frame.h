// What every flat function's call does around its native work: the release of the interpreter lock, and
// the use of its object, which keeps the object from being deleted while the call is inside it.
// Included into the wrapper's runtime, after the wrapper runtime's own lock macros, which it replaces.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <utility>

namespace zolt_nuv_wrapper {

// Set when this thread is unwound while it takes the interpreter lock back: at interpreter exit the
// interpreter ends a daemon thread right there, by unwinding it. Nothing that unwinds after that touches
// Python or the state that the lock guards.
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

    // Takes the lock back, then throws what the native work threw. The thread's flag is set only by an
    // unwinding out of the lock's taking, so that the normal path does not look the flag up.
    void End()
    {
        struct UnwoundMark {
            bool taken = false;
            ~UnwoundMark()
            {
                if (!taken) {
                    TakingLockBack() = true;
                }
            }
        } mark;
        PyEval_RestoreThread(state);
        mark.taken = true;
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

// The objects that calls are inside, guarded by the interpreter lock: nearly always none or a few, so a
// plain array searched from its end, where the latest call's object is. Constant-initialised, and its
// storage never freed, so that a call still ending while the process exits finds it.
struct ObjectsInUseTable {
    ObjectInUse* entries;
    std::size_t size;
    std::size_t capacity;
};
inline ObjectsInUseTable objectsInUse = {nullptr, 0, 0};

// Room for one more entry; false when there is none to be had.
[[gnu::noinline]] inline bool GrowObjectsInUse()
{
    std::size_t const capacity = objectsInUse.capacity ? 2 * objectsInUse.capacity : 16;
    void* grown = std::realloc(objectsInUse.entries, capacity * sizeof(ObjectInUse));
    if (!grown) {
        return false;
    }
    objectsInUse.entries = static_cast<ObjectInUse*>(grown);
    objectsInUse.capacity = capacity;
    return true;
}

// The entry of object, or null.
inline ObjectInUse* FindObjectInUse(void const* object)
{
    for (std::size_t i = objectsInUse.size; i-- > 0;) {
        if (objectsInUse.entries[i].object == object) {
            return &objectsInUse.entries[i];
        }
    }
    return nullptr;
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
    if (ObjectInUse* entry = FindObjectInUse(object)) {
        entry->deleteObject = deleteObject;
        return true;
    }
    return false;
}

// The deletion that the last call out of object performs, with the lock released as for any native work.
[[gnu::noinline]] inline void DeleteLeftObject(void* object, void (*deleteObject)(void*))
{
    ReleasedLock released;
    deleteObject(object);
    released.End();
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
        if (ObjectInUse* entry = FindObjectInUse(entered)) {
            ++entry->calls;
        } else {
            if (objectsInUse.size == objectsInUse.capacity && !GrowObjectsInUse()) {
                PyErr_NoMemory();
                return false;
            }
            objectsInUse.entries[objectsInUse.size++] = ObjectInUse{entered, 1, nullptr};
        }
        object = entered;
        return true;
    }

    // The call returns with the lock held; the last call out performs a deletion asked for meanwhile.
    ~ObjectUse() noexcept(false)
    {
        if (!object || TakingLockBack()) {
            return;
        }
        ObjectInUse* entry = FindObjectInUse(object);
        if (!entry || --entry->calls != 0) {
            return;
        }
        void (*deleteObject)(void*) = entry->deleteObject;
        *entry = objectsInUse.entries[--objectsInUse.size];
        if (deleteObject) {
            DeleteLeftObject(object, deleteObject);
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
