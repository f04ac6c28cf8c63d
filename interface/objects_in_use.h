// The ends of wrapped objects. Every release of a native object that Python held goes through here: a deletion, the
// release of an object moved from, a list made for a call, a controller's share. A call keeps its object from
// ending until it returns, whatever Python code the conversion of a later argument runs and whatever another
// thread does meanwhile: an end asked for while calls are inside the object is left to the last of them. An end
// runs without the interpreter lock, as any native work, and the ends of controllers that it lets go are put off
// the one way of zolt/nuv/PutOffEnds.h.
//
// A director method's delivery into Python is a call inside its object too (DirectorObject), from before any of its
// Python code runs to after the last of it.
//
// The calls inside objects are a table guarded by the interpreter lock: one entry per call, made and removed by
// that call's thread. The table is the type table's, shared by every module on it (ShareObjectTables), so that an
// object of a sibling module that a call of this one is inside ends as the module's own objects do. Fork: the
// child keeps only the forking thread's entries (concern kObjectsInUse of zolt/nuv/Fork.h); an end left to another
// thread's call is not made there, and its object stays. Exit: a thread ended inside a call leaves its entry, and
// its object stays. An override calling back in makes entries of its own, on its own thread. Sub-interpreters: the
// modules run in the main one only, where the type table's runtime module is.
#pragma once

#include <Python.h>

#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "lock_release.h"
#include "zolt/nuv/Fork.h"
#include "zolt/nuv/PutOffEnds.h"

namespace zolt_nuv_wrapper {

class ObjectUse;

// What tells the calling thread's entries from other threads', the same in every module that shares the tables. A
// forked child's thread is the forking one.
inline void const* ThisThread()
{
    return reinterpret_cast<void const*>(pthread_self());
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

// Raised whenever what an entry means changes; with the entries' sizes, it tells whether two modules' tables agree.
constexpr std::size_t kObjectTablesVersion = 1;

struct ObjectTables {
    std::size_t layout;  // first in every version of the frame: kObjectTablesLayout
    Table<ObjectInUse> objectsInUse;
    Table<PendingEnd> pendingEnds;
};
constexpr std::size_t kObjectTablesLayout = kObjectTablesVersion << 16 | sizeof(ObjectInUse) << 8 | sizeof(PendingEnd);
inline ObjectTables ownTables = {kObjectTablesLayout, {nullptr, 0, 0}, {nullptr, 0, 0}};
// The tables in use: this module's own, or those of the first module made on the type table.
inline ObjectTables* tables = &ownTables;

/**
 * Shares the tables with every module on the type table, at the module's start-up (with the interpreter lock held,
 * before any call): the first module with this frame made on it hangs its own on the type table's capsule (as its
 * context, which the runtime leaves unused), and every later one uses those, so that tables are shared exactly as far
 * as the type table, and with it the objects, is. Sibling modules built with this frame end their objects through
 * DeleteWhenUnused too: a call of this module that is inside one of their objects (an image given to Process) puts
 * its end off as it puts off the end of the module's own objects, and the reverse. A module whose entries differ
 * (another version of the frame) keeps tables of its own. False with the error set when the capsule is none.
 */
inline bool ShareObjectTables(PyObject* typeTable)
{
    void* const context = PyCapsule_GetContext(typeTable);
    if (!context) {
        return !PyErr_Occurred() && PyCapsule_SetContext(typeTable, &ownTables) == 0;
    }
    if (static_cast<ObjectTables*>(context)->layout == kObjectTablesLayout) {
        tables = static_cast<ObjectTables*>(context);
    }
    return true;
}

// Whether a call is inside object, or inside an object whose holdings object took over.
inline bool InUse(void const* object)
{
    for (std::size_t i = 0; i < tables->objectsInUse.size; ++i) {
        if (tables->objectsInUse.entries[i].object == object || tables->objectsInUse.entries[i].heir == object) {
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
    for (std::size_t i = 0; i < tables->pendingEnds.size; ++i) {
        if (tables->pendingEnds.entries[i].object == object && tables->pendingEnds.entries[i].end == end) {
            ++tables->pendingEnds.entries[i].count;
            return true;
        }
    }
    tables->pendingEnds.Add(PendingEnd{object, end, 1});
    return true;
}

/**
 * A move handed what object held over to heir (with the interpreter lock held): the calls still inside object,
 * or inside an object whose holdings object had taken over, use them, so heir ends only once they have left.
 */
inline void HandOver(void const* object, void* heir)
{
    for (std::size_t i = 0; i < tables->objectsInUse.size; ++i) {
        ObjectInUse& entry = tables->objectsInUse.entries[i];
        if (entry.object == object || entry.heir == object) {
            entry.heir = heir;
        }
    }
}

// The ends asked for object, taken out of the table (at most `room` of them; the rest stay); how many.
inline std::size_t TakePendingEnds(void const* object, PendingEnd* taken, std::size_t room)
{
    std::size_t count = 0;
    for (std::size_t i = tables->pendingEnds.size; i-- > 0 && count < room;) {
        if (tables->pendingEnds.entries[i].object == object) {
            taken[count++] = tables->pendingEnds.entries[i];
            tables->pendingEnds.RemoveAt(i);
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
    for (std::size_t i = 0; i < tables->objectsInUse.size; ++i) {
        if (tables->objectsInUse.entries[i].disowned && tables->objectsInUse.entries[i].object == object) {
            return &tables->objectsInUse.entries[i];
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
// that a destructor emptied meanwhile, none: the end it asked of the move is not made, and the object stays). Each module
// that shares the table runs it; the first run leaves nothing for the others to do.
inline void ForgetObjectsOfOtherThreads()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tables->objectsInUse.size; ++i) {
        ObjectInUse const& entry = tables->objectsInUse.entries[i];
        if (entry.thread == ThisThread()) {
            tables->objectsInUse.entries[kept++] = entry;
        } else if (entry.disowned) {
            GiveBackOwnership(entry.disowned, entry.object);
        }
    }
    tables->objectsInUse.size = kept;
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
        if (!tables->objectsInUse.Add(ObjectInUse{this, ThisThread(), entered, nullptr, disowned, false})) {
            PyErr_NoMemory();
            return false;
        }
        inside = true;
        return true;
    }

    // Whether an end of the object was asked while this call, a move, had it on its way (EndWithMove).
    bool EndAsked() const
    {
        for (std::size_t i = 0; i < tables->objectsInUse.size; ++i) {
            if (tables->objectsInUse.entries[i].use == this) {
                return tables->objectsInUse.entries[i].endAsked;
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
        for (std::size_t i = tables->objectsInUse.size; i-- > 0;) {
            if (tables->objectsInUse.entries[i].use == this) {
                ObjectInUse const left = tables->objectsInUse.entries[i];
                tables->objectsInUse.RemoveAt(i);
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

// The object that a director method is inside, as Python holds it: SWIG derives each director class from its class
// first, so the director starts where that class's part does. The method enters it (ObjectUse) before any Python code
// of its own runs (the lookup of the Python method, the conversion of its arguments) and leaves it after the last, so
// that an end asked meanwhile, by that Python code or by another thread, waits until the method is done with the
// object; with no room to note the entry, the method raises MemoryError (tools/patch_wrapper.py writes the entry).
template <class Director>
void* DirectorObject(Director const* director)
{
    return const_cast<void*>(static_cast<void const*>(director));  // a key of the table, never written through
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
