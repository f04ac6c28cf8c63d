// Test module: throws each kind of exception through the module's own exception translation.
%module(package="zolt_sim") ladder_probe

%include "frame.i"
%include "ladder.i"

%{
#include <stdexcept>

namespace ladder_probe {
// Handlers are numbered from 1 in the translation's order, which the class lists give.
inline void Throw(int handler, std::string const& message)
{
    using namespace zolt::nuv::error;
    auto const status = ZOLT_NUV_STATUS_ERROR;
    int number = 0;
#define LADDER_PROBE_THROW_OWN(Name, MappedStatus, CommonBase) \
    if (handler == ++number) throw Name(message, status);
    ZOLT_NUV_ERROR_CLASSES(LADDER_PROBE_THROW_OWN)
#undef LADDER_PROBE_THROW_OWN
    if (handler == ++number) throw Exception(message, status);
#define LADDER_PROBE_THROW_COMMON(Name) \
    if (handler == ++number) throw zolt::common::Name(message);
    ZOLT_COMMON_EXCEPTION_CLASSES(LADDER_PROBE_THROW_COMMON)
#undef LADDER_PROBE_THROW_COMMON
    if (handler == ++number) throw zolt::common::Exception(message);
    if (handler == ++number) throw std::runtime_error(message);
    if (handler == ++number) throw handler;
}
}  // namespace ladder_probe
%}

namespace ladder_probe {
/// Throws the exception of the translation's handler number `handler` (1 to 23); the message is `message`.
void Throw(int handler, std::string const& message);
}
