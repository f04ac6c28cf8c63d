// C interface of the regulation library libqor_zolt_nuv: the records it exchanges.
#ifndef ZOLT_NUV_ZOLT_NUV_RECORDS_H
#define ZOLT_NUV_ZOLT_NUV_RECORDS_H

#include "zolt/nuv/zolt_nuv_enums.h"

// Layouts of the records below are shared byte for byte with the library.
// Every processing record starts with the same head; controller_type tells which record a
// zolt_nuv_process_data pointer really addresses.

typedef struct zolt_nuv_process_data {
    /**
     * Current controller status
     *
     * The operational status of the controller at the time of processing.
     * Indicates whether the controller is actively processing, has finished, or has met an error.
     *
     * @see zolt_nuv_controller_status
     */
    zolt_nuv_controller_status controller_status;
    /**
     * Type of controller generating this data
     *
     * Identifies which type of controller (brightness, focus, white balance) provides the processing data.
     * Use it to determine the appropriate cast for accessing extended data.
     *
     * @see zolt_nuv_controllerType
     */
    zolt_nuv_controllerType controller_type;
    /**
     * Reserved space for future extensions
     *
     * Reserved bytes for future extensions of the interface.
     * Not to be accessed or modified.
     */
    char reserved[32];
} zolt_nuv_process_data;

typedef struct zolt_nuv_process_data_brightness {
    /**
     * Current controller status
     *
     * The operational status of the brightness controller at the time of processing.
     *
     * @see zolt_nuv_controller_status
     */
    zolt_nuv_controller_status controller_status;
    /**
     * Controller type (always BRIGHTNESS)
     *
     * Always ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS for this structure.
     *
     * @see zolt_nuv_controllerType
     */
    zolt_nuv_controllerType controller_type;
    /**
     * Current brightness component being processed
     *
     * Indicates which brightness adjustment mechanism (exposure, analog gain, digital gain, etc.)
     * the controller is processing.
     *
     * @see zolt_nuv_controller_brightness_component
     */
    zolt_nuv_controller_brightness_component controller_component;
    /**
     * Calculated mean brightness value
     *
     * The mean brightness computed by the current image analysis.
     * The controller uses it to decide its brightness adjustments.
     * Its scale and interpretation depend on the image format and the controller's configuration.
     */
    int mean;
    /**
     * Reserved space for future extensions
     *
     * Reserved bytes for future extensions of the interface.
     * Not to be accessed or modified.
     */
    char reserved[64];
} zolt_nuv_process_data_brightness;

typedef struct zolt_nuv_process_data_whitebalance {
    /**
     * Current controller status
     *
     * The operational status of the white balance controller at the time of processing.
     *
     * @see zolt_nuv_controller_status
     */
    zolt_nuv_controller_status controller_status;
    /**
     * Controller type (always WHITE_BALANCE)
     *
     * Always ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE for this structure.
     *
     * @see zolt_nuv_controllerType
     */
    zolt_nuv_controllerType controller_type;
    /**
     * Calculated mean red channel value
     *
     * The mean brightness of the red channel from the current image analysis.
     * Used for the white balance calculations.
     */
    int mean_r;
    /**
     * Calculated mean green channel value
     *
     * The mean brightness of the green channel from the current image analysis.
     * Used for the white balance calculations.
     */
    int mean_g;
    /**
     * Calculated mean blue channel value
     *
     * The mean brightness of the blue channel from the current image analysis.
     * Used for the white balance calculations.
     */
    int mean_b;
    /**
     * Current white balance component being processed
     *
     * Indicates which white balance adjustment mechanism (analog gain, digital gain, combined gain, etc.)
     * is being processed.
     *
     * @see zolt_nuv_controller_whitebalance_component
     */
    zolt_nuv_controller_whitebalance_component controller_component;
    /**
     * Reserved space for future extensions
     *
     * Reserved bytes for future extensions of the interface.
     * Not to be accessed or modified.
     */
    char reserved[64-sizeof(zolt_nuv_controller_whitebalance_component)];
} zolt_nuv_process_data_whitebalance;

typedef struct zolt_nuv_process_data_focus {
    /**
     * Current controller status
     *
     * The operational status of the focus controller at the time of processing.
     *
     * @see zolt_nuv_controller_status
     */
    zolt_nuv_controller_status controller_status;
    /**
     * Controller type (always AUTOFOCUS)
     *
     * Always ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS for this structure.
     *
     * @see zolt_nuv_controllerType
     */
    zolt_nuv_controllerType controller_type;
    /**
     * Current focus position
     *
     * The current focus position of the camera's lens: the physical position that the focus algorithm evaluates.
     * Units and range depend on the camera and lens.
     */
    int focus_value;
    /**
     * Current sharpness measurement
     *
     * The sharpness computed from the current image with the configured sharpness algorithm.
     * Higher values usually mean a sharper image; scale and range depend on the algorithm.
     *
     * @see zolt_nuv_controller_sharpness_algorithm
     */
    int sharpness_value;
    /**
     * Reserved space for future extensions
     *
     * Reserved bytes for future extensions of the interface.
     * Not to be accessed or modified.
     */
    char reserved[64];
} zolt_nuv_process_data_focus;

typedef struct zolt_nuv_size {
    /**
     * Width dimension in pixels
     *
     * The horizontal extent of the size. Must be greater than 0 for valid sizes.
     *
     * @note Maximum value depends on camera and system capabilities
     */
    uint32_t width;
    /**
     * Height dimension in pixels
     *
     * The vertical extent of the size. Must be greater than 0 for valid sizes.
     *
     * @note Maximum value depends on camera and system capabilities
     */
    uint32_t height;
} zolt_nuv_size;

typedef struct zolt_nuv_position {
    /**
     * X-coordinate (horizontal position)
     *
     * The horizontal position in pixels from the left edge.
     * Zero represents the leftmost position.
     */
    uint32_t x;
    /**
     * Y-coordinate (vertical position)
     *
     * The vertical position in pixels from the top edge.
     * Zero represents the topmost position.
     */
    uint32_t y;
} zolt_nuv_position;

typedef struct zolt_nuv_rectangle {
    /**
     * X-coordinate of top-left corner
     *
     * The horizontal position of the rectangle's left edge in pixels.
     */
    uint32_t x;
    /**
     * Y-coordinate of top-left corner
     *
     * The vertical position of the rectangle's top edge in pixels.
     */
    uint32_t y;
    /**
     * Width of rectangle in pixels
     *
     * The horizontal extent of the rectangle. Must be greater than 0.
     */
    uint32_t width;
    /**
     * Height of rectangle in pixels
     *
     * The vertical extent of the rectangle. Must be greater than 0.
     */
    uint32_t height;
} zolt_nuv_rectangle;

// Passed to and from the library as arrays with a stride of 20 bytes.
typedef struct zolt_nuv_weighted_rectangle {
    /**
     * Rectangular region definition
     *
     * The rectangular area within the image where focus analysis will be performed.
     * Must be within the image boundaries.
     */
    zolt_nuv_rectangle roi;
    /**
     * Weight of this region
     *
     * The relative importance of this region for focus calculations.
     * Higher weights give more influence to this region's focus metrics.
     */
    zolt_nuv_roi_weight weight;
} zolt_nuv_weighted_rectangle;

typedef struct zolt_nuv_controller_limit {
    /**
     * Minimum allowed value
     *
     * The lower bound for the parameter. The controller will not set
     * values below this limit.
     */
    int min;
    /**
     * Maximum allowed value
     *
     * The upper bound for the parameter. The controller will not set
     * values above this limit.
     */
    int max;
} zolt_nuv_controller_limit;

typedef struct zolt_nuv_double_limit {
    /**
     * Minimum allowed value
     *
     * The lower bound for the parameter. The controller will not set
     * values below this limit.
     */
    double min;
    /**
     * Maximum allowed value
     *
     * The upper bound for the parameter. The controller will not set
     * values above this limit.
     */
    double max;
} zolt_nuv_double_limit;

#if defined(__cplusplus) && !defined(SWIG)
static_assert(sizeof(zolt_nuv_process_data) == 40, "layout shared with the library");
static_assert(alignof(zolt_nuv_process_data) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data, controller_status) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data, controller_type) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data, reserved) == 8, "layout shared with the library");

static_assert(sizeof(zolt_nuv_process_data_brightness) == 80, "layout shared with the library");
static_assert(alignof(zolt_nuv_process_data_brightness) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_brightness, controller_status) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_brightness, controller_type) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_brightness, controller_component) == 8, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_brightness, mean) == 12, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_brightness, reserved) == 16, "layout shared with the library");

static_assert(sizeof(zolt_nuv_process_data_whitebalance) == 84, "layout shared with the library");
static_assert(alignof(zolt_nuv_process_data_whitebalance) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, controller_status) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, controller_type) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, mean_r) == 8, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, mean_g) == 12, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, mean_b) == 16, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, controller_component) == 20, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_whitebalance, reserved) == 24, "layout shared with the library");
static_assert(sizeof(zolt_nuv_process_data_whitebalance::reserved) == 60, "layout shared with the library");

static_assert(sizeof(zolt_nuv_process_data_focus) == 80, "layout shared with the library");
static_assert(alignof(zolt_nuv_process_data_focus) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_focus, controller_status) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_focus, controller_type) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_focus, focus_value) == 8, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_focus, sharpness_value) == 12, "layout shared with the library");
static_assert(offsetof(zolt_nuv_process_data_focus, reserved) == 16, "layout shared with the library");

static_assert(sizeof(zolt_nuv_size) == 8, "layout shared with the library");
static_assert(alignof(zolt_nuv_size) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_size, width) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_size, height) == 4, "layout shared with the library");

static_assert(sizeof(zolt_nuv_position) == 8, "layout shared with the library");
static_assert(alignof(zolt_nuv_position) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_position, x) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_position, y) == 4, "layout shared with the library");

static_assert(sizeof(zolt_nuv_rectangle) == 16, "layout shared with the library");
static_assert(alignof(zolt_nuv_rectangle) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_rectangle, x) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_rectangle, y) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_rectangle, width) == 8, "layout shared with the library");
static_assert(offsetof(zolt_nuv_rectangle, height) == 12, "layout shared with the library");

static_assert(sizeof(zolt_nuv_weighted_rectangle) == 20, "layout shared with the library");
static_assert(sizeof(zolt_nuv_weighted_rectangle[2]) == 40, "arrays have a stride of 20 bytes");
static_assert(alignof(zolt_nuv_weighted_rectangle) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_weighted_rectangle, roi) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_weighted_rectangle, weight) == 16, "layout shared with the library");

static_assert(sizeof(zolt_nuv_controller_limit) == 8, "layout shared with the library");
static_assert(alignof(zolt_nuv_controller_limit) == 4, "layout shared with the library");
static_assert(offsetof(zolt_nuv_controller_limit, min) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_controller_limit, max) == 4, "layout shared with the library");

static_assert(sizeof(zolt_nuv_double_limit) == 16, "layout shared with the library");
static_assert(alignof(zolt_nuv_double_limit) == 8, "layout shared with the library");
static_assert(offsetof(zolt_nuv_double_limit, min) == 0, "layout shared with the library");
static_assert(offsetof(zolt_nuv_double_limit, max) == 8, "layout shared with the library");
#endif

#endif // ZOLT_NUV_ZOLT_NUV_RECORDS_H
