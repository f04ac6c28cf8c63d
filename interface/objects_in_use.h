// The ends of wrapped objects. Every release of a native object that Python held goes through here: a deletion, the
// release of an object moved from, a list made for a call, a controller's share. A call keeps its object from
// ending until it returns, whatever Python code the conversion of a later argument runs and whatever another
// thread does meanwhile: an end asked for while calls are inside the object is left to the last of them. An end
// runs without the interpreter lock, as any native work, and the ends of controllers that it lets go are put off
// the one way of zolt/nuv/PutOffEnds.h.
//
// The calls inside objects are a table guarded by the interpreter lock: one entry per call, made and removed by
// that call's thread. Fork: the child keeps only the forking thread's entries (concern kObjectsInUse of
// zolt/nuv/Fork.h); an end left to another thread's call is not made there, and its object stays. Exit: a thread
// ended inside a call leaves its entry, and its object stays. An override calling back in makes entries of its
// own, on its own thread.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "lock_release.h"
#include "zolt/nuv/Fork.h"
#include "zolt/nuv/PutOffEnds.h"

namespace zolt_nuv_wrapper {

class ObjectUse;

// What tells the calling thread's entries from other threads'.
inline void const* ThisThread()
{
    static thread_local char tag;
    return &tag;
}

/**
 * A call inside a native object. A move hands what the object holds over to an heir, which the call then uses
 * too: the heir's end waits for the call as well.
 */
struct ObjectInUse {
    ObjectUse const* use;
    void const* thread;
    void* object;
    void* heir;
    SwigPyObject* disowned;  // the wrapper whose ownership a move took, until the move is done
    bool endAsked;           // a move's: its object's end was asked meanwhile, which the move's end makes
};

// An end asked for an object while calls were inside it, as often as it was asked (each owner of a counted
// object asks for its own release), for the last call out to make.
struct PendingEnd {
    void* object;
    void (*end)(void*);
    std::size_t count;
};

// Nearly always none or a few entries, so a plain array. Constant-initialised, and its storage never freed, so that
// a call still ending while the process exits finds it.
template <class Entry>
struct Table {
    Entry* entries;
    std::size_t size;
    std::size_t capacity;

    // False when there is no room to be had.
    bool Add(Entry const& entry)
    {
        if (size == capacity && !Grow()) {
            return false;
        }
        entries[size++] = entry;
        return true;
    }

    void RemoveAt(std::size_t i) { entries[i] = entries[--size]; }

    [[gnu::noinline]] bool Grow()
    {
        std::size_t const grown = capacity ? 2 * capacity : 16;
        void* room = std::realloc(entries, grown * sizeof(Entry));
        if (!room) {
            return false;
        }
        entries = static_cast<Entry*>(room);
        capacity = grown;
        return true;
    }
};
inline Table<ObjectInUse> objectsInUse = {nullptr, 0, 0};
inline Table<PendingEnd> pendingEnds = {nullptr, 0, 0};

// Whether a call is inside object, or inside an object whose holdings object took over.
inline bool InUse(void const* object)
{
    for (std::size_t i = 0; i < objectsInUse.size; ++i) {
        if (objectsInUse.entries[i].object == object || objectsInUse.entries[i].heir == object) {
            return true;
        }
    }
    return false;
}

/**
 * Lets objects go with the interpreter lock held: `release` runs now, and the ends of controllers that it lets
 * go, which wait for their events, are made once it has returned, without the interpreter lock.
 */
template <class Release>
void LetGo(Release const& release)
{
    zolt::nuv::detail::PutOffEnds::Enter();
    release();
    if (!zolt::nuv::detail::PutOffEnds::Pending()) {
        zolt::nuv::detail::PutOffEnds::Leave();
        return;
    }
    ReleasedLock released;
    zolt::nuv::detail::PutOffEnds::Leave();
    released.End();
}

// Runs end(object) without the interpreter lock, as any native work.
inline void EndReleased(void* object, void (*end)(void*))
{
    ReleasedLock released;
    end(object);
    released.End();
}

/**
 * Asks for the end of object (with the interpreter lock held): false when no call is inside it, and the caller
 * ends it now; otherwise the last call inside it runs end(object) when it leaves, without the interpreter lock,
 * once for each time it was asked. An end that there is no memory to note is not made: the object stays.
 */
inline bool DeleteWhenUnused(void* object, void (*end)(void*))
{
    if (!InUse(object)) {
        return false;
    }
    for (std::size_t i = 0; i < pendingEnds.size; ++i) {
        if (pendingEnds.entries[i].object == object && pendingEnds.entries[i].end == end) {
            ++pendingEnds.entries[i].count;
            return true;
        }
    }
    pendingEnds.Add(PendingEnd{object, end, 1});
    return true;
}

/**
 * A move handed what object held over to heir (with the interpreter lock held): the calls still inside object,
 * or inside an object whose holdings object had taken over, use them, so heir ends only once they have left.
 */
inline void HandOver(void const* object, void* heir)
{
    for (std::size_t i = 0; i < objectsInUse.size; ++i) {
        ObjectInUse& entry = objectsInUse.entries[i];
        if (entry.object == object || entry.heir == object) {
            entry.heir = heir;
        }
    }
}

// The ends asked for object, taken out of the table (at most `room` of them; the rest stay); how many.
inline std::size_t TakePendingEnds(void const* object, PendingEnd* taken, std::size_t room)
{
    std::size_t count = 0;
    for (std::size_t i = pendingEnds.size; i-- > 0 && count < room;) {
        if (pendingEnds.entries[i].object == object) {
            taken[count++] = pendingEnds.entries[i];
            pendingEnds.RemoveAt(i);
        }
    }
    return count;
}

template <class T>
void Delete(void* object)
{
    delete static_cast<T*>(object);
}

// Gives a wrapper back the ownership of object that a move took from it, unless it has since been emptied or owns it
// again.
inline void GiveBackOwnership(SwigPyObject* wrapper, void const* object)
{
    if (wrapper->ptr == object && !wrapper->own) {
        SwigPyObject_SetOwn(wrapper, SWIG_POINTER_OWN, Swig_Capsule_global);
    }
}

// The entry of the move of object on its way, if any: a call that took its wrapper's ownership for a move.
inline ObjectInUse* MoveOf(void const* object)
{
    for (std::size_t i = 0; i < objectsInUse.size; ++i) {
        if (objectsInUse.entries[i].disowned && objectsInUse.entries[i].object == object) {
            return &objectsInUse.entries[i];
        }
    }
    return nullptr;
}

inline bool MoveOnItsWay(void const* object)
{
    return MoveOf(object) != nullptr;
}

/**
 * An end of object asked with the interpreter lock held (an explicit destructor that emptied its wrapper): false
 * when no move has it on its way. Otherwise the object is the move's until it is done, and no other path ends it
 * meanwhile: the move's end ends it, after handing what it held over to the heir or, where the move did not take
 * place, in place of giving the ownership back.
 */
inline bool EndWithMove(void const* object)
{
    ObjectInUse* const move = MoveOf(object);
    if (!move) {
        return false;
    }
    move->endAsked = true;
    return true;
}

/**
 * The object that a call moves from: Python's ownership is taken from its wrapper when it is converted (Take), so
 * that no other move takes it meanwhile, and the wrapper is kept, so that no Python code run later (a 'this' that
 * finds another object) changes which one the move deals with. Once the call is done (Done, with the interpreter
 * lock held, while the call is still in use of it): after a move that did not take place, the ownership is given
 * back; after one that did, what the object held went to heir, which the calls still inside it use too, and the
 * object is taken from its wrapper and ends once they have left. What the move does depends on its own record that
 * it has the object on its way, never on what its wrapper holds now: an explicit destructor empties the wrapper
 * meanwhile and leaves the end to the move (EndWithMove), which then ends the object whether it took place or not.
 * In a forked child, a move of another thread's is not there: the ownership it took is given back
 * (ForgetObjectsOfOtherThreads), and an end asked meanwhile is not made there.
 */
class MovedFrom {
public:
    MovedFrom() noexcept {}
    MovedFrom(MovedFrom const&) = delete;
    MovedFrom& operator=(MovedFrom const&) = delete;
    ~MovedFrom()
    {
        if (!zolt::nuv::detail::IsThreadEnding()) {
            SWIG_Py_XDECREF(reinterpret_cast<PyObject*>(wrapper));
        }
    }

    int Take(PyObject* taken, void** pointer, swig_type_info* type, int* owned)
    {
        SwigPyObject* const found = SWIG_Python_GetSwigThis(taken);
        if (!found && taken != Py_None) {
            return SWIG_ERROR;
        }
        int const res = SWIG_ConvertPtrAndOwn(found ? reinterpret_cast<PyObject*>(found) : taken, pointer, type, 0, owned);
        if (!SWIG_IsOK(res) || !(*owned & SWIG_POINTER_OWN)) {
            return res;
        }
        // A move of it on its way (whose ownership Python code gave back meanwhile) has it: this one finds it not owned.
        if (MoveOnItsWay(*pointer)) {
            *owned &= ~SWIG_POINTER_OWN;
            return res;
        }
        // The link of the wrapper's chain that holds the object.
        for (SwigPyObject* link = found; link; link = reinterpret_cast<SwigPyObject*>(link->next)) {
            if (link->ptr == *pointer && link->own) {
                SwigPyObject_SetOwn(link, 0, Swig_Capsule_global);
                wrapper = link;
                SWIG_Py_INCREF(reinterpret_cast<PyObject*>(wrapper));
                object = *pointer;
                break;
            }
        }
        return res;
    }

    // The wrapper whose ownership the move took, if any.
    SwigPyObject* Disowned() const { return wrapper; }

    // `use`: the call's use of the object, entered with the wrapper Disowned() names and not yet left.
    template <class T>
    void Done(T* heir, ObjectUse const& use);

private:
    SwigPyObject* wrapper = nullptr;
    void* object = nullptr;
};

// Deletes a list made for a call, with the interpreter lock held; the controllers it lets go end without it.
template <class T>
void Discard(T* object)
{
    LetGo([object] { delete object; });
}

// The fork handler of the table: in a child process, the calls of the other threads are not there, and never
// leave their objects; a move among them never took place there, and gives back the ownership it took (to a wrapper
// that a destructor emptied meanwhile, none: the end it asked of the move is not made, and the object stays).
inline void ForgetObjectsOfOtherThreads()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objectsInUse.size; ++i) {
        ObjectInUse const& entry = objectsInUse.entries[i];
        if (entry.thread == ThisThread()) {
            objectsInUse.entries[kept++] = entry;
        } else if (entry.disowned) {
            GiveBackOwnership(entry.disowned, entry.object);
        }
    }
    objectsInUse.size = kept;
}

inline bool const objectsInUseForkHandled =
    zolt::nuv::detail::Fork::Handle(zolt::nuv::detail::kObjectsInUse, {nullptr, nullptr, &ForgetObjectsOfOtherThreads});

// One call's use of its object, from the object's conversion to the call's return.
class ObjectUse {
public:
    ObjectUse() = default;
    ObjectUse(ObjectUse const&) = delete;
    ObjectUse& operator=(ObjectUse const&) = delete;

    // Enters the call into object (with the interpreter lock held); false with MemoryError set when there
    // is no room to note it. `disowned`: the wrapper whose ownership of it a move took (MovedFrom).
    bool Enter(void* entered, SwigPyObject* disowned = nullptr)
    {
        if (!entered) {
            return true;
        }
        if (!objectsInUse.Add(ObjectInUse{this, ThisThread(), entered, nullptr, disowned, false})) {
            PyErr_NoMemory();
            return false;
        }
        inside = true;
        return true;
    }

    // Whether an end of the object was asked while this call, a move, had it on its way (EndWithMove).
    bool EndAsked() const
    {
        for (std::size_t i = 0; i < objectsInUse.size; ++i) {
            if (objectsInUse.entries[i].use == this) {
                return objectsInUse.entries[i].endAsked;
            }
        }
        return false;
    }

    // The call returns with the interpreter lock held and removes its own entry; the last call out of an object
    // whose end was asked for makes it.
    ~ObjectUse() noexcept(false)
    {
        if (!inside || zolt::nuv::detail::IsThreadEnding()) {
            return;
        }
        for (std::size_t i = objectsInUse.size; i-- > 0;) {
            if (objectsInUse.entries[i].use == this) {
                ObjectInUse const left = objectsInUse.entries[i];
                objectsInUse.RemoveAt(i);
                // All taken before any runs: another thread may leave while an end runs.
                constexpr std::size_t kRoom = 4;
                PendingEnd ends[2 * kRoom];
                std::size_t count = InUse(left.object) ? 0 : TakePendingEnds(left.object, ends, kRoom);
                if (left.heir && !InUse(left.heir)) {
                    count += TakePendingEnds(left.heir, ends + count, kRoom);
                }
                for (std::size_t taken = 0; taken < count; ++taken) {
                    for (std::size_t time = 0; time < ends[taken].count; ++time) {
                        EndReleased(ends[taken].object, ends[taken].end);
                    }
                }
                return;
            }
        }
    }

private:
    bool inside = false;
};

template <class T>
void MovedFrom::Done(T* heir, ObjectUse const& use)
{
    if (!object) {
        return;
    }
    bool const endAsked = use.EndAsked();
    if (!heir && !endAsked) {
        GiveBackOwnership(wrapper, object);
        return;
    }
    // The object is the move's to end, even if Python code (thisown, acquire) claimed it meanwhile.
    if (heir) {
        HandOver(object, heir);
    }
    if (wrapper->ptr == object) {
        SwigPyObject_SetOwn(wrapper, 0, Swig_Capsule_global);
        wrapper->ptr = nullptr;
    }
    if (!DeleteWhenUnused(object, &Delete<T>)) {
        EndReleased(object, &Delete<T>);
    }
}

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
