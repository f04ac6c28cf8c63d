// The functions that this build of the stand-in library does not implement yet: each answers
// ZOLT_NUV_STATUS_NOT_SUPPORTED with a last-error text that names it.
#include <string>

#include "instrumentation.h"

namespace {

// Builds the failure answer shared by every stub below: the last-error text begins with whatever
// zolt_sim::functionName gives for the enumerator, followed by the fixed sentence, and the status
// is recorded before it is returned.
zolt_nuv_status notAvailable(zolt_sim::Function function)
{
    // The conversion to std::string makes the + a string concatenation, so the error text is
    // assembled before setLastError receives it. The status passed here is the one returned on the
    // next line, so a caller that reads the last error sees the same code that the call returned.
    zolt_sim::setLastError(ZOLT_NUV_STATUS_NOT_SUPPORTED,
                           std::string(zolt_sim::functionName(function)) + ": not available in this build of the stand-in library");
    // No output pointer of the stub is written before this return, so whatever a caller's out
    // variables held before the call stays in them.
    return ZOLT_NUV_STATUS_NOT_SUPPORTED;
}

} // namespace

// Parameters are unnamed: none is looked at. Defining these with C linkage makes the compiler
// refuse any signature that differs from the declaration.
#define ZOLT_SIM_NOT_AVAILABLE(name, ...)                  \
    zolt_nuv_status name(__VA_ARGS__)                      \
    {                                                      \
        ZOLT_SIM_ENTER(name);                              \
        return notAvailable(zolt_sim::Function::name);     \
    }

extern "C" {

// Each line expands to one extern "C" function named by its first argument, with the remaining
// arguments as its unnamed parameter types; this first one becomes zolt_nuv_status
// zolt_nuv_AutoFeatureManager_Create(zolt_nuv_handle*, zolt_nuv_handle), which runs ZOLT_SIM_ENTER
// and then notAvailable. The same name must also exist as an enumerator of zolt_sim::Function, or
// the line does not compile. A function implemented elsewhere under the same C name must have its
// line removed here, because two definitions of one C symbol do not link.
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_Create, zolt_nuv_handle*, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_Destroy, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_AddController, zolt_nuv_handle, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_RemoveController, zolt_nuv_handle, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_CreateController, zolt_nuv_handle, zolt_nuv_handle*, zolt_nuv_controllerType)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_DestroyController, zolt_nuv_handle, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_DestroyAllController, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_Process, zolt_nuv_handle, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_SetGainVGX, zolt_nuv_handle, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_SetCCM, zolt_nuv_handle, const float*, uint32_t)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_Status, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoFeatureManager_Controller_IsSupported, zolt_nuv_handle, zolt_nuv_controllerType, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Create, zolt_nuv_handle*, zolt_nuv_controllerType)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Destroy, zolt_nuv_handle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Type_Get, zolt_nuv_handle, zolt_nuv_controllerType*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SkipFrames_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SkipFrames_Set, zolt_nuv_handle, uint32_t)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SkipFrames_Get, zolt_nuv_handle, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SkipFrames_GetRange, zolt_nuv_handle, uint32_t*, uint32_t*, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ROI_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ROI_Set, zolt_nuv_handle, zolt_nuv_rectangle)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ROI_Get, zolt_nuv_handle, zolt_nuv_rectangle*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ROI_Preset_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ROI_Preset_Set, zolt_nuv_handle, zolt_nuv_roi_preset)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Mode_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Mode_Set, zolt_nuv_handle, zolt_nuv_controller_automode)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Mode_Get, zolt_nuv_handle, zolt_nuv_controller_automode*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessAlgorithm_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessAlgorithm_Set, zolt_nuv_handle, zolt_nuv_controller_brightness_algorithm)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessAlgorithm_Get, zolt_nuv_handle, zolt_nuv_controller_brightness_algorithm*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Status, zolt_nuv_handle, zolt_nuv_controller_status*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GetLastAutoAverage, zolt_nuv_handle, uint8_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GetLastAutoAverages, zolt_nuv_handle, uint8_t*, uint8_t*, uint8_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTarget_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTarget_Set, zolt_nuv_handle, uint32_t)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTarget_Get, zolt_nuv_handle, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTarget_GetRange, zolt_nuv_handle, uint32_t*, uint32_t*, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTolerance_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTolerance_Set, zolt_nuv_handle, uint32_t)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTolerance_Get, zolt_nuv_handle, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoTolerance_GetRange, zolt_nuv_handle, uint32_t*, uint32_t*, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoPercentile_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoPercentile_Set, zolt_nuv_handle, double)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoPercentile_Get, zolt_nuv_handle, double*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_AutoPercentile_GetRange, zolt_nuv_handle, double*, double*, double*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Algorithm_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Algorithm_Set, zolt_nuv_handle, zolt_nuv_controller_algorithm)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Algorithm_Get, zolt_nuv_handle, zolt_nuv_controller_algorithm*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Algorithm_GetList, zolt_nuv_handle, zolt_nuv_controller_algorithm*, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SharpnessAlgorithm_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SharpnessAlgorithm_Set, zolt_nuv_handle, zolt_nuv_controller_sharpness_algorithm)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SharpnessAlgorithm_Get, zolt_nuv_handle, zolt_nuv_controller_sharpness_algorithm*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_SharpnessAlgorithm_GetList, zolt_nuv_handle, zolt_nuv_controller_sharpness_algorithm*, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Weighted_ROI_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Weighted_ROI_Set, zolt_nuv_handle, const zolt_nuv_weighted_rectangle*, uint32_t)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Weighted_ROI_Min_Size, zolt_nuv_handle, zolt_nuv_size*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Weighted_ROI_Get, zolt_nuv_handle, zolt_nuv_weighted_rectangle*, uint32_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Limit_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Limit_Set, zolt_nuv_handle, zolt_nuv_controller_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Limit_Get, zolt_nuv_handle, zolt_nuv_controller_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Limit_Default, zolt_nuv_handle, zolt_nuv_controller_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Hysteresis_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Hysteresis_Set, zolt_nuv_handle, uint8_t)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Hysteresis_Get, zolt_nuv_handle, uint8_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Hysteresis_Default, zolt_nuv_handle, uint8_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Hysteresis_GetRange, zolt_nuv_handle, uint8_t*, uint8_t*, uint8_t*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessComponent_Unit_IsSupported, zolt_nuv_handle, zolt_nuv_controller_brightness_component, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessComponent_Mode_Set, zolt_nuv_handle, zolt_nuv_controller_brightness_component, zolt_nuv_controller_automode)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessComponent_Mode_Get, zolt_nuv_handle, zolt_nuv_controller_brightness_component, zolt_nuv_controller_automode*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessComponent_Status, zolt_nuv_handle, zolt_nuv_controller_brightness_component, zolt_nuv_controller_status*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainLimit_IsSupported, zolt_nuv_handle, zolt_nuv_BOOL8*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainLimit_Set, zolt_nuv_handle, zolt_nuv_double_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainLimit_Get, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainLimit_GetRange, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainAnalogLimit_Set, zolt_nuv_handle, zolt_nuv_double_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainAnalogLimit_Get, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainAnalogLimit_GetRange, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainDigitalLimit_Set, zolt_nuv_handle, zolt_nuv_double_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainDigitalLimit_Get, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainDigitalLimit_GetRange, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainCombinedLimit_Set, zolt_nuv_handle, zolt_nuv_double_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainCombinedLimit_Get, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainCombinedLimit_GetRange, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainHostLimit_Set, zolt_nuv_handle, zolt_nuv_double_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainHostLimit_Get, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_GainHostLimit_GetRange, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ExposureLimit_Set, zolt_nuv_handle, zolt_nuv_double_limit)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ExposureLimit_Get, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_ExposureLimit_GetRange, zolt_nuv_handle, zolt_nuv_double_limit*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_Callback_Set, zolt_nuv_handle, zolt_nuv_callback_type, void*, void*)
ZOLT_SIM_NOT_AVAILABLE(zolt_nuv_AutoController_BrightnessComponent_Callback_Set, zolt_nuv_handle, zolt_nuv_controller_brightness_component, zolt_nuv_callback_type, void*, void*)

} // extern "C"
