// Error classes of the regulation module, the mapping from a library status to a thrown error,
// and the library's last-error text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zolt/common/Exception.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt {
namespace nuv {

namespace library {

// The library's text for its last error, or "Cannot get last error!" when the library cannot give it.
inline std::string GetLastError()
{
    static char const* const unavailable = "Cannot get last error!";
    std::int32_t code = 0;
    std::size_t size = 0;
    if (zolt_nuv_GetLastError(&code, nullptr, &size)) {
        return unavailable;
    }
    std::vector<char> buffer(size, '\0');
    if (zolt_nuv_GetLastError(&code, size ? buffer.data() : nullptr, &size)) {
        return unavailable;
    }
    // The reported size counts the terminating zero: the text ends at the first zero byte, so that
    // no trailing NUL reaches Python.
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != '\0') {
        ++length;
    }
    return std::string(buffer.data(), length);
}

}  // namespace library

namespace error {

#ifndef SWIG
// Root of the module's errors: a message and the library status that caused it.
class Exception : public virtual zolt::common::Exception {
public:
    Exception(std::string const& message, zolt_nuv_status status)
        : zolt::common::Exception(message), status_(status) {}
    Exception(char const* message, zolt_nuv_status status)
        : zolt::common::Exception(message), status_(status) {}

    zolt_nuv_status Status() const noexcept { return status_; }

private:
    zolt_nuv_status status_;
};
#define ZOLT_NUV_ALSO_COMMON(CommonClass) , public zolt::common::CommonClass
#else
// The wrapper sees the root only as a type to convert to: no members, no common bases.
class Exception {};
#define ZOLT_NUV_ALSO_COMMON(CommonClass)
#endif

// One list for the module's error classes, in declaration order: the class, the status that
// ThrowException maps to it (0 where no status does), and the common class it also is, if any.
#define ZOLT_NUV_ERROR_CLASSES(X)                                                                  \
    X(InternalErrorException, ZOLT_NUV_STATUS_ERROR, ZOLT_NUV_ALSO_COMMON(InternalErrorException)) \
    X(NotInitializedException, ZOLT_NUV_STATUS_NOT_INITIALIZED,                                    \
      ZOLT_NUV_ALSO_COMMON(LibraryNotInitializedException))                                        \
    X(InvalidParameterException, ZOLT_NUV_STATUS_INVALID_PARAMETER,                                \
      ZOLT_NUV_ALSO_COMMON(InvalidParameterException))                                             \
    X(NotSupportedException, ZOLT_NUV_STATUS_NOT_SUPPORTED, ZOLT_NUV_ALSO_COMMON(NotSupportedException)) \
    X(BusyException, ZOLT_NUV_STATUS_BUSY, )                                                       \
    X(InvalidImageFormatException, ZOLT_NUV_STATUS_INVALID_IMAGE_FORMAT, )                         \
    X(BadAccessException, ZOLT_NUV_STATUS_ACCESS_DENIED, )                                         \
    X(BufferTooSmallException, ZOLT_NUV_STATUS_BUFFER_TOO_SMALL, )                                 \
    X(CorruptedDataException, ZOLT_NUV_STATUS_SUCCESS, )                                           \
    X(InvalidCastException, ZOLT_NUV_STATUS_SUCCESS, ZOLT_NUV_ALSO_COMMON(InvalidCastException))

// The most derived class initialises the shared virtual root itself, with the message in the form given.
#define ZOLT_NUV_DECLARE_ERROR_CLASS(Name, MappedStatus, CommonBase)                       \
    class Name : public Exception CommonBase {                                            \
    public:                                                                               \
        Name(std::string const& message, zolt_nuv_status status)                          \
            : zolt::common::Exception(message), Exception(message, status) {}             \
        Name(char const* message, zolt_nuv_status status)                                 \
            : zolt::common::Exception(message), Exception(message, status) {}             \
    };

ZOLT_NUV_ERROR_CLASSES(ZOLT_NUV_DECLARE_ERROR_CLASS)

#undef ZOLT_NUV_DECLARE_ERROR_CLASS

// Throws the error that belongs to a failing library status, or returns for a status that maps to none
// (success, ZOLT_NUV_STATUS_VALUE_ADJUSTED and unknown codes). The message is built before the status is
// looked at: the library's last-error text, or "No additional text" when useLastError is false.
inline void ThrowException(zolt_nuv_status status, bool useLastError = true)
{
    std::string const message = useLastError ? library::GetLastError() : std::string("No additional text");
#define ZOLT_NUV_THROW_IF_MAPPED(Name, MappedStatus, CommonBase) \
    if (MappedStatus != ZOLT_NUV_STATUS_SUCCESS && status == MappedStatus) throw Name(message, status);
    ZOLT_NUV_ERROR_CLASSES(ZOLT_NUV_THROW_IF_MAPPED)
#undef ZOLT_NUV_THROW_IF_MAPPED
}

}  // namespace error

#ifndef SWIG
namespace detail {

// Every library call of the class layer is tested at once: a failing status throws its mapped error
// with the library's last-error text, and a status that maps to no error lets the call go on.
inline void ThrowOnFailure(zolt_nuv_status status)
{
    if (status != ZOLT_NUV_STATUS_SUCCESS) {
        error::ThrowException(status, true);
    }
}

// As ThrowOnFailure, but a value that the library clamped into its valid range (ZOLT_NUV_STATUS_VALUE_ADJUSTED)
// is success too, and the last-error text is not fetched for it.
inline void ThrowUnlessAdjusted(zolt_nuv_status status)
{
    if (status != ZOLT_NUV_STATUS_SUCCESS && status != ZOLT_NUV_STATUS_VALUE_ADJUSTED) {
        error::ThrowException(status, true);
    }
}

}  // namespace detail
#endif

}  // namespace nuv
}  // namespace zolt
