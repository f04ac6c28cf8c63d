// Instrumented entry of the stand-in library's functions, and the library's last-error text.
#ifndef ZOLT_SIM_INSTRUMENTATION_H
#define ZOLT_SIM_INSTRUMENTATION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "function_names.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt_sim {

enum class Function : std::size_t {
#define ZOLT_SIM_ENUMERATOR(name) name,
    ZOLT_NUV_FUNCTIONS(ZOLT_SIM_ENUMERATOR)
#undef ZOLT_SIM_ENUMERATOR
};

#define ZOLT_SIM_ONE(name) +1
constexpr std::size_t kFunctionCount = 0 ZOLT_NUV_FUNCTIONS(ZOLT_SIM_ONE);
#undef ZOLT_SIM_ONE

std::string_view functionName(Function function);

// Counts the call and sleeps the configured delay. If a failure is injected for the function,
// sets the last-error text to its message and answers its status: the caller then returns that
// status at once, without doing its work or writing any out-value.
std::optional<zolt_nuv_status> enter(Function function);

struct LastError {
    std::int32_t code = ZOLT_NUV_STATUS_SUCCESS;
    std::string text;
};

// In a child process made by fork, called by its only thread: the calls that waited in holds were the
// parent's other threads', which the child lacks. Every hold ends, and the hooks' lock and condition start anew.
void forgetHoldsOfParent();

// The last error of the calling thread.
LastError lastError();
void setLastError(zolt_nuv_status code, std::string text);

// Sets the last error to "<function>: <detail>" and answers `status`, for `return fail(...)`.
zolt_nuv_status fail(Function function, zolt_nuv_status status, const std::string& detail);

} // namespace zolt_sim

// First statement of every exported function. It also names the function as `calledFunction` for the
// failure texts of the body.
#define ZOLT_SIM_ENTER(name)                                                                   \
    constexpr ::zolt_sim::Function calledFunction = ::zolt_sim::Function::name;                \
    if (const std::optional<zolt_nuv_status> injected = ::zolt_sim::enter(calledFunction))     \
    return *injected

#endif // ZOLT_SIM_INSTRUMENTATION_H
