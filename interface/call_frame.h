// What every flat function's call does around its native work: the release of the interpreter lock, and
// the use of its object, which keeps the object from being deleted while the call is inside it.
// Included into the wrapper's runtime, after the wrapper runtime's own lock macros, which it replaces.
#pragma once

#include <Python.h>

#include <atomic>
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

// Set once any thread was unwound so, so that a call's normal return need not look up its thread's flag.
inline std::atomic<bool> anyTakingLockBack{false};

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
                    anyTakingLockBack.store(true, std::memory_order_relaxed);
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

// A call inside a native object, and the object's deletion, when one was asked for meanwhile.
struct ObjectInUse {
    void const* object;
    void (*deleteObject)(void*);
};

// The calls inside objects, one entry each, guarded by the interpreter lock: nearly always none or a few,
// so a plain array, whose latest entry is the latest call's. Constant-initialised, and its storage never
// freed, so that a call still ending while the process exits finds it.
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

// Asks every call inside object to leave its deletion to the last of them; false when there is none.
inline bool MarkObjectInUse(void const* object, void (*deleteObject)(void*))
{
    bool marked = false;
    for (std::size_t i = 0; i < objectsInUse.size; ++i) {
        if (objectsInUse.entries[i].object == object) {
            objectsInUse.entries[i].deleteObject = deleteObject;
            marked = true;
        }
    }
    return marked;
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
    return MarkObjectInUse(object, deleteObject);
}

// A call leaving an object whose deletion was asked for: the last call out performs it, with the lock
// released as for any native work; a call still inside, perhaps one entered since, inherits it.
[[gnu::noinline]] inline void LeaveObjectToDelete(void* object, void (*deleteObject)(void*))
{
    if (MarkObjectInUse(object, deleteObject)) {
        return;
    }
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
        if (objectsInUse.size == objectsInUse.capacity && !GrowObjectsInUse()) {
            PyErr_NoMemory();
            return false;
        }
        objectsInUse.entries[objectsInUse.size++] = ObjectInUse{entered, nullptr};
        object = entered;
        return true;
    }

    // The call returns with the lock held, and leaves an entry of its object, the latest: which one does
    // not matter, since the deletion asked for is handed on to the entries still there.
    ~ObjectUse() noexcept(false)
    {
        if (!object || (anyTakingLockBack.load(std::memory_order_relaxed) && TakingLockBack())) {
            return;
        }
        for (std::size_t i = objectsInUse.size; i-- > 0;) {
            if (objectsInUse.entries[i].object == object) {
                void (*deleteObject)(void*) = objectsInUse.entries[i].deleteObject;
                objectsInUse.entries[i] = objectsInUse.entries[--objectsInUse.size];
                if (deleteObject) {
                    LeaveObjectToDelete(object, deleteObject);
                }
                return;
            }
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
