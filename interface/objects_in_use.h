// The calls inside native objects: a call keeps its object from being deleted until it returns, whatever
// Python code the conversion of a later argument runs and whatever another thread does meanwhile; a
// deletion asked for while calls are inside the object is left to the last of them.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "lock_release.h"

namespace zolt_nuv_wrapper {

// A call inside a native object, and the object's deletion, when one was asked for meanwhile.
struct ObjectInUse {
    void const* object;
    void (*deleteObject)(void*);
    void const* thread;
};

// What tells the calling thread's entries from other threads'.
inline void const* ThisThread()
{
    static thread_local char tag;
    return &tag;
}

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

// In a child process made by fork: the calls of other threads are not there, and never leave their objects.
// A deletion that one of them was left is not made: the object stays, as it would in a call that never
// returns.
inline void ForgetObjectsOfOtherThreads()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objectsInUse.size; ++i) {
        if (objectsInUse.entries[i].thread == ThisThread()) {
            objectsInUse.entries[kept++] = objectsInUse.entries[i];
        }
    }
    objectsInUse.size = kept;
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

// Deletes object with the interpreter lock released, as any native work runs.
template <class T>
void DeleteReleased(T* object)
{
    ReleasedLock released;
    delete object;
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
        objectsInUse.entries[objectsInUse.size++] = ObjectInUse{entered, nullptr, ThisThread()};
        object = entered;
        return true;
    }

    // The call returns with the lock held, and leaves an entry of its object, the latest: which one does
    // not matter, since the deletion asked for is handed on to the entries still there.
    ~ObjectUse() noexcept(false)
    {
        if (!object || IsThreadEnding()) {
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

// The object whose storage holds what the latest view conversion on this thread found (a list, or a
// record): a call on the view is a call inside it, which keeps it from being deleted meanwhile.
inline thread_local void* viewHolder = nullptr;

inline void* TakeViewHolder()
{
    return std::exchange(viewHolder, nullptr);
}

}  // namespace zolt_nuv_wrapper
