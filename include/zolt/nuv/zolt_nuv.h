// C interface of the regulation library libqor_zolt_nuv: its enumerations and records (in the two
// headers below) and its functions.
#ifndef ZOLT_NUV_ZOLT_NUV_H
#define ZOLT_NUV_ZOLT_NUV_H

#include "zolt/nuv/zolt_nuv_enums.h"
#include "zolt/nuv/zolt_nuv_records.h"

// The wrapper reaches the functions through the class layer only, so they are hidden from SWIG.
#ifndef SWIG
#ifdef __cplusplus
extern "C" {
#endif

// What the library calls back; the context given at registration always comes last. The registration
// functions take these as untyped pointers, since one function registers every kind.
typedef void (*zolt_nuv_finished_callback_function)(void* context);
// The two int values come before the context. The registration functions take every callback as an
// untyped pointer, so the compiler cannot check that a function of this type is registered for the
// matching kind.
typedef void (*zolt_nuv_processing_data_callback_function)(int first, int second, void* context);
// Receives a pointer to a zolt_nuv_process_data record, declared in the records header, and then
// the context.
typedef void (*zolt_nuv_processing_callback_function)(zolt_nuv_process_data* data, void* context);

// Library as a whole.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_Init(void);
// Like every function declared here, it answers a ZOLT_NUV_API_STATUS. Any result comes back
// through pointer parameters, never as the return value.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_Exit(void);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_GetVersion(uint32_t* major, uint32_t* minor, uint32_t* subminor, uint32_t* patch);
// With a null buffer, *size receives the size the text needs, terminating zero included;
// otherwise *size is the buffer's capacity.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_GetLastError(int32_t* code, char* buffer, size_t* size);

// Auto-feature manager.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_Create(zolt_nuv_handle* manager, zolt_nuv_handle nodeMap);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_Destroy(zolt_nuv_handle manager);
// AddController and RemoveController take a controller handle the caller already has.
// CreateController below instead makes a controller through the manager from a controller type.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_AddController(zolt_nuv_handle manager, zolt_nuv_handle controller);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_RemoveController(zolt_nuv_handle manager, zolt_nuv_handle controller);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_CreateController(zolt_nuv_handle manager, zolt_nuv_handle* controller, zolt_nuv_controllerType type);
// DestroyController ends one controller through the manager, and DestroyAllController ends all of
// its controllers. A controller's end waits for its events on other threads, so the wrapper puts
// these ends off while it holds a list lock.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_DestroyController(zolt_nuv_handle manager, zolt_nuv_handle controller);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_DestroyAllController(zolt_nuv_handle manager);
// Hands one image handle to the manager. Status below writes through a BOOL8 whether the manager
// is processing.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_Process(zolt_nuv_handle manager, zolt_nuv_handle image);
// Takes the gain as a handle rather than as a number, whereas SetCCM takes a plain float array.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_SetGainVGX(zolt_nuv_handle manager, zolt_nuv_handle gain);
// ccm: count values of a row-major 3x3 matrix (count is 9).
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_SetCCM(zolt_nuv_handle manager, const float* ccm, uint32_t count);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_Status(zolt_nuv_handle manager, zolt_nuv_BOOL8* processing);
// Asks the manager, not a controller, whether a controller type is supported, so the type can be
// checked before CreateController is called.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoFeatureManager_Controller_IsSupported(zolt_nuv_handle manager, zolt_nuv_controllerType type, zolt_nuv_BOOL8* supported);

// Controller lifetime.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Create(zolt_nuv_handle* controller, zolt_nuv_controllerType type);
// Ends a controller made by AutoController_Create. This waits for the controller's events running
// on other threads, so it must not run while the thread holds a lock those callbacks may wait for.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Destroy(zolt_nuv_handle controller);
// Writes the controller's type through the pointer.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Type_Get(zolt_nuv_handle controller, zolt_nuv_controllerType* type);

// Skipped frames.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SkipFrames_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// Each setting below follows one pattern: IsSupported writes a BOOL8, Set takes the value, Get
// writes it back, and GetRange, where declared, writes min, max and inc through three separate
// pointers.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SkipFrames_Set(zolt_nuv_handle controller, uint32_t count);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SkipFrames_Get(zolt_nuv_handle controller, uint32_t* count);
// The three values fill a Range<uint32_t>, whose valid values lie inc apart. For example, with min
// 0, max 10 and inc 2, the valid values are 0, 2, 4, 6, 8 and 10.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SkipFrames_GetRange(zolt_nuv_handle controller, uint32_t* min, uint32_t* max, uint32_t* inc);

// Region of interest and its preset.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ROI_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// The rectangle goes in by value and comes back from ROI_Get through a pointer.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ROI_Set(zolt_nuv_handle controller, zolt_nuv_rectangle rect);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ROI_Get(zolt_nuv_handle controller, zolt_nuv_rectangle* rect);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ROI_Preset_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// Chooses a preset region instead of giving a rectangle. It has its own support query, on the line
// above.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ROI_Preset_Set(zolt_nuv_handle controller, zolt_nuv_roi_preset preset);

// Mode.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Mode_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// The same zolt_nuv_controller_automode type also sets each brightness component's mode, further
// down.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Mode_Set(zolt_nuv_handle controller, zolt_nuv_controller_automode mode);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Mode_Get(zolt_nuv_handle controller, zolt_nuv_controller_automode* mode);

// Brightness algorithm.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessAlgorithm_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessAlgorithm_Set(zolt_nuv_handle controller, zolt_nuv_controller_brightness_algorithm algorithm);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessAlgorithm_Get(zolt_nuv_handle controller, zolt_nuv_controller_brightness_algorithm* algorithm);

// Status and last averages of the controller's regulation.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Status(zolt_nuv_handle controller, zolt_nuv_controller_status* status);
// Gives a single average, while GetLastAutoAverages below gives separate red, green and blue
// values, each as a uint8_t.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GetLastAutoAverage(zolt_nuv_handle controller, uint8_t* average);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GetLastAutoAverages(zolt_nuv_handle controller, uint8_t* red, uint8_t* green, uint8_t* blue);

// Auto target, tolerance and percentile.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTarget_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTarget_Set(zolt_nuv_handle controller, uint32_t target);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTarget_Get(zolt_nuv_handle controller, uint32_t* target);
// Target and tolerance ranges come as uint32_t triples. The percentile's range, below, comes as
// doubles, so its inc may be a fraction.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTarget_GetRange(zolt_nuv_handle controller, uint32_t* min, uint32_t* max, uint32_t* inc);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTolerance_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTolerance_Set(zolt_nuv_handle controller, uint32_t tolerance);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTolerance_Get(zolt_nuv_handle controller, uint32_t* tolerance);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoTolerance_GetRange(zolt_nuv_handle controller, uint32_t* min, uint32_t* max, uint32_t* inc);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoPercentile_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// The percentile is a double, unlike the integer target and tolerance above.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoPercentile_Set(zolt_nuv_handle controller, double percentile);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoPercentile_Get(zolt_nuv_handle controller, double* percentile);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_AutoPercentile_GetRange(zolt_nuv_handle controller, double* min, double* max, double* inc);

// Search and sharpness algorithms. The list functions are called twice: a null buffer asks for
// the count, a buffer takes *count as its capacity in elements.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Algorithm_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// Set and Get handle one algorithm, and GetList below gives those the controller offers.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Algorithm_Set(zolt_nuv_handle controller, zolt_nuv_controller_algorithm algorithm);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Algorithm_Get(zolt_nuv_handle controller, zolt_nuv_controller_algorithm* algorithm);
// A first call with a null list might set *count to 4. The caller then allocates four elements,
// sets *count to 4 and calls again to receive them.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Algorithm_GetList(zolt_nuv_handle controller, zolt_nuv_controller_algorithm* list, uint32_t* count);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SharpnessAlgorithm_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SharpnessAlgorithm_Set(zolt_nuv_handle controller, zolt_nuv_controller_sharpness_algorithm algorithm);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SharpnessAlgorithm_Get(zolt_nuv_handle controller, zolt_nuv_controller_sharpness_algorithm* algorithm);
// Follows the same two-call pattern as Algorithm_GetList, for sharpness algorithms.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_SharpnessAlgorithm_GetList(zolt_nuv_handle controller, zolt_nuv_controller_sharpness_algorithm* list, uint32_t* count);

// Weighted regions of interest; the query of the regions is a two-call list function as above.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Weighted_ROI_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// The regions go in as a read-only array of count weighted rectangles.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Weighted_ROI_Set(zolt_nuv_handle controller, const zolt_nuv_weighted_rectangle* list, uint32_t count);
// Writes a size into a zolt_nuv_size record through the pointer.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Weighted_ROI_Min_Size(zolt_nuv_handle controller, zolt_nuv_size* size);
// Follows the two-call pattern of Algorithm_GetList, with *count in elements.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Weighted_ROI_Get(zolt_nuv_handle controller, zolt_nuv_weighted_rectangle* list, uint32_t* count);

// Limit and hysteresis of the search algorithm.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Limit_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Limit_Set(zolt_nuv_handle controller, zolt_nuv_controller_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Limit_Get(zolt_nuv_handle controller, zolt_nuv_controller_limit* limit);
// Writes the default limit, separate from the current one that Limit_Get writes.
// Hysteresis_Default below does the same for the hysteresis.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Limit_Default(zolt_nuv_handle controller, zolt_nuv_controller_limit* limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Hysteresis_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Hysteresis_Set(zolt_nuv_handle controller, uint8_t hysteresis);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Hysteresis_Get(zolt_nuv_handle controller, uint8_t* hysteresis);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Hysteresis_Default(zolt_nuv_handle controller, uint8_t* hysteresis);
// Unlike the limit, the hysteresis has a range, given as three uint8_t values.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Hysteresis_GetRange(zolt_nuv_handle controller, uint8_t* min, uint8_t* max, uint8_t* inc);

// Brightness components. The mode support query concerns the controller as a whole.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
// Asked per component, unlike Mode_IsSupported on the line above, which concerns the controller as
// a whole.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessComponent_Unit_IsSupported(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessComponent_Mode_Set(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_controller_automode mode);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessComponent_Mode_Get(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_controller_automode* mode);
// Reports one component's status in the same zolt_nuv_controller_status type that
// AutoController_Status uses.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessComponent_Status(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_controller_status* status);

// Gain and exposure limits. The gain setters answer ZOLT_NUV_STATUS_VALUE_ADJUSTED when they clamped the limit.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainLimit_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainLimit_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainLimit_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit);
// This range is written into a single zolt_nuv_double_limit record, the type the limit itself
// uses, not through separate pointers.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainLimit_GetRange(zolt_nuv_handle controller, zolt_nuv_double_limit* range);
// The analog, digital, combined and host gain limits each repeat GainLimit's Set, Get and GetRange
// trio with the same record type.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainAnalogLimit_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainAnalogLimit_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainAnalogLimit_GetRange(zolt_nuv_handle controller, zolt_nuv_double_limit* range);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainDigitalLimit_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainDigitalLimit_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainDigitalLimit_GetRange(zolt_nuv_handle controller, zolt_nuv_double_limit* range);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainCombinedLimit_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainCombinedLimit_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainCombinedLimit_GetRange(zolt_nuv_handle controller, zolt_nuv_double_limit* range);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainHostLimit_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainHostLimit_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_GainHostLimit_GetRange(zolt_nuv_handle controller, zolt_nuv_double_limit* range);
// Exposure limits use the same record type and trio. The ZOLT_NUV_STATUS_VALUE_ADJUSTED answer is
// stated above for the gain setters only.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ExposureLimit_Set(zolt_nuv_handle controller, zolt_nuv_double_limit limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ExposureLimit_Get(zolt_nuv_handle controller, zolt_nuv_double_limit* limit);
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_ExposureLimit_GetRange(zolt_nuv_handle controller, zolt_nuv_double_limit* range);

// Callback registration. callback is one of the function types above, matching the kind; a null
// callback with a null context removes the registration of that kind.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_Callback_Set(zolt_nuv_handle controller, zolt_nuv_callback_type kind, void* callback, void* context);
// Works like Callback_Set for one brightness component, chosen by component, and takes the same
// kind, callback and context parameters.
ZOLT_NUV_API ZOLT_NUV_API_STATUS zolt_nuv_AutoController_BrightnessComponent_Callback_Set(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_callback_type kind, void* callback, void* context);

#ifdef __cplusplus
}
#endif
#endif // SWIG

#endif // ZOLT_NUV_ZOLT_NUV_H
