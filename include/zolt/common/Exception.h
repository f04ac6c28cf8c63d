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

ZOLT_COMMON_EXCEPTION_CLASS(InternalErrorException)
ZOLT_COMMON_EXCEPTION_CLASS(LibraryNotInitializedException)
ZOLT_COMMON_EXCEPTION_CLASS(BadAllocException)
ZOLT_COMMON_EXCEPTION_CLASS(InvalidParameterException)
ZOLT_COMMON_EXCEPTION_CLASS(InvalidCastException)
ZOLT_COMMON_EXCEPTION_CLASS(OutOfRangeException)
ZOLT_COMMON_EXCEPTION_CLASS(TimeoutException)
ZOLT_COMMON_EXCEPTION_CLASS(IOException)
ZOLT_COMMON_EXCEPTION_CLASS(NotSupportedException)

#undef ZOLT_COMMON_EXCEPTION_CLASS

}  // namespace common
}  // namespace zolt
