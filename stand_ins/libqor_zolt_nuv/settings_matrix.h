// What each controller type offers: for every setting whether the type supports it, the values it
// accepts and the value a new controller starts with. Every such fact lives in settings_matrix.cpp.
#ifndef ZOLT_SIM_SETTINGS_MATRIX_H
#define ZOLT_SIM_SETTINGS_MATRIX_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zolt/nuv/zolt_nuv.h"

namespace zolt_sim {

// A setting without values of its own (the region of interest).
struct Feature {
    bool supported = false;
};

// A number that may be set to any value from min to max; inc is the step that the range query
// reports (1 for the integers, 0 for a continuous double).
template <class T>
struct RangedSetting {
    bool supported = false;
    T min{};
    T max{};
    T inc{};
    T initial{};
};

// An enumeration value from a fixed list, in the order in which the list queries report it.
template <class T>
struct ValueSet {
    bool supported = false;
    std::vector<T> accepted;
};

template <class T>
struct ChoiceSetting : ValueSet<T> {
    T initial{};
};

struct WeightedRoiSetting {
    bool supported = false;
    zolt_nuv_size minSize{};
    std::vector<zolt_nuv_roi_weight> weights;
};

// The search algorithm's limit: both bounds must lie within `bounds`.
struct ControllerLimitSetting {
    bool supported = false;
    zolt_nuv_controller_limit bounds{};
    zolt_nuv_controller_limit initial{};
};

// A gain or exposure limit: the setters clamp both ends into `range`.
struct DoubleLimitSetting {
    bool supported = false;
    zolt_nuv_double_limit range{};
    zolt_nuv_double_limit initial{};
};

// Brightness components 1 (exposure) to 6 (host gain), indexed from 0.
constexpr std::size_t kBrightnessComponentCount = 6;
constexpr std::size_t componentIndex(zolt_nuv_controller_brightness_component component)
{
    return static_cast<std::size_t>(component) - 1;
}

struct ControllerTypeSettings {
    zolt_nuv_controllerType type = ZOLT_NUV_CONTROLLER_TYPE_INVALID;
    const char* name = "";  // with its article, as failure texts name the type ("an autofocus")
    RangedSetting<std::uint32_t> skipFrames;
    Feature roi;
    ValueSet<zolt_nuv_roi_preset> roiPreset;
    ChoiceSetting<zolt_nuv_controller_automode> mode;
    ChoiceSetting<zolt_nuv_controller_brightness_algorithm> brightnessAlgorithm;
    RangedSetting<std::uint32_t> autoTarget;
    RangedSetting<std::uint32_t> autoTolerance;
    RangedSetting<double> autoPercentile;
    ChoiceSetting<zolt_nuv_controller_algorithm> algorithm;
    ChoiceSetting<zolt_nuv_controller_sharpness_algorithm> sharpnessAlgorithm;
    WeightedRoiSetting weightedRoi;
    ControllerLimitSetting limit;
    RangedSetting<std::uint8_t> hysteresis;
    // Per-component modes as a whole, and which components (units) the type regulates.
    ChoiceSetting<zolt_nuv_controller_automode> componentMode;
    std::array<bool, kBrightnessComponentCount> components{};
    DoubleLimitSetting gainLimit;
    DoubleLimitSetting gainAnalogLimit;
    DoubleLimitSetting gainDigitalLimit;
    DoubleLimitSetting gainCombinedLimit;
    DoubleLimitSetting gainHostLimit;
    DoubleLimitSetting exposureLimit;
};

// The settings of a supported controller type, or null for a type the library does not offer.
const ControllerTypeSettings* findSettings(zolt_nuv_controllerType type);

} // namespace zolt_sim

#endif // ZOLT_SIM_SETTINGS_MATRIX_H
