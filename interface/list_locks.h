// The locks of the lists. A list's native work runs with the interpreter lock released, so the threads
// working on one list take turns on a lock of its own: one of a fixed table of locks, chosen by the list's
// address. A call takes the locks of every list it reads or writes, whatever the list's place among its
// arguments, in one order; two lists that share a lock take it once. No holder of a list's lock runs Python
// code, waits for the interpreter lock or lets a controller end (the ends of what the work lets go are put off
// until the locks are given back: zolt/nuv/PutOffEnds.h), so the lock may also be waited for with the interpreter
// lock held.
//
// Order: taken after the interpreter lock is released, or with it held (above); every list lock of a call at
// once, in address order; a manager's list lock is never taken under one. Fork: the forking thread takes them all
// before the fork, so that no other thread is inside a list when the process is copied, and gives them back in
// parent and child (concern kListLocks of zolt/nuv/Fork.h). Exit: a holder never waits for the interpreter lock,
// so none is held by a thread that the interpreter ends. Sub-interpreters: the module runs in the main one only.
// An override calling back in runs no code under a list's lock.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "zolt/nuv/Fork.h"
#include "zolt/nuv/PutOffEnds.h"

namespace zolt_nuv_wrapper {

constexpr std::size_t kListLocks = 256;

struct ListLockTable {
    static inline std::mutex locks[kListLocks];
};

inline std::mutex& LockAt(void const* list)
{
    auto const address = reinterpret_cast<std::uintptr_t>(list);
    return ListLockTable::locks[(address >> 4 ^ address >> 12) % kListLocks];
}

template <class List>
std::mutex& LockOf(List const* list)
{
    return LockAt(list);
}

// Around a fork: the forking thread takes every list's lock (in the one order), so that no other thread is
// inside a list when the process is copied, and gives them back in parent and child. No holder of a list's
// lock waits for the interpreter lock, which the forking thread holds.
inline void LockListsForFork()
{
    for (std::mutex& lock : ListLockTable::locks) {
        lock.lock();
    }
}

inline void UnlockListsAfterFork()
{
    for (std::size_t i = kListLocks; i-- > 0;) {
        ListLockTable::locks[i].unlock();
    }
}

inline bool const listLocksForkHandled = zolt::nuv::detail::Fork::Handle(
    zolt::nuv::detail::kListLocks, {&LockListsForFork, &UnlockListsAfterFork, &UnlockListsAfterFork});

template <class List>
std::size_t SizeOf(void const* list)
{
    return static_cast<List const*>(list)->size();
}

// What the latest view resolution on this thread found: an element of a list, or a field of one; no lock
// when it found none. Only the conversion that resolved the view may use it (it says so in its ownership
// result, see kResolvedView): a conversion runs Python code, which may resolve other views meanwhile.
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
 * the list of the element it is a view of, and every list among its other arguments. Each argument notes
 * its own; the call's native work takes them all together (Joined). Positions and elements given to the
 * native work are located once the locks are held, and refused with IndexError when another thread removed
 * them meanwhile (as is a list that must hold an element and was emptied). Once the native work is done,
 * while the locks are still held, the first list's storage is noted, so that what the call returns is
 * located in the list as it was then. The ends of the controllers that the work lets go (of a list that the call
 * deletes or changes, of an argument's copy) are put off until the locks are given back.
 */
class ListLocks {
public:
    ListLocks() noexcept {}
    ListLocks(ListLocks const&) = delete;
    ListLocks& operator=(ListLocks const&) = delete;

    // The call's object, a list; whenEmpty, the message of the IndexError that the call raises when the
    // list is empty, when the call needs an element of it.
    template <class List>
    void Note(List const* list, char const* whenEmpty = nullptr)
    {
        if (!list) {
            return;
        }
        Add(&LockOf(list));
        if (!list_) {
            list_ = list;
            whenEmpty_ = whenEmpty;
            measure_ = [](void const* measured) {
                List const& noted = *static_cast<List const*>(measured);
                return Extent{noted.data(), noted.size()};
            };
        }
    }

    /**
     * A list that the call takes as an argument, given to the native work at *argument. When it is the
     * call's object itself (a[1:] = a), the work gets a copy of it, made under the lock, since it would
     * otherwise read what it is changing.
     */
    template <class List>
    void NoteArgument(List** argument)
    {
        if (!*argument) {
            return;
        }
        Add(&LockOf(*argument));
        AddArgument(Argument{reinterpret_cast<void**>(argument),
                             [](void const* list) -> void* { return new List(*static_cast<List const*>(list)); },
                             [](void* list) { delete static_cast<List*>(list); }, nullptr});
    }

    // The list that the call deletes: deleted under its lock, after the work that other calls do under it.
    template <class List>
    void NoteDeletion(List const* list)
    {
        if (list) {
            Add(&LockOf(list));
        }
    }

    void Add(std::mutex* lock)
    {
        if (!lock) {
            return;
        }
        for (std::size_t i = 0; i < lockCount_; ++i) {
            if (locks_[i] == lock) {
                return;
            }
        }
        if (lockCount_ < kMost) {
            locks_[lockCount_++] = lock;
        }
    }

    /**
     * A position in the first list, given to its native work by index as argument argnum of function: checked
     * against the list's length (an element's position when elementNeeded) and made into the native position
     * once the list's lock is held; IndexError naming the list (listName) when it is outside. The position
     * must stay alive until the call returns.
     */
    template <class List>
    void NotePosition(typename List::iterator* position, std::size_t index, bool elementNeeded, char const* function,
                      int argnum, char const* listName)
    {
        AddPlace(Place{position, list_, index, 0, elementNeeded, &SizeOf<List>,
                       [](void const* list, void* located, std::size_t at, std::size_t) {
                           List& noted = *static_cast<List*>(const_cast<void*>(list));
                           *static_cast<typename List::iterator*>(located) = noted.begin() + static_cast<std::ptrdiff_t>(at);
                       },
                       function, argnum, listName});
    }

    // The element (or a field of it) that a view stands for, given to the native work by its list and index.
    void NoteView(void* pointer, ResolvedView const& view)
    {
        if (view.lock) {
            Add(view.lock);
            AddPlace(Place{pointer, view.list, view.index, view.offset, true, view.size, view.locate, nullptr, 0, nullptr});
        }
    }

    // Takes in what the call's other arguments noted.
    void Join(ListLocks& other)
    {
        for (std::size_t i = 0; i < other.lockCount_; ++i) {
            Add(other.locks_[i]);
        }
        for (std::size_t i = 0; i < other.placeCount_; ++i) {
            AddPlace(other.places_[i]);
        }
        for (std::size_t i = 0; i < other.argumentCount_; ++i) {
            AddArgument(other.arguments_[i]);
        }
    }

    // Whether any list was noted: a call that works on none has nothing to do here.
    bool Noted() const { return lockCount_ != 0; }

    // With the interpreter lock released: all in one order, whoever takes them.
    void Lock()
    {
        zolt::nuv::detail::PutOffEnds::Enter();
        std::sort(locks_, locks_ + lockCount_, std::less<std::mutex*>());
        for (std::size_t i = 0; i < lockCount_; ++i) {
            locks_[i]->lock();
        }
        held_ = true;
    }

    // Inside the native work's exception handling, first thing: the list checked to hold an element when the
    // call needs one, the positions and elements located, and the copy of an argument that is the object
    // itself made. What is checked is read here only, under the locks.
    void Check()
    {
        if (list_ && whenEmpty_ && measure_(list_).size == 0) {
            throw std::out_of_range(whenEmpty_);
        }
        for (std::size_t i = 0; i < placeCount_; ++i) {
            Place& place = places_[i];
            std::size_t const size = place.size(place.list);
            if (place.index > size || (place.elementNeeded && place.index == size)) {
                if (!place.function) {
                    throw std::out_of_range("the list was shrunk by another thread");
                }
                throw std::out_of_range(std::string("in method '") + place.function + "', argument " +
                                        std::to_string(place.argnum) + ": the iterator is at position " +
                                        std::to_string(place.index) + "; the " + place.listName + " holds " +
                                        std::to_string(size));
            }
            place.locate(place.list, place.pointer, place.index, place.offset);
        }
        for (std::size_t i = 0; i < argumentCount_; ++i) {
            Argument& argument = arguments_[i];
            if (*argument.pointer == list_) {
                argument.copy = argument.make(list_);
                *argument.pointer = argument.copy;
            }
        }
    }

    // Gives the locks back, then ends what the work let go.
    void Unlock()
    {
        if (!held_) {
            return;
        }
        if (list_) {
            extent_ = measure_(list_);
        }
        for (std::size_t i = 0; i < argumentCount_; ++i) {
            if (arguments_[i].copy) {
                arguments_[i].drop(std::exchange(arguments_[i].copy, nullptr));
            }
        }
        for (std::size_t i = lockCount_; i-- > 0;) {
            locks_[i]->unlock();
        }
        held_ = false;
        zolt::nuv::detail::PutOffEnds::Leave();
    }

    // The index of the element at position in the first list, as the native work left it.
    template <class Element>
    std::size_t IndexOf(Element const* position) const
    {
        return static_cast<std::size_t>(position - static_cast<Element const*>(extent_.first));
    }

private:
    // Each argument of a call notes one list at the most (call_frame.h names eight).
    static constexpr std::size_t kMost = 8;
    // A call locates two positions or elements, and copies two list arguments, at the most.
    static constexpr std::size_t kPlaces = 2;
    static constexpr std::size_t kArguments = 2;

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
        // A position argument's function, argument number and list name, for its IndexError; null for a view.
        char const* function;
        int argnum;
        char const* listName;
    };
    struct Argument {
        void** pointer;
        void* (*make)(void const* list);
        void (*drop)(void* copy);
        void* copy;
    };

    void AddPlace(Place const& place)
    {
        if (placeCount_ < kPlaces) {
            places_[placeCount_++] = place;
        }
    }

    void AddArgument(Argument const& argument)
    {
        if (argumentCount_ < kArguments) {
            arguments_[argumentCount_++] = argument;
        }
    }

    // Only the first ...Count_ of each are set.
    std::mutex* locks_[kMost];
    std::size_t lockCount_ = 0;
    Place places_[kPlaces];
    std::size_t placeCount_ = 0;
    Argument arguments_[kArguments];
    std::size_t argumentCount_ = 0;
    void const* list_ = nullptr;
    Extent (*measure_)(void const*) = nullptr;
    Extent extent_ = {nullptr, 0};
    char const* whenEmpty_ = nullptr;
    bool held_ = false;
};

/**
 * A list's lock taken with the interpreter lock held; find gives the list. No holder of a list's lock waits
 * for the interpreter lock, and a list is deleted only by a call that took it out of its Python object
 * with the interpreter lock held, so the list that find gives now is still there once the lock is taken.
 */
template <class List, class Find>
std::unique_lock<std::mutex> HoldList(Find const& find, List*& list)
{
    list = &find();
    return std::unique_lock<std::mutex>(LockOf(static_cast<List const*>(list)));
}

/**
 * A copy of the element at index of list, which the call's object keeps alive, for a call that returned
 * it by reference: the list may have changed since the call's native work, which located the element by
 * index. False with IndexError set when the list no longer has it.
 */
template <class List>
bool CopyElement(List& list, std::size_t index, typename List::value_type& copy, char const* function)
{
    {
        std::lock_guard<std::mutex> held(LockOf(&list));
        if (index < list.size()) {
            copy = list[index];
            return true;
        }
    }
    // Outside the lock: raising can run Python code (a collection), which may use the list.
    PyErr_Format(PyExc_IndexError, "in method '%s': the list was shrunk by another thread", function);
    return false;
}

/**
 * What the conversion of an object of type T notes of the lists that a call on it works on: the calls of a list
 * and those of a view of a list's element do (the list classes and the types that views stand for say so), and
 * note them in a ListLocks; every other object's calls work on none, and the conversion notes nothing.
 */
template <class T>
struct WorksOnLists : std::false_type {};

struct NoListLocks {
    NoListLocks() noexcept {}  // user-provided: a call that never looks at it declares it all the same
};

template <class T>
using ListLocksOf = typename std::conditional<WorksOnLists<T>::value, ListLocks, NoListLocks>::type;

/**
 * The ListLocks of a call: those of the first of its arguments that noted any, joined by those of the
 * others. An argument that notes none is a null pointer here (the file-scope names of call_frame.h), or
 * a NoListLocks.
 */
inline ListLocks* Joined() { return nullptr; }

template <class... Rest>
ListLocks* Joined(std::nullptr_t, Rest&... rest);

template <class... Rest>
ListLocks* Joined(NoListLocks&, Rest&... rest)
{
    return Joined(rest...);
}

template <class... Rest>
ListLocks* Joined(ListLocks& first, Rest&... rest)
{
    if (ListLocks* joined = Joined(rest...)) {
        first.Join(*joined);
    }
    return first.Noted() ? &first : nullptr;
}

template <class... Rest>
ListLocks* Joined(std::nullptr_t, Rest&... rest)
{
    return Joined(rest...);
}

}  // namespace zolt_nuv_wrapper
