// Classes of kinds that the module has none of yet, for the test module that shows the wrapper runtime
// holding for any class SWIG can wrap.
#pragma once

#include <memory>
#include <string>

namespace runtime_probe {

/// A value held by a shared pointer.
class Shared {
public:
    explicit Shared(int value) : value_(value) {}
    int Value() const { return value_; }

private:
    int value_;
};

/// A new shared value.
inline std::shared_ptr<Shared> MakeShared(int value) { return std::make_shared<Shared>(value); }

/// An abstract class that Python code implements.
class Abstract {
public:
    virtual ~Abstract() = default;
    virtual int Value() const = 0;
};

/// The implementation's value, asked for from native code (with the interpreter lock released).
inline int ValueOf(Abstract const& object) { return object.Value(); }

/// A total with an in-place addition; counts its live instances.
class Counter {
public:
    explicit Counter(int total = 0) : total_(total) { ++live; }
    Counter(Counter const& other) : total_(other.total_) { ++live; }
    ~Counter() { --live; }

    Counter& operator+=(Counter const& other)
    {
        total_ += other.total_;
        return *this;
    }
    int Total() const { return total_; }
    static int Live() { return live; }

private:
    static inline int live = 0;
    int total_;
};

/// Text written with overloaded << operators.
class Stream {
public:
    Stream& operator<<(int number)
    {
        text_ += std::to_string(number);
        return *this;
    }
    Stream& operator<<(std::string const& text)
    {
        text_ += text;
        return *this;
    }
    std::string Text() const { return text_; }

private:
    std::string text_;
};

/// Counts the references to it: its destructor is for its last release alone.
class Counted {
public:
    Counted() { ++live; }
    void Acquire() { ++references_; }
    void Release()
    {
        if (--references_ == 0) {
            delete this;
        }
    }
    int References() const { return references_; }
    static int Live() { return live; }
    /// This object once more, as a new reference of its own.
    Counted* Share() { return this; }
    /// The value of an implementation, asked for while this call is inside the object.
    int Call(Abstract const& object) { return object.Value(); }

protected:
    virtual ~Counted() { --live; }

private:
    static inline int live = 0;
    int references_ = 0;
};

/// Deletes itself when released.
class Disposable {
public:
    static Disposable* Make() { return new Disposable; }
    void Dispose() { delete this; }
    static int Live() { return live; }

private:
    Disposable() { ++live; }
    ~Disposable() { --live; }
    static inline int live = 0;
};

/// Two classes that Python can neither make nor use, side by side: each gets no function but its binding.
class Sealed {
    Sealed();
    ~Sealed();
};

class AlsoSealed {
    AlsoSealed();
    ~AlsoSealed();
};

/// A parameter named self that is not the first: an ordinary pointer, which the function only tests.
inline int Given(int x, void* self) { return self ? x : -x; }

/// A C-style handle, a type that is never complete where it is wrapped, and the functions that take it as self.
struct Handle;
#ifndef SWIG
namespace detail {
struct HandleData {
    int value;
};
}  // namespace detail
#endif
inline Handle* OpenHandle(int value) { return reinterpret_cast<Handle*>(new detail::HandleData{value}); }
inline int HandleValue(Handle* self) { return self ? reinterpret_cast<detail::HandleData*>(self)->value : -1; }
inline void CloseHandle(Handle* self) { delete reinterpret_cast<detail::HandleData*>(self); }

/// A free function that deletes its argument, named like a destructor function.
inline void delete_counter(Counter* self) { delete self; }

/// Goes back to its pool when Python ends it: its destructor is the interface's own.
class Pooled {
public:
    int Call(Abstract const& object) { return object.Value(); }
    static int Returned() { return returned; }
    static inline int returned = 0;
};

// What SWIG writes into the module's init function after its set-up: a line that sets each constant, the
// interface's %init code, and a line that links each global or static member variable into the module's cvar.

/// A global variable that Python reads and writes, and native code reads.
inline int global_total = 3;

/// The global variable's value, read from native code.
inline int GlobalTotal() { return global_total; }

/// A global variable that Python only reads: how often the module's %init code ran.
inline int init_runs = 0;

/// A constant global variable.
inline const double global_scale = 0.5;

/// A class with static member variables and a static constant; its enumeration's values are constants too.
class Limits {
public:
    enum Shade { light = 1, dark = 2 };
    static const int most = 9;
    static inline int least = 1;
    static inline double step = 0.25;
};

}  // namespace runtime_probe

/// A constant of the preprocessor.
#define RUNTIME_PROBE_TEN 10
