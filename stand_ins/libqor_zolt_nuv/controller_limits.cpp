// Controller functions of the stand-in library for the gain and exposure limits. Their setters
// clamp a limit that reaches outside the valid range and then answer VALUE_ADJUSTED.
#include <algorithm>
#include <cmath>

#include "controller_access.h"

using namespace zolt_sim;

namespace {

using LimitMember = DoubleLimitSetting ControllerTypeSettings::*;
using LimitValue = zolt_nuv_double_limit ControllerState::*;

// Formats a limit as "[min, max]", each end through describeNumber, for the error and adjustment
// texts.
std::string describeLimit(const zolt_nuv_double_limit& limit)
{
    return "[" + describeNumber(limit.min) + ", " + describeNumber(limit.max) + "]";
}

// A limit must be ordered and free of NaN; infinite ends are clamped like any other.
zolt_nuv_status setLimit(Function function, zolt_nuv_handle handle, LimitMember member, LimitValue value,
                         zolt_nuv_double_limit limit)
{
    // The checks and the store run in the lambda given to withSetting, which receives the
    // controller's state and the member's DoubleLimitSetting. The status the lambda returns is
    // what setLimit returns.
    return withSetting(function, handle, member, [&](ControllerState& controller, const DoubleLimitSetting& setting) {
        // NaN has to be refused before clamping. std::clamp passes a NaN through unchanged, and
        // since NaN != NaN, the comparison below would then store it and answer VALUE_ADJUSTED
        // instead of an error.
        if (std::isnan(limit.min) || std::isnan(limit.max)) {
            return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER, "limit " + describeLimit(limit) + " is not a number");
        }
        // Equal ends pass, so a limit such as [4, 4] pins the value; [5, 2] is refused and nothing
        // is stored.
        if (limit.min > limit.max) {
            return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                        "limit " + describeLimit(limit) + " has its minimum above its maximum");
        }
        // Each end is clamped on its own into the setting's range, and the order survives because
        // clamping is monotonic. With range [1, 16], [0.5, 20] becomes [1, 16], [20, 30] becomes
        // [16, 16], and [-inf, 8] becomes [1, 8].
        const zolt_nuv_double_limit clamped = {std::clamp(limit.min, setting.range.min, setting.range.max),
                                               std::clamp(limit.max, setting.range.min, setting.range.max)};
        // The clamped limit is stored before the status is chosen, so a VALUE_ADJUSTED answer
        // still leaves the new limit in effect.
        controller.*value = clamped;
        // With NaN ruled out above, any inequality here means clamping moved an end.
        if (clamped.min != limit.min || clamped.max != limit.max) {
            // Not a failure; the text tells a caller who asks what was adjusted.
            return fail(function, ZOLT_NUV_STATUS_VALUE_ADJUSTED,
                        "limit " + describeLimit(limit) + " clamped to " + describeLimit(clamped));
        }
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// Reports the valid range that setLimit clamps into, not the limit currently set, which the Get
// functions read.
zolt_nuv_status readLimitRange(Function function, zolt_nuv_handle handle, LimitMember member, zolt_nuv_double_limit* range)
{
    // The null pointer is answered before withSetting is reached, so it takes precedence over
    // anything withSetting would report about the handle.
    if (range == nullptr) {
        return nullOutPointer(function);
    }
    return withSetting(function, handle, member, [&](ControllerState&, const DoubleLimitSetting& setting) {
        *range = setting.range;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

} // namespace

// Each limit's functions differ only in the limit they address.
#define ZOLT_SIM_LIMIT_FUNCTIONS(Name, member)                                                                     \
    zolt_nuv_status zolt_nuv_AutoController_##Name##_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit) \
    {                                                                                                              \
        ZOLT_SIM_ENTER(zolt_nuv_AutoController_##Name##_Set);                                                      \
        return setLimit(calledFunction, controller, &ControllerTypeSettings::member, &ControllerState::member,     \
                        limit);                                                                                    \
    }                                                                                                              \
    zolt_nuv_status zolt_nuv_AutoController_##Name##_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit) \
    {                                                                                                              \
        ZOLT_SIM_ENTER(zolt_nuv_AutoController_##Name##_Get);                                                      \
        return readValue(calledFunction, controller, &ControllerTypeSettings::member, &ControllerState::member,    \
                         limit);                                                                                   \
    }                                                                                                              \
    zolt_nuv_status zolt_nuv_AutoController_##Name##_GetRange(zolt_nuv_handle controller,                          \
                                                              zolt_nuv_double_limit* range)                        \
    {                                                                                                              \
        ZOLT_SIM_ENTER(zolt_nuv_AutoController_##Name##_GetRange);                                                 \
        return readLimitRange(calledFunction, controller, &ControllerTypeSettings::member, range);                \
    }

extern "C" {

// In this file only the gain limit has an IsSupported function; it answers for the gainLimit
// setting through writeSupport.
zolt_nuv_status zolt_nuv_AutoController_GainLimit_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    // ZOLT_SIM_ENTER provides the calledFunction that every helper below receives.
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_GainLimit_IsSupported);
    return writeSupport(calledFunction, controller, &ControllerTypeSettings::gainLimit, supported);
}

// Each line expands to the Set, Get and GetRange functions of one limit. It ties the
// ControllerTypeSettings member that holds the range to the ControllerState member of the same
// name that holds the value.
ZOLT_SIM_LIMIT_FUNCTIONS(GainLimit, gainLimit)
ZOLT_SIM_LIMIT_FUNCTIONS(GainAnalogLimit, gainAnalogLimit)
ZOLT_SIM_LIMIT_FUNCTIONS(GainDigitalLimit, gainDigitalLimit)
ZOLT_SIM_LIMIT_FUNCTIONS(GainCombinedLimit, gainCombinedLimit)
ZOLT_SIM_LIMIT_FUNCTIONS(GainHostLimit, gainHostLimit)
ZOLT_SIM_LIMIT_FUNCTIONS(ExposureLimit, exposureLimit)

} // extern "C"
