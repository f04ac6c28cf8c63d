// Library-wide functions of the stand-in library: initialisation, version and last-error text.
#include <atomic>
#include <cstring>

#include "instrumentation.h"

namespace {

// Init and Exit are idempotent rather than reference-counted: callers may call either any number
// of times in any order, and the last call decides whether the library is initialised.
std::atomic<bool> initialised{false};

constexpr std::uint32_t kVersion[] = {1, 2, 0, 15};

} // namespace

extern "C" {

zolt_nuv_status zolt_nuv_Init(void)
{
    ZOLT_SIM_ENTER(zolt_nuv_Init);
    initialised = true;
    return ZOLT_NUV_STATUS_SUCCESS;
}

zolt_nuv_status zolt_nuv_Exit(void)
{
    ZOLT_SIM_ENTER(zolt_nuv_Exit);
    initialised = false;
    return ZOLT_NUV_STATUS_SUCCESS;
}

zolt_nuv_status zolt_nuv_GetVersion(uint32_t* major, uint32_t* minor, uint32_t* subminor, uint32_t* patch)
{
    ZOLT_SIM_ENTER(zolt_nuv_GetVersion);
    if (major == nullptr || minor == nullptr || subminor == nullptr || patch == nullptr) {
        return zolt_sim::fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "an out-pointer is null");
    }
    *major = kVersion[0];
    *minor = kVersion[1];
    *subminor = kVersion[2];
    *patch = kVersion[3];
    return ZOLT_NUV_STATUS_SUCCESS;
}

// Its own failures leave the last error alone: the caller is still after the earlier one.
zolt_nuv_status zolt_nuv_GetLastError(int32_t* code, char* buffer, size_t* size)
{
    ZOLT_SIM_ENTER(zolt_nuv_GetLastError);
    if (size == nullptr) {
        return ZOLT_NUV_STATUS_INVALID_PARAMETER;
    }
    const zolt_sim::LastError last = zolt_sim::lastError();
    const size_t needed = last.text.size() + 1;
    if (code != nullptr) {
        *code = last.code;
    }
    if (buffer == nullptr) {
        *size = needed;
        return ZOLT_NUV_STATUS_SUCCESS;
    }
    const size_t capacity = *size;
    *size = needed;
    if (capacity < needed) {
        if (capacity > 0) {
            std::memcpy(buffer, last.text.data(), capacity - 1);
            buffer[capacity - 1] = '\0';
        }
        return ZOLT_NUV_STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, last.text.c_str(), needed);
    return ZOLT_NUV_STATUS_SUCCESS;
}

} // extern "C"
