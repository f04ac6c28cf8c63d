// The support matrix of the controller types: what each offers, with ranges, accepted values and the
// values a new controller starts with. A setting left out of a type's block is unsupported for it.
//
// Units: auto target and tolerance are 8-bit grey levels, the percentile is in percent, gains are
// linear factors, exposure times are microseconds, the search limit and hysteresis are focus steps.
#include "settings_matrix.h"

#include "camera.h"

namespace zolt_sim {
namespace {

const std::vector<zolt_nuv_controller_automode> kAllModes = {
    ZOLT_NUV_CONTROLLER_AUTOMODE_OFF, ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS, ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE};

const std::vector<zolt_nuv_roi_weight> kNamedWeights = {
    ZOLT_NUV_CONTROLLER_ROI_WEIGHT_WEAK, ZOLT_NUV_CONTROLLER_ROI_WEIGHT_MEDIUM, ZOLT_NUV_CONTROLLER_ROI_WEIGHT_STRONG};

// Every type offers these: skipped frames, the region of interest with its preset, and the mode.
ControllerTypeSettings commonSettings(zolt_nuv_controllerType type, const char* name, std::uint32_t initialSkipFrames)
{
    ControllerTypeSettings settings;
    settings.type = type;
    settings.name = name;
    settings.skipFrames = {true, 0, 30, 1, initialSkipFrames};
    settings.roi = {true};
    settings.roiPreset = {true, {ZOLT_NUV_CONTROLLER_ROI_PRESET_CENTER}};
    settings.mode.supported = true;
    settings.mode.accepted = kAllModes;
    settings.mode.initial = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
    return settings;
}

ControllerTypeSettings brightnessSettings()
{
    ControllerTypeSettings settings = commonSettings(ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS, "a brightness", 0);
    settings.brightnessAlgorithm.supported = true;
    settings.brightnessAlgorithm.accepted = {ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN,
                                             ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN};
    settings.brightnessAlgorithm.initial = ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEAN;
    settings.autoTarget = {true, 0, 255, 1, 128};
    settings.autoTolerance = {true, 0, 64, 1, 3};
    settings.autoPercentile = {true, 0.0, 100.0, 0.0, 50.0};
    // Brightness is measured over the weighted regions when there are any.
    settings.weightedRoi = {true, {8, 8}, kNamedWeights};

    // Every component takes part in the regulation until the application turns it off. The
    // simulated cameras have no combined gain.
    settings.componentMode.supported = true;
    settings.componentMode.accepted = kAllModes;
    settings.componentMode.initial = ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS;
    for (const zolt_nuv_controller_brightness_component component :
         {ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN,
          ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_ANALOG_GAIN, ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_DIGITAL_GAIN,
          ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_HOST_GAIN}) {
        settings.components[componentIndex(component)] = true;
    }

    // A gain limit starts as the complete range.
    const zolt_nuv_double_limit gainRange = {Camera::kMinimum.gain, Camera::kMaximum.gain};
    settings.gainLimit = {true, gainRange, gainRange};
    // The simulated cameras' one gain is an analog gain.
    settings.gainAnalogLimit = {true, gainRange, gainRange};
    settings.gainDigitalLimit = {true, {1.0, 4.0}, {1.0, 4.0}};
    settings.gainHostLimit = {true, {1.0, 8.0}, {1.0, 8.0}};
    // Long exposures stall the frame rate, so the limit starts well below the camera's longest.
    settings.exposureLimit = {true,
                              {Camera::kMinimum.exposure_time, Camera::kMaximum.exposure_time},
                              {Camera::kMinimum.exposure_time, 100000.0}};
    return settings;
}

ControllerTypeSettings whiteBalanceSettings()
{
    ControllerTypeSettings settings = commonSettings(ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE, "a white-balance", 0);
    // How far the channel means may stay apart.
    settings.autoTolerance = {true, 0, 32, 1, 2};
    return settings;
}

ControllerTypeSettings autofocusSettings()
{
    // The lens settles for a frame after each move.
    ControllerTypeSettings settings = commonSettings(ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS, "an autofocus", 1);
    settings.algorithm.supported = true;
    settings.algorithm.accepted = {ZOLT_NUV_CONTROLLER_ALGORITHM_AUTO, ZOLT_NUV_CONTROLLER_ALGORITHM_GOLDEN_RATIO_SEARCH,
                                   ZOLT_NUV_CONTROLLER_ALGORITHM_HILL_CLIMBING_SEARCH,
                                   ZOLT_NUV_CONTROLLER_ALGORITHM_FULL_SCAN};
    settings.algorithm.initial = ZOLT_NUV_CONTROLLER_ALGORITHM_AUTO;
    settings.sharpnessAlgorithm.supported = true;
    settings.sharpnessAlgorithm.accepted = {
        ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_AUTO, ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_TENENGRAD,
        ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_SOBEL, ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_MEAN_SCORE,
        ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_HISTOGRAM_VARIANCE};
    settings.sharpnessAlgorithm.initial = ZOLT_NUV_CONTROLLER_SHARPNESS_ALGORITHM_AUTO;
    // A sharpness measure needs some edges to work on.
    settings.weightedRoi = {true, {32, 32}, kNamedWeights};
    // The lens travel of the simulated cameras.
    const zolt_nuv_controller_limit travel = {static_cast<int>(Camera::kMinimum.focus_position),
                                              static_cast<int>(Camera::kMaximum.focus_position)};
    settings.limit = {true, travel, travel};
    settings.hysteresis = {true, 0, 50, 1, 5};
    return settings;
}

} // namespace

const ControllerTypeSettings* findSettings(zolt_nuv_controllerType type)
{
    static const std::array<ControllerTypeSettings, 3> table = {brightnessSettings(), whiteBalanceSettings(),
                                                                autofocusSettings()};
    for (const ControllerTypeSettings& settings : table) {
        if (settings.type == type) {
            return &settings;
        }
    }
    return nullptr;
}

} // namespace zolt_sim
