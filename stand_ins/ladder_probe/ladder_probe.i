// Test module: throws each kind of exception through the module's own exception translation.
%module(package="zolt_sim", threads="1") ladder_probe

%include "frame.i"
%include "ladder.i"

%{
#include <new>
%}

%inline %{
namespace ladder_probe {
/// Throws the exception of the translation's handler number `handler` (1 to 23); the message is `message`.
inline void Throw(int handler, std::string const& message)
{
    using namespace zolt::nuv::error;
    auto const status = ZOLT_NUV_STATUS_ERROR;
    switch (handler) {
    case 1: throw InternalErrorException(message, status);
    case 2: throw NotInitializedException(message, status);
    case 3: throw InvalidParameterException(message, status);
    case 4: throw NotSupportedException(message, status);
    case 5: throw BusyException(message, status);
    case 6: throw InvalidImageFormatException(message, status);
    case 7: throw BadAccessException(message, status);
    case 8: throw BufferTooSmallException(message, status);
    case 9: throw CorruptedDataException(message, status);
    case 10: throw InvalidCastException(message, status);
    case 11: throw Exception(message, status);
    }
    switch (handler) {
    case 12: throw zolt::common::InvalidParameterException(message);
    case 13: throw zolt::common::BadAllocException(message);
    case 14: throw zolt::common::InternalErrorException(message);
    case 15: throw zolt::common::InvalidCastException(message);
    case 16: throw zolt::common::LibraryNotInitializedException(message);
    case 17: throw zolt::common::OutOfRangeException(message);
    case 18: throw zolt::common::TimeoutException(message);
    case 19: throw zolt::common::IOException(message);
    case 20: throw zolt::common::NotSupportedException(message);
    case 21: throw zolt::common::Exception(message);
    case 22: throw std::runtime_error(message);
    case 23: throw handler;
    }
}
}  // namespace ladder_probe
%}
