// What every flat function's call does around its native work: the release of the interpreter lock, and
// the use of its object, which keeps the object from being deleted while the call is inside it.
// Included into the wrapper's runtime, after the wrapper runtime's own lock macros, which it replaces.
#pragma once

#include <Python.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace zolt_nuv_wrapper {

// Set when this thread is being ended by unwinding: at interpreter exit the interpreter ends a daemon thread
// that takes the interpreter lock (back) that way, in a call of ours or in the Python code that a call of
// ours runs. Nothing that unwinds after that touches Python or the state that the lock guards.
inline bool& ThreadEnding()
{
    static thread_local bool ending = false;
    return ending;
}

// Set once any thread was ended so, so that the normal paths need not look up their thread's flag.
inline std::atomic<bool> anyThreadEnding{false};

inline bool IsThreadEnding()
{
    return anyThreadEnding.load(std::memory_order_relaxed) && ThreadEnding();
}

inline void MarkThreadEnding()
{
    ThreadEnding() = true;
    anyThreadEnding.store(true, std::memory_order_relaxed);
}

/**
 * Around a call into the interpreter, out of which nothing but the ending of the thread unwinds: marks the
 * thread when the call does not return. A destructor rather than a handler, since a handler cannot take the
 * ending of the thread while the thread is inside another one.
 */
class EndedUnlessReturned {
public:
    EndedUnlessReturned() = default;
    EndedUnlessReturned(EndedUnlessReturned const&) = delete;
    EndedUnlessReturned& operator=(EndedUnlessReturned const&) = delete;
    ~EndedUnlessReturned()
    {
        if (!returned) {
            MarkThreadEnding();
        }
    }
    void Returned() { returned = true; }

private:
    bool returned = false;
};

/**
 * The Python method that a director calls: a thread ended inside it is marked before the director's own
 * references unwind.
 */
template <class... Arguments>
PyObject* CallOverride(PyObject* self, PyObject* name, Arguments... arguments)
{
    EndedUnlessReturned call;
    PyObject* const result = PyObject_CallMethodObjArgs(self, name, arguments...);
    call.Returned();
    return result;
}

/**
 * The interpreter lock held for a block of the wrapper runtime (in place of the runtime's own guard): taken
 * whether or not the thread holds it, and left alone by a thread that is being ended.
 */
class HeldLock {
public:
    HeldLock() : taken(!IsThreadEnding())
    {
        if (taken) {
            EndedUnlessReturned ensure;
            state = PyGILState_Ensure();
            ensure.Returned();
        }
    }
    HeldLock(HeldLock const&) = delete;
    HeldLock& operator=(HeldLock const&) = delete;
    ~HeldLock() { end(); }

    void end()
    {
        if (taken && !IsThreadEnding()) {
            PyGILState_Release(state);
        }
        taken = false;
    }

private:
    bool taken;
    PyGILState_STATE state = PyGILState_UNLOCKED;
};

/**
 * References that a C++ destructor releases (the runtime's reference holders and a disowned director's
 * Python object). Such a release can free an object whose destructor lets the interpreter lock go and
 * takes it back, inside a destructor that cannot unwind: were the interpreter to end the thread there, the
 * process would abort. So at exit the interpreter is closed to them before it is finalised: the closing
 * waits for the releases running, and a later release on any other thread keeps its reference, for the
 * end of the process to take.
 */
struct ReleasesAtExit {
    static inline std::atomic<bool> closed{false};
    static inline std::atomic<int> running{0};
    static inline thread_local int runningHere = 0;
    static inline thread_local bool closing = false;
};

// In a child process made by fork: only the forking thread's releases are running there.
inline void CountReleasesOfForkingThread()
{
    ReleasesAtExit::running.store(ReleasesAtExit::runningHere);
}

// Called on the thread that finalises the interpreter, without the interpreter lock.
inline void CloseReleases(std::chrono::steady_clock::time_point deadline)
{
    ReleasesAtExit::closing = true;
    ReleasesAtExit::closed.store(true);
    while (ReleasesAtExit::running.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline void ReleaseReference(PyObject* object)
{
    if (!object || IsThreadEnding()) {
        return;
    }
    struct Running {
        Running()
        {
            ++ReleasesAtExit::runningHere;
            ReleasesAtExit::running.fetch_add(1);
        }
        ~Running()
        {
            ReleasesAtExit::running.fetch_sub(1);
            --ReleasesAtExit::runningHere;
        }
    } const running;
    if (ReleasesAtExit::closed.load() && !ReleasesAtExit::closing) {
        return;
    }
    HeldLock const held;
    EndedUnlessReturned release;  // ended in the Python code of a destructor that the release runs
    Py_DecRef(object);
    release.Returned();
}

/**
 * An iterator's next() steps past the value it has made: when the step fails (the list shrank meanwhile), the
 * value is released, unless the thread is being ended.
 */
template <class Iterator>
void StepPast(Iterator& iterator, PyObject* value)
{
    struct Step {
        PyObject* value;
        bool taken = false;
        ~Step()
        {
            if (!taken && !IsThreadEnding()) {
                Py_XDECREF(value);
            }
        }
    } step{value};
    iterator.incr();
    step.taken = true;
}

/**
 * The locks of the lists: a list's native work runs with the interpreter lock released, so two threads
 * working on one list take turns on a lock of their own. A fixed table of locks, one chosen by the
 * list's address, for each list class: the locks of lists whose elements free nothing of Python's
 * (which is every list but the controller list) are also taken briefly with the interpreter lock held,
 * since no holder of theirs ever waits for it.
 */
constexpr std::size_t kListLocks = 64;

template <class List>
struct ListLockTable {
    static inline std::mutex locks[kListLocks];
};

template <class List>
std::mutex& LockOf(List const* list)
{
    auto const address = reinterpret_cast<std::uintptr_t>(list);
    return ListLockTable<List>::locks[(address >> 4 ^ address >> 12) % kListLocks];
}

template <class List>
std::size_t SizeOf(void const* list)
{
    return static_cast<List const*>(list)->size();
}

// What the latest view resolution on this thread found: an element of a list, or a field of one; no lock
// when it found none.
struct ResolvedView {
    std::mutex* lock;
    void const* list;
    std::size_t index;
    std::size_t offset;
    std::size_t (*size)(void const* list);
    void (*locate)(void const* list, void* pointer, std::size_t index, std::size_t offset);
};
inline thread_local ResolvedView resolvedView = {};

template <class List>
void NoteResolvedView(List const* list, std::size_t index)
{
    resolvedView = ResolvedView{&LockOf(list), list, index, 0, &SizeOf<List>, [](void const* found, void* pointer, std::size_t at, std::size_t offset) {
                                    List const& noted = *static_cast<List const*>(found);
                                    void* located = reinterpret_cast<char*>(const_cast<typename List::value_type*>(noted.data() + at)) + offset;
                                    std::memcpy(pointer, &located, sizeof located);
                                }};
}

inline ResolvedView TakeResolvedView()
{
    return std::exchange(resolvedView, ResolvedView{});
}

/**
 * The lists a call works on, whose locks its native work holds: the object itself, when it is a list, or
 * the list of the element it is a view of. Positions and elements given to the native work are located
 * once the locks are held, and refused with IndexError when another thread removed them meanwhile (as is
 * a list that must hold an element and was emptied). Once the native work is done, while the lock is
 * still held, the first list's storage is noted, so that what the call returns is located in the list as
 * it was then.
 */
class ListLocks {
public:
    ListLocks() noexcept {}
    ListLocks(ListLocks const&) = delete;
    ListLocks& operator=(ListLocks const&) = delete;

    template <class List>
    void Note(List const* list, bool elementNeeded = false, bool elementsMayGo = true)
    {
        if (!list) {
            return;
        }
        Add(&LockOf(list));
        if (!list_) {
            if (elementsMayGo) {
                Keep(list);
            }
            list_ = list;
            elementNeeded_ = elementNeeded;
            measure_ = [](void const* measured) {
                List const& noted = *static_cast<List const*>(measured);
                return Extent{noted.data(), noted.size()};
            };
        }
    }

    // A list that the call deletes: its lock is held while it goes, and its elements are let go after.
    template <class List>
    void NoteDeletion(List const* list)
    {
        if (list) {
            Add(&LockOf(list));
            Keep(list);
        }
    }

    void Add(std::mutex* lock)
    {
        if (lock && lock != locks_[0] && lock != locks_[1]) {
            locks_[locks_[0] ? 1 : 0] = lock;
        }
    }

    /**
     * A position in the first list, given to its native work by index: checked against the list's length
     * (IndexError when another thread shrank the list meanwhile) and made into the native position once
     * the list's lock is held. The position must stay alive until the call returns.
     */
    template <class List>
    void NotePosition(typename List::iterator* position, std::size_t index, bool elementNeeded)
    {
        AddPlace(Place{position, list_, index, 0, elementNeeded, &SizeOf<List>, [](void const* list, void* located, std::size_t at, std::size_t) {
                           List& noted = *static_cast<List*>(const_cast<void*>(list));
                           *static_cast<typename List::iterator*>(located) = noted.begin() + static_cast<std::ptrdiff_t>(at);
                       }});
    }

    // The element (or a field of it) that a view stands for, given to the native work by its list and index.
    void NoteView(void* pointer, ResolvedView const& view)
    {
        if (view.lock) {
            Add(view.lock);
            AddPlace(Place{pointer, view.list, view.index, view.offset, true, view.size, view.locate});
        }
    }

    // With the interpreter lock released: both in one order, whoever takes them.
    void Lock()
    {
        if (locks_[1] && std::less<std::mutex*>()(locks_[1], locks_[0])) {
            std::swap(locks_[0], locks_[1]);
        }
        for (std::mutex* lock : locks_) {
            if (lock) {
                lock->lock();
            }
        }
        held_ = true;
        if (keep_) {
            try {
                kept_ = keep_(keptList_);
            }
            catch (std::bad_alloc const&) {
                // Without room for the copy the elements go under the lock, as they would without it.
            }
        }
    }

    // Inside the native work's exception handling, first thing.
    void Check()
    {
        if (list_ && elementNeeded_ && measure_(list_).size == 0) {
            throw std::out_of_range("the list was emptied by another thread");
        }
        for (Place& place : places_) {
            if (place.pointer) {
                std::size_t const size = place.size(place.list);
                if (place.index > size || (place.elementNeeded && place.index == size)) {
                    throw std::out_of_range("the list was shrunk by another thread");
                }
                place.locate(place.list, place.pointer, place.index, place.offset);
            }
        }
    }

    void Unlock()
    {
        if (!held_) {
            return;
        }
        if (list_) {
            extent_ = measure_(list_);
        }
        for (std::size_t i = 2; i-- > 0;) {
            if (locks_[i]) {
                locks_[i]->unlock();
            }
        }
        held_ = false;
        kept_.reset();
    }

    // The index of the element at position in the first list, as the native work left it.
    template <class Element>
    std::size_t IndexOf(Element const* position) const
    {
        return static_cast<std::size_t>(position - static_cast<Element const*>(extent_.first));
    }

private:
    struct Extent {
        void const* first;
        std::size_t size;
    };
    struct Place {
        void* pointer;
        void const* list;
        std::size_t index;
        std::size_t offset;
        bool elementNeeded;
        std::size_t (*size)(void const* list);
        void (*locate)(void const* list, void* pointer, std::size_t index, std::size_t offset);
    };

    /**
     * Elements that free something of Python's when they go (a controller's last share waits for its events,
     * which take the interpreter lock and may read this very list) are not let go while the list's lock is
     * held: the call keeps a copy of the list from the taking of its lock until it is given back, so that
     * whatever the work removes goes only then.
     */
    template <class List>
    void Keep(List const* list)
    {
        if (!std::is_trivially_destructible<typename List::value_type>::value) {
            keptList_ = list;
            keep_ = [](void const* kept) -> std::shared_ptr<void const> {
                return std::make_shared<List const>(*static_cast<List const*>(kept));
            };
        }
    }

    void AddPlace(Place const& place)
    {
        for (Place& free : places_) {
            if (!free.pointer) {
                free = place;
                return;
            }
        }
    }

    std::mutex* locks_[2] = {nullptr, nullptr};
    Place places_[2] = {};
    void const* list_ = nullptr;
    Extent (*measure_)(void const*) = nullptr;
    Extent extent_ = {nullptr, 0};
    bool elementNeeded_ = false;
    bool held_ = false;
    void const* keptList_ = nullptr;
    std::shared_ptr<void const> (*keep_)(void const*) = nullptr;
    std::shared_ptr<void const> kept_;
};

/**
 * The interpreter lock released around a call's native work. An exception of the native work is kept and
 * thrown again once the lock is back, so that the lock is never taken back by a destructor during
 * unwinding: a thread ended there could not unwind, and no handler runs without the lock. A block that
 * is left without an exception before its end (SWIG writes jumps to the function's failure exit into
 * some blocks) takes the lock back in the destructor, as SWIG's own guard does: the release macros
 * below arm that inside the block, and every exception leaving the block disarms it in its handler, so
 * that the forced unwind that ends a thread passes untouched.
 */
class ReleasedLock {
public:
    ReleasedLock() : state(PyEval_SaveThread()) {}
    explicit ReleasedLock(std::nullptr_t) : ReleasedLock() {}
    // The lists' locks are taken once the interpreter lock is released, and given back before it is taken.
    explicit ReleasedLock(ListLocks& taken) : state(PyEval_SaveThread()), lists(&taken) { taken.Lock(); }
    ReleasedLock(ReleasedLock const&) = delete;
    ReleasedLock& operator=(ReleasedLock const&) = delete;
    // Not noexcept: the lock's taking may unwind the thread at exit, as in End().
    ~ReleasedLock() noexcept(false)
    {
        if (takeBackOnExit) {
            End();
        }
    }

    void TakeBackOnExit(bool take) { takeBackOnExit = take; }

    void Keep(std::exception_ptr caught) { failure = std::move(caught); }

    // Takes the lock back, then throws what the native work threw. The thread's flag is set only by an
    // unwinding out of the lock's taking, so that the normal path does not look the flag up.
    void End()
    {
        takeBackOnExit = false;
        EndedUnlessReturned taking;
        if (lists) {
            lists->Unlock();
        }
        PyEval_RestoreThread(state);
        taking.Returned();
        if (failure) {
            std::rethrow_exception(std::exchange(failure, nullptr));
        }
    }

private:
    PyThreadState* state;
    ListLocks* lists = nullptr;
    std::exception_ptr failure;
    bool takeBackOnExit = false;
};

/**
 * A list's lock taken with the interpreter lock held; find gives the list, anew each time, since it can be
 * deleted while the interpreter lock is released. A list whose elements free nothing of Python's has locks
 * whose holders never wait for the interpreter lock, so its lock is waited for; any other list's lock is
 * only tried, and waited for with the interpreter lock released.
 */
template <class List, class Find>
std::unique_lock<std::mutex> HoldList(Find const& find, List*& list)
{
    for (;;) {
        list = &find();
        std::mutex& lock = LockOf(static_cast<List const*>(list));
        if (std::is_trivially_destructible<typename List::value_type>::value) {
            return std::unique_lock<std::mutex>(lock);
        }
        if (lock.try_lock()) {
            return std::unique_lock<std::mutex>(lock, std::adopt_lock);
        }
        ReleasedLock released;
        {
            std::lock_guard<std::mutex> waited(lock);
        }
        released.End();
    }
}

/**
 * A copy of the element at index of list, which the call's object keeps alive, for a call that returned
 * it by reference: the list may have changed since the call's native work, which located the element by
 * index. False with IndexError set when the list no longer has it.
 */
template <class List>
bool CopyElement(List& list, std::size_t index, typename List::value_type& copy, char const* function)
{
    List* found = nullptr;
    std::unique_lock<std::mutex> held = HoldList<List>([&]() -> List& { return list; }, found);
    if (index >= list.size()) {
        held.unlock();
        PyErr_Format(PyExc_IndexError, "in method '%s': the list was shrunk by another thread", function);
        return false;
    }
    copy = list[index];
    return true;
}

inline void CheckLists(std::nullptr_t) {}
inline void CheckLists(ListLocks& lists) { lists.Check(); }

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

}  // namespace zolt_nuv_wrapper

// A caught exception that the C++ runtime cannot hand on as an exception_ptr is a foreign one: the forced
// unwind that ends a thread. It passes untouched; every other exception is kept for the end of the release.
// The lists a call works on are those its object's conversion noted in zolt_nuv_list_locks1; a function
// without an object finds none here.
static constexpr std::nullptr_t zolt_nuv_list_locks1 = nullptr;
#undef SWIG_PYTHON_THREAD_BEGIN_BLOCK
#define SWIG_PYTHON_THREAD_BEGIN_BLOCK zolt_nuv_wrapper::HeldLock _swig_thread_block
#undef SWIG_PYTHON_THREAD_END_BLOCK
#define SWIG_PYTHON_THREAD_END_BLOCK _swig_thread_block.end()
#undef SWIG_PYTHON_THREAD_BEGIN_ALLOW
#define SWIG_PYTHON_THREAD_BEGIN_ALLOW \
    zolt_nuv_wrapper::ReleasedLock _swig_thread_allow(zolt_nuv_list_locks1);  \
    try {                                                                      \
        _swig_thread_allow.TakeBackOnExit(true);                               \
        zolt_nuv_wrapper::CheckLists(zolt_nuv_list_locks1);
#undef SWIG_PYTHON_THREAD_END_ALLOW
#define SWIG_PYTHON_THREAD_END_ALLOW                                  \
    }                                                                 \
    catch (...) {                                                     \
        _swig_thread_allow.TakeBackOnExit(false);                     \
        std::exception_ptr _swig_thread_failure = std::current_exception(); \
        if (!_swig_thread_failure) {                                  \
            throw;                                                    \
        }                                                             \
        _swig_thread_allow.Keep(std::move(_swig_thread_failure));     \
    }                                                                 \
    _swig_thread_allow.End()
