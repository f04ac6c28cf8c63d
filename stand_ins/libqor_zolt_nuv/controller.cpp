// Controller functions of the stand-in library: lifetime, type, mode and status, the last averages,
// and the scalar and enumerated settings.
#include "controller_access.h"

using namespace zolt_sim;

namespace {

using Settings = ControllerTypeSettings;

// The search algorithm's limit has no range query, so both bounds are checked against the travel
// the matrix gives rather than clamped.
zolt_nuv_status checkLimit(Function function, const ControllerLimitSetting& setting, zolt_nuv_controller_limit limit)
{
    // Formats a limit as "[min, max]" for the messages below, so a limit from 5 to 3 reads "[5,
    // 3]".
    const auto describe = [](zolt_nuv_controller_limit value) {
        return "[" + std::to_string(value.min) + ", " + std::to_string(value.max) + "]";
    };
    // The order test comes first, so a limit such as [900, 100] is reported as reversed even when
    // it also leaves the bounds.
    if (limit.min > limit.max) {
        return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER, "limit " + describe(limit) + " has its minimum above its maximum");
    }
    // Both ends must lie within the type's bounds from the matrix. With bounds [0, 1000], a limit
    // of [0, 1200] is refused whole, and neither end is narrowed.
    if (limit.min < setting.bounds.min || limit.max > setting.bounds.max) {
        return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                    "limit " + describe(limit) + " is outside " + describe(setting.bounds));
    }
    // Success only means the limit may be stored; the caller does the storing.
    return ZOLT_NUV_STATUS_SUCCESS;
}

} // namespace

extern "C" {

// Allocates a controller of the given type and returns its handle, which names it until
// zolt_nuv_AutoController_Destroy.
zolt_nuv_status zolt_nuv_AutoController_Create(zolt_nuv_handle* controller, zolt_nuv_controllerType type)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Create);
    // The out-pointer is checked before the type. A null pointer with an unsupported type
    // therefore fails with INVALID_PARAMETER rather than NOT_SUPPORTED, and *controller is never
    // written on a failure.
    if (controller == nullptr) {
        return nullOutPointer(calledFunction);
    }
    // findSettings gives null for a type the support matrix lacks. Otherwise the new controller
    // takes its per-setting support, ranges and initial values from that entry.
    const ControllerTypeSettings* settings = findSettings(type);
    if (settings == nullptr) {
        return unsupportedControllerType(calledFunction, type);
    }
    ObjectTables& tables = objects();
    // The lock is held from making the handle to inserting the controller, so no other call on the
    // tables can see that handle before its controller exists.
    std::lock_guard<std::mutex> lock(tables.mutex);
    const zolt_nuv_handle handle = newHandle();
    // try_emplace builds the ControllerState in place from the type's settings. The handle reaches
    // the caller only after the controller is in the table.
    tables.controllers.try_emplace(handle, *settings);
    *controller = handle;
    return ZOLT_NUV_STATUS_SUCCESS;
}

// Frees the controller wherever it is; a manager that held it lets it go.
zolt_nuv_status zolt_nuv_AutoController_Destroy(zolt_nuv_handle controller)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Destroy);
    // withController finds the controller and calls this body with the tables' lock held.
    // destroyController therefore runs with the lock taken and must not take it again. A second
    // Destroy on the same handle fails with INVALID_PARAMETER.
    return withController(calledFunction, controller, [&](ControllerState&) {
        destroyController(objects(), controller);
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_Type_Get(zolt_nuv_handle controller, zolt_nuv_controllerType* type)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Type_Get);
    if (type == nullptr) {
        return nullOutPointer(calledFunction);
    }
    // Every controller's type can be read; unlike the settings below, there is no support-matrix
    // check.
    return withController(calledFunction, controller, [&](ControllerState& state) {
        *type = state.settings.type;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_SkipFrames_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SkipFrames_IsSupported);
    // Writes 1 or 0 from the matrix entry. An unknown handle still fails, but a setting the type
    // lacks is reported as 0 rather than as NOT_SUPPORTED.
    return writeSupport(calledFunction, controller, &Settings::skipFrames, supported);
}

zolt_nuv_status zolt_nuv_AutoController_SkipFrames_Set(zolt_nuv_handle controller, uint32_t count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SkipFrames_Set);
    // setRanged checks only min and max. The increment that GetRange reports is not applied, so
    // any value between the bounds is stored as given.
    return setRanged(calledFunction, controller, &Settings::skipFrames, &ControllerState::skipFrames, count);
}

zolt_nuv_status zolt_nuv_AutoController_SkipFrames_Get(zolt_nuv_handle controller, uint32_t* count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SkipFrames_Get);
    // Fails with NOT_SUPPORTED when the type has no skip-frames setting, even though every
    // ControllerState has the field.
    return readValue(calledFunction, controller, &Settings::skipFrames, &ControllerState::skipFrames, count);
}

zolt_nuv_status zolt_nuv_AutoController_SkipFrames_GetRange(zolt_nuv_handle controller, uint32_t* min, uint32_t* max, uint32_t* inc)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SkipFrames_GetRange);
    // All three out-pointers are checked before the lookup, so a call with a single null pointer
    // writes nothing.
    return readRange(calledFunction, controller, &Settings::skipFrames, min, max, inc);
}

zolt_nuv_status zolt_nuv_AutoController_Mode_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Mode_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::mode, supported);
}

// A change of mode starts the controller's status and regulation afresh: OFF, or not yet known until a
// frame is regulated in the new mode.
zolt_nuv_status zolt_nuv_AutoController_Mode_Set(zolt_nuv_handle controller, zolt_nuv_controller_automode mode)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Mode_Set);
    // setAccepted refuses a mode outside the type's list with INVALID_PARAMETER before this body
    // runs, so a refused mode leaves the state untouched.
    return setAccepted(calledFunction, controller, &Settings::mode, mode, [&](ControllerState& state) {
        // Only an actual change resets anything. Setting the mode the controller already has keeps
        // its status and regulation progress.
        if (state.mode != mode) {
            state.mode = mode;
            state.status = statusBeforeRegulation(mode);
            // Replacing the whole RegulationState drops everything the previous mode had built up.
            state.regulation = RegulationState{};
        }
    });
}

zolt_nuv_status zolt_nuv_AutoController_Mode_Get(zolt_nuv_handle controller, zolt_nuv_controller_automode* mode)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Mode_Get);
    // A type whose matrix has no mode setting fails with NOT_SUPPORTED here rather than reporting
    // a mode.
    return readValue(calledFunction, controller, &Settings::mode, &ControllerState::mode, mode);
}

zolt_nuv_status zolt_nuv_AutoController_BrightnessAlgorithm_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessAlgorithm_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::brightnessAlgorithm, supported);
}

zolt_nuv_status zolt_nuv_AutoController_BrightnessAlgorithm_Set(zolt_nuv_handle controller, zolt_nuv_controller_brightness_algorithm algorithm)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessAlgorithm_Set);
    // setChoice stores the value only when the type's accepted list holds it. Otherwise the
    // message lists the accepted numbers, as in "5 is not one of the accepted values 0, 1, 2".
    return setChoice(calledFunction, controller, &Settings::brightnessAlgorithm, &ControllerState::brightnessAlgorithm, algorithm);
}

zolt_nuv_status zolt_nuv_AutoController_BrightnessAlgorithm_Get(zolt_nuv_handle controller, zolt_nuv_controller_brightness_algorithm* algorithm)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessAlgorithm_Get);
    return readValue(calledFunction, controller, &Settings::brightnessAlgorithm, &ControllerState::brightnessAlgorithm, algorithm);
}

zolt_nuv_status zolt_nuv_AutoController_Status(zolt_nuv_handle controller, zolt_nuv_controller_status* status)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Status);
    if (status == nullptr) {
        return nullOutPointer(calledFunction);
    }
    // Status has no support-matrix entry; every live controller has one.
    return withController(calledFunction, controller, [&](ControllerState& state) {
        *status = state.status;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_GetLastAutoAverage(zolt_nuv_handle controller, uint8_t* average)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_GetLastAutoAverage);
    if (average == nullptr) {
        return nullOutPointer(calledFunction);
    }
    // Returns the value last stored in the state; this call does not regulate a frame.
    return withController(calledFunction, controller, [&](ControllerState& state) {
        *average = state.lastAverage;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_GetLastAutoAverages(zolt_nuv_handle controller, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_GetLastAutoAverages);
    // All three pointers are checked first, so a call with one null pointer leaves the other two
    // unwritten.
    if (red == nullptr || green == nullptr || blue == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withController(calledFunction, controller, [&](ControllerState& state) {
        *red = state.lastAverages[0];
        *green = state.lastAverages[1];
        *blue = state.lastAverages[2];
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_AutoTarget_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTarget_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::autoTarget, supported);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTarget_Set(zolt_nuv_handle controller, uint32_t target)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTarget_Set);
    // Takes the same path as SkipFrames: a value outside the matrix's range is refused, and a type
    // without the setting gets NOT_SUPPORTED.
    return setRanged(calledFunction, controller, &Settings::autoTarget, &ControllerState::autoTarget, target);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTarget_Get(zolt_nuv_handle controller, uint32_t* target)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTarget_Get);
    return readValue(calledFunction, controller, &Settings::autoTarget, &ControllerState::autoTarget, target);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTarget_GetRange(zolt_nuv_handle controller, uint32_t* min, uint32_t* max, uint32_t* inc)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTarget_GetRange);
    return readRange(calledFunction, controller, &Settings::autoTarget, min, max, inc);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTolerance_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTolerance_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::autoTolerance, supported);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTolerance_Set(zolt_nuv_handle controller, uint32_t tolerance)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTolerance_Set);
    // Tolerance is range-checked in the same way, and its increment is not enforced either.
    return setRanged(calledFunction, controller, &Settings::autoTolerance, &ControllerState::autoTolerance, tolerance);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTolerance_Get(zolt_nuv_handle controller, uint32_t* tolerance)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTolerance_Get);
    return readValue(calledFunction, controller, &Settings::autoTolerance, &ControllerState::autoTolerance, tolerance);
}

zolt_nuv_status zolt_nuv_AutoController_AutoTolerance_GetRange(zolt_nuv_handle controller, uint32_t* min, uint32_t* max, uint32_t* inc)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoTolerance_GetRange);
    return readRange(calledFunction, controller, &Settings::autoTolerance, min, max, inc);
}

zolt_nuv_status zolt_nuv_AutoController_AutoPercentile_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoPercentile_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::autoPercentile, supported);
}

zolt_nuv_status zolt_nuv_AutoController_AutoPercentile_Set(zolt_nuv_handle controller, double percentile)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoPercentile_Set);
    // setRanged's comparison is written so that a NaN percentile fails the range test and is
    // refused like an out-of-range value.
    return setRanged(calledFunction, controller, &Settings::autoPercentile, &ControllerState::autoPercentile, percentile);
}

zolt_nuv_status zolt_nuv_AutoController_AutoPercentile_Get(zolt_nuv_handle controller, double* percentile)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoPercentile_Get);
    return readValue(calledFunction, controller, &Settings::autoPercentile, &ControllerState::autoPercentile, percentile);
}

zolt_nuv_status zolt_nuv_AutoController_AutoPercentile_GetRange(zolt_nuv_handle controller, double* min, double* max, double* inc)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_AutoPercentile_GetRange);
    return readRange(calledFunction, controller, &Settings::autoPercentile, min, max, inc);
}

zolt_nuv_status zolt_nuv_AutoController_Algorithm_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Algorithm_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::algorithm, supported);
}

zolt_nuv_status zolt_nuv_AutoController_Algorithm_Set(zolt_nuv_handle controller, zolt_nuv_controller_algorithm algorithm)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Algorithm_Set);
    // Stores the algorithm only when it is in the type's accepted list; the list that GetList
    // reports is the same one.
    return setChoice(calledFunction, controller, &Settings::algorithm, &ControllerState::algorithm, algorithm);
}

zolt_nuv_status zolt_nuv_AutoController_Algorithm_Get(zolt_nuv_handle controller, zolt_nuv_controller_algorithm* algorithm)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Algorithm_Get);
    return readValue(calledFunction, controller, &Settings::algorithm, &ControllerState::algorithm, algorithm);
}

zolt_nuv_status zolt_nuv_AutoController_Algorithm_GetList(zolt_nuv_handle controller, zolt_nuv_controller_algorithm* list, uint32_t* count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Algorithm_GetList);
    // The list is filled in two calls. With a null list, *count receives the number of accepted
    // algorithms. Otherwise *count is the buffer's capacity and is overwritten with the number
    // needed. With a capacity of 2 and three accepted, *count becomes 3 and BUFFER_TOO_SMALL is
    // returned, with nothing copied.
    return listChoices(calledFunction, controller, &Settings::algorithm, list, count);
}

zolt_nuv_status zolt_nuv_AutoController_SharpnessAlgorithm_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SharpnessAlgorithm_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::sharpnessAlgorithm, supported);
}

zolt_nuv_status zolt_nuv_AutoController_SharpnessAlgorithm_Set(zolt_nuv_handle controller, zolt_nuv_controller_sharpness_algorithm algorithm)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SharpnessAlgorithm_Set);
    return setChoice(calledFunction, controller, &Settings::sharpnessAlgorithm, &ControllerState::sharpnessAlgorithm, algorithm);
}

zolt_nuv_status zolt_nuv_AutoController_SharpnessAlgorithm_Get(zolt_nuv_handle controller, zolt_nuv_controller_sharpness_algorithm* algorithm)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SharpnessAlgorithm_Get);
    return readValue(calledFunction, controller, &Settings::sharpnessAlgorithm, &ControllerState::sharpnessAlgorithm, algorithm);
}

zolt_nuv_status zolt_nuv_AutoController_SharpnessAlgorithm_GetList(zolt_nuv_handle controller, zolt_nuv_controller_sharpness_algorithm* list, uint32_t* count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_SharpnessAlgorithm_GetList);
    // A null count fails before the lookup; the same sizing rules as the algorithm list apply.
    return listChoices(calledFunction, controller, &Settings::sharpnessAlgorithm, list, count);
}

zolt_nuv_status zolt_nuv_AutoController_Limit_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Limit_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::limit, supported);
}

zolt_nuv_status zolt_nuv_AutoController_Limit_Set(zolt_nuv_handle controller, zolt_nuv_controller_limit limit)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Limit_Set);
    // A limit is a pair with no range query, so it goes through withSetting and checkLimit rather
    // than setRanged.
    return withSetting(calledFunction, controller, &Settings::limit,
                       [&](ControllerState& state, const ControllerLimitSetting& setting) {
                           const zolt_nuv_status status = checkLimit(calledFunction, setting, limit);
                           // state.limit changes only on success, so a refused limit leaves the
                           // previous one in force.
                           if (status == ZOLT_NUV_STATUS_SUCCESS) {
                               state.limit = limit;
                           }
                           return status;
                       });
}

zolt_nuv_status zolt_nuv_AutoController_Limit_Get(zolt_nuv_handle controller, zolt_nuv_controller_limit* limit)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Limit_Get);
    return readValue(calledFunction, controller, &Settings::limit, &ControllerState::limit, limit);
}

zolt_nuv_status zolt_nuv_AutoController_Limit_Default(zolt_nuv_handle controller, zolt_nuv_controller_limit* limit)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Limit_Default);
    // readInitial gives the matrix's initial value for the type, not the controller's current
    // limit, so Limit_Set never changes what this returns.
    return readInitial(calledFunction, controller, &Settings::limit, limit);
}

zolt_nuv_status zolt_nuv_AutoController_Hysteresis_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Hysteresis_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::hysteresis, supported);
}

zolt_nuv_status zolt_nuv_AutoController_Hysteresis_Set(zolt_nuv_handle controller, uint8_t hysteresis)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Hysteresis_Set);
    // The value is a byte; describeNumber promotes it, so a refusal message shows the number
    // rather than a character.
    return setRanged(calledFunction, controller, &Settings::hysteresis, &ControllerState::hysteresis, hysteresis);
}

zolt_nuv_status zolt_nuv_AutoController_Hysteresis_Get(zolt_nuv_handle controller, uint8_t* hysteresis)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Hysteresis_Get);
    return readValue(calledFunction, controller, &Settings::hysteresis, &ControllerState::hysteresis, hysteresis);
}

zolt_nuv_status zolt_nuv_AutoController_Hysteresis_Default(zolt_nuv_handle controller, uint8_t* hysteresis)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Hysteresis_Default);
    // Like Limit_Default, reads the matrix's initial value rather than the current one.
    return readInitial(calledFunction, controller, &Settings::hysteresis, hysteresis);
}

zolt_nuv_status zolt_nuv_AutoController_Hysteresis_GetRange(zolt_nuv_handle controller, uint8_t* min, uint8_t* max, uint8_t* inc)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Hysteresis_GetRange);
    return readRange(calledFunction, controller, &Settings::hysteresis, min, max, inc);
}

} // extern "C"
