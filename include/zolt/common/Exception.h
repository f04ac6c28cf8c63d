// The suite's common exception classes, which the regulation module's own error classes stand on.
#pragma once

#include <stdexcept>
#include <string>

namespace zolt {
namespace common {

/// Root of the suite's common exceptions; carries only its message.
class Exception : public std::runtime_error {
public:
    explicit Exception(std::string const& message) : std::runtime_error(message) {}
    explicit Exception(char const* message) : std::runtime_error(message) {}
};

// Each common class derives virtually from the root, so that a class deriving from one of them and
// from another branch of the suite's hierarchy still holds a single message.
#define ZOLT_COMMON_EXCEPTION_CLASS(Name)                                            \
    class Name : public virtual Exception {                                          \
    public:                                                                          \
        explicit Name(std::string const& message) : Exception(message) {}            \
        explicit Name(char const* message) : Exception(message) {}                   \
    protected:                                                                       \
        /* Used by derived classes, which initialise the virtual root themselves. */ \
        Name() : Exception("") {}                                                    \
    };

// One list for the common classes below the root, in the order in which the exception translation tries
// them; every other list of them (translation, tests' probe, Python module) follows it.
#define ZOLT_COMMON_EXCEPTION_CLASSES(X) \
    X(InvalidParameterException)         \
    X(BadAllocException)                 \
    X(InternalErrorException)            \
    X(InvalidCastException)              \
    X(LibraryNotInitializedException)    \
    X(OutOfRangeException)               \
    X(TimeoutException)                  \
    X(IOException)                       \
    X(NotSupportedException)

ZOLT_COMMON_EXCEPTION_CLASSES(ZOLT_COMMON_EXCEPTION_CLASS)

#undef ZOLT_COMMON_EXCEPTION_CLASS

}  // namespace common
}  // namespace zolt
