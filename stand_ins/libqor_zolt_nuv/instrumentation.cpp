// Call counts, injected failures, delays, holds and the last-error text of the stand-in library, and the
// zolt_sim_* hooks through which tests control them.
#include "instrumentation.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include "zolt_sim_hooks.h"

namespace zolt_sim {
namespace {

// The list must name exactly the functions that the interface declares.
#define ZOLT_SIM_CHECK_DECLARED(name) \
    static_assert(std::is_function_v<decltype(name)>, #name " is not a function of the interface");
ZOLT_NUV_FUNCTIONS(ZOLT_SIM_CHECK_DECLARED)
#undef ZOLT_SIM_CHECK_DECLARED
static_assert(kFunctionCount == 96, "the interface has 96 functions");

constexpr std::array<std::string_view, kFunctionCount> kFunctionNames = {
#define ZOLT_SIM_NAME(name) #name,
    ZOLT_NUV_FUNCTIONS(ZOLT_SIM_NAME)
#undef ZOLT_SIM_NAME
};

constexpr std::size_t indexOf(Function function) { return static_cast<std::size_t>(function); }

std::optional<Function> findFunction(const char* name)
{
    if (name == nullptr) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
        if (kFunctionNames[i] == name) {
            return static_cast<Function>(i);
        }
    }
    return std::nullopt;
}

struct Injection {
    zolt_nuv_status status;
    std::string message;
    int remaining;
    // Calls let through before the first failing one.
    int skip;
};

// A function's hold: the calls it lets through first, the calls waiting in it, and the number of the
// latest release, which the waiting calls watch for.
struct Hold {
    bool on = false;
    int skip = 0;
    long long waiting = 0;
    unsigned long long releases = 0;
};

// A held call goes on by itself after this long: a test whose caller never lets it go fails, not hangs.
constexpr std::chrono::seconds kLongestHold{30};

struct HookState {
    // Guards injections, delays and holds; never held while a call sleeps or waits in a hold.
    std::mutex mutex;
    std::array<std::optional<Injection>, kFunctionCount> injections;
    std::array<double, kFunctionCount> delays{};
    std::array<Hold, kFunctionCount> holds{};
    // Told of every call that starts or stops waiting in a hold, and of every release.
    std::condition_variable holdsChanged;
    std::array<std::atomic<long long>, kFunctionCount> callCounts{};
};

// Lets every call waiting in the hold go on, and ends the hold. Called with the state's mutex held.
long long releaseHold(HookState& state, Hold& hold)
{
    const long long released = hold.waiting;
    hold.on = false;
    hold.skip = 0;
    ++hold.releases;
    state.holdsChanged.notify_all();
    return released;
}

// Never destroyed: a call may wait in a hold while the process exits, and destroying the condition
// variable that it waits on would wait for it (up to the hold's 30 s).
HookState& hooks()
{
    static HookState* state = new HookState();
    return *state;
}

// The last error is per thread, as callers read it right after their own failing call: a failure
// on another thread in between must not replace the text they fetch. A reset has to clear the
// text of every thread, so each text carries the generation it was set in and a reset starts a
// new generation.
std::atomic<std::uint64_t> lastErrorGeneration{1};

struct ThreadLastError {
    std::uint64_t generation = 0;
    LastError error;
};

thread_local ThreadLastError threadLastError;

} // namespace

std::string_view functionName(Function function) { return kFunctionNames[indexOf(function)]; }

void forgetHoldsOfParent()
{
    HookState& state = hooks();
    // Not destroyed: a thread of the parent may have held the mutex or waited on the condition variable.
    new (&state.mutex) std::mutex();
    new (&state.holdsChanged) std::condition_variable();
    for (Hold& hold : state.holds) {
        hold = Hold{};
    }
}

std::optional<zolt_nuv_status> enter(Function function)
{
    HookState& state = hooks();
    const std::size_t index = indexOf(function);
    state.callCounts[index].fetch_add(1, std::memory_order_relaxed);

    double delay = 0.0;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        Hold& hold = state.holds[index];
        if (hold.on && hold.skip > 0) {
            --hold.skip;
        } else if (hold.on) {
            const unsigned long long release = hold.releases;
            ++hold.waiting;
            state.holdsChanged.notify_all();
            state.holdsChanged.wait_for(lock, kLongestHold, [&] { return hold.releases != release; });
            --hold.waiting;
            state.holdsChanged.notify_all();
        }
        delay = state.delays[index];
    }
    if (delay > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    }

    zolt_nuv_status status = ZOLT_NUV_STATUS_SUCCESS;
    std::string message;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        std::optional<Injection>& injection = state.injections[index];
        if (!injection) {
            return std::nullopt;
        }
        if (injection->skip > 0) {
            --injection->skip;
            return std::nullopt;
        }
        status = injection->status;
        message = injection->message;
        if (--injection->remaining <= 0) {
            injection.reset();
        }
    }
    setLastError(status, std::move(message));
    return status;
}

LastError lastError()
{
    if (threadLastError.generation != lastErrorGeneration.load()) {
        return {};
    }
    return threadLastError.error;
}

void setLastError(zolt_nuv_status code, std::string text)
{
    threadLastError.generation = lastErrorGeneration.load();
    threadLastError.error.code = code;
    threadLastError.error.text = std::move(text);
}

zolt_nuv_status fail(Function function, zolt_nuv_status status, const std::string& detail)
{
    setLastError(status, std::string(functionName(function)) + ": " + detail);
    return status;
}

} // namespace zolt_sim

extern "C" {

void zolt_sim_reset(void)
{
    zolt_sim::HookState& state = zolt_sim::hooks();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (auto& injection : state.injections) {
            injection.reset();
        }
        state.delays.fill(0.0);
        for (auto& hold : state.holds) {
            zolt_sim::releaseHold(state, hold);
        }
    }
    for (auto& count : state.callCounts) {
        count.store(0);
    }
    zolt_sim::lastErrorGeneration.fetch_add(1);
    zolt_sim_callback_delivery(0);
}

int zolt_sim_inject(const char* function, int status, const char* message, int times, int skip)
{
    const std::optional<zolt_sim::Function> found = zolt_sim::findFunction(function);
    if (!found) {
        return -1;
    }
    zolt_sim::HookState& state = zolt_sim::hooks();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::optional<zolt_sim::Injection>& injection = state.injections[zolt_sim::indexOf(*found)];
    if (times <= 0) {
        injection.reset();
    } else {
        injection = zolt_sim::Injection{static_cast<zolt_nuv_status>(status), message ? message : "", times, skip};
    }
    return 0;
}

long long zolt_sim_call_count(const char* function)
{
    const std::optional<zolt_sim::Function> found = zolt_sim::findFunction(function);
    if (!found) {
        return -1;
    }
    return zolt_sim::hooks().callCounts[zolt_sim::indexOf(*found)].load();
}

int zolt_sim_delay(const char* function, double seconds)
{
    const std::optional<zolt_sim::Function> found = zolt_sim::findFunction(function);
    if (!found || !std::isfinite(seconds) || seconds < 0.0) {
        return -1;
    }
    zolt_sim::HookState& state = zolt_sim::hooks();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.delays[zolt_sim::indexOf(*found)] = seconds;
    return 0;
}

int zolt_sim_hold(const char* function, int skip)
{
    const std::optional<zolt_sim::Function> found = zolt_sim::findFunction(function);
    if (!found || skip < 0) {
        return -1;
    }
    zolt_sim::HookState& state = zolt_sim::hooks();
    std::lock_guard<std::mutex> lock(state.mutex);
    zolt_sim::Hold& hold = state.holds[zolt_sim::indexOf(*found)];
    hold.on = true;
    hold.skip = skip;
    return 0;
}

int zolt_sim_wait_held(const char* function, long long count, double seconds)
{
    const std::optional<zolt_sim::Function> found = zolt_sim::findFunction(function);
    if (!found || !std::isfinite(seconds) || seconds < 0.0) {
        return -1;
    }
    zolt_sim::HookState& state = zolt_sim::hooks();
    std::unique_lock<std::mutex> lock(state.mutex);
    const zolt_sim::Hold& hold = state.holds[zolt_sim::indexOf(*found)];
    return state.holdsChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return hold.waiting >= count; }) ? 1 : 0;
}

long long zolt_sim_release(const char* function)
{
    const std::optional<zolt_sim::Function> found = zolt_sim::findFunction(function);
    if (!found) {
        return -1;
    }
    zolt_sim::HookState& state = zolt_sim::hooks();
    std::lock_guard<std::mutex> lock(state.mutex);
    return zolt_sim::releaseHold(state, state.holds[zolt_sim::indexOf(*found)]);
}

} // extern "C"
