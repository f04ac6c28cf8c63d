// C interface of the regulation library libqor_zolt_nuv: its scalar types and enumerations.
// Kept apart from the records so that the wrapper can declare the enumerations before the classes
// that use them and the records in their own place.
#ifndef ZOLT_NUV_ZOLT_NUV_ENUMS_H
#define ZOLT_NUV_ZOLT_NUV_ENUMS_H

#include <stddef.h>
#include <stdint.h>

// Every function returns this status; the class layer spells the return type through the macro.
#define ZOLT_NUV_API_STATUS zolt_nuv_status

#ifndef SWIG
#if defined(ZOLT_NUV_BUILDING_LIBRARY)
#define ZOLT_NUV_API __attribute__((visibility("default")))
#else
#define ZOLT_NUV_API
#endif

// Enumeration values cross the interface as 32-bit signed ints that nobody checks against the named
// members. C++ needs the fixed underlying type to make every such value a valid enumeration value.
#ifdef __cplusplus
#define ZOLT_NUV_ENUM_BASE : int32_t
#else
#define ZOLT_NUV_ENUM_BASE
#endif
#else
#define ZOLT_NUV_ENUM_BASE
#endif

// Opaque handle of a library object (manager, controller) and of the sibling libraries' node map,
// image and gain objects. A full 64-bit word, so that a truncation shows at once.
typedef uint64_t zolt_nuv_handle;

// One-byte flag; any value other than 0 means true.
typedef uint8_t zolt_nuv_BOOL8;

// The wrapper installs the members of these enumerations as module constants, in declaration order.

typedef enum zolt_nuv_status ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_STATUS_SUCCESS = 0,
    ZOLT_NUV_STATUS_ERROR = 1,
    ZOLT_NUV_STATUS_NOT_INITIALIZED = 2,
    ZOLT_NUV_STATUS_INVALID_PARAMETER = 3,
    ZOLT_NUV_STATUS_ACCESS_DENIED = 4,
    ZOLT_NUV_STATUS_BUSY = 5,
    ZOLT_NUV_STATUS_BUFFER_TOO_SMALL = 6,
    ZOLT_NUV_STATUS_INVALID_IMAGE_FORMAT = 7,
    ZOLT_NUV_STATUS_NOT_SUPPORTED = 8,
    // Not a failure: the library accepted the call after adjusting a value into its valid range.
    ZOLT_NUV_STATUS_VALUE_ADJUSTED = 9
} zolt_nuv_status;

typedef enum zolt_nuv_controllerType ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_TYPE_INVALID = 0,
    ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS = 1,
    ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE = 2,
    ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS = 5
} zolt_nuv_controllerType;

typedef enum zolt_nuv_controller_automode ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_AUTOMODE_OFF = 0,
    ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS = 1,
    ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE = 2
} zolt_nuv_controller_automode;

// A controller's own state: a value to report, never a failure of the call that reads it.
typedef enum zolt_nuv_controller_status ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_STATUS_UNDEFINED = 0,
    ZOLT_NUV_CONTROLLER_STATUS_OFF = 1,
    ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS = 2,
    ZOLT_NUV_CONTROLLER_STATUS_FINISHED = 3,
    ZOLT_NUV_CONTROLLER_STATUS_BUSY = 4,
    ZOLT_NUV_CONTROLLER_STATUS_CANCELED = 5,
    ZOLT_NUV_CONTROLLER_STATUS_ERROR = 6,
    ZOLT_NUV_CONTROLLER_STATUS_SKIPPED = 7
} zolt_nuv_controller_status;

// The search algorithm of a controller.
typedef enum zolt_nuv_controller_algorithm ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_ALGORITHM_AUTO = 0,
    ZOLT_NUV_CONTROLLER_ALGORITHM_GOLDEN_RATIO_SEARCH = 1,
    ZOLT_NUV_CONTROLLER_ALGORITHM_HILL_CLIMBING_SEARCH = 2,
    ZOLT_NUV_CONTROLLER_ALGORITHM_GLOBAL_SEARCH = 3,
    ZOLT_NUV_CONTROLLER_ALGORITHM_FULL_SCAN = 4
} zolt_nuv_controller_algorithm;

typedef enum zolt_nuv_controller_brightness_algorithm ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN = 0,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN = 1
} zolt_nuv_controller_brightness_algorithm;

typedef enum zolt_nuv_controller_sharpness_algorithm ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_AUTO = 0,
    ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_TENENGRAD = 1,
    ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_SOBEL = 2,
    ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_MEAN_SCORE = 3,
    ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_HISTOGRAM_VARIANCE = 4
} zolt_nuv_controller_sharpness_algorithm;

typedef enum zolt_nuv_controller_brightness_component ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_INVALID = 0,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE = 1,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN = 2,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_ANALOG_GAIN = 3,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_DIGITAL_GAIN = 4,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_COMBINED_GAIN = 5,
    ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_HOST_GAIN = 6
} zolt_nuv_controller_brightness_component;

// Shares the values of the brightness components it has in common with them.
typedef enum zolt_nuv_controller_whitebalance_component ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_INVALID = 0,
    ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_ANALOG_GAIN = 3,
    ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_DIGITAL_GAIN = 4,
    ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_COMBINED_GAIN = 5,
    ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_HOST_GAIN = 6
} zolt_nuv_controller_whitebalance_component;

typedef enum zolt_nuv_roi_weight ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_ROI_WEIGHT_WEAK = 33,
    ZOLT_NUV_CONTROLLER_ROI_WEIGHT_MEDIUM = 66,
    ZOLT_NUV_CONTROLLER_ROI_WEIGHT_STRONG = 99
} zolt_nuv_roi_weight;

typedef enum zolt_nuv_callback_type ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED = 0,
    ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA = 1,
    ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING = 2
} zolt_nuv_callback_type;

typedef enum zolt_nuv_roi_preset ZOLT_NUV_ENUM_BASE {
    ZOLT_NUV_CONTROLLER_ROI_PRESET_CENTER = 0
} zolt_nuv_roi_preset;

#if defined(__cplusplus) && !defined(SWIG)
static_assert(sizeof(zolt_nuv_status) == 4, "statuses are 32-bit");
static_assert(sizeof(zolt_nuv_controllerType) == 4, "enumerations are 32-bit");
static_assert(sizeof(zolt_nuv_controller_whitebalance_component) == 4, "the reserved area below depends on it");
static_assert(sizeof(zolt_nuv_handle) == 8, "handles are 64-bit");
static_assert(sizeof(zolt_nuv_BOOL8) == 1, "the flag is one byte");
#endif

#endif // ZOLT_NUV_ZOLT_NUV_ENUMS_H
