// The library's native objects: managers and controllers behind their opaque handles, in tables
// guarded by one mutex.
#ifndef ZOLT_SIM_OBJECTS_H
#define ZOLT_SIM_OBJECTS_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings_matrix.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt_sim {

// The calls of one registration: how many run now, and whether it has been removed (no call starts
// afterwards). Shared by the registration and the events on their way to it.
struct RegistrationCalls {
    std::atomic<int> running{0};
    std::atomic<bool> removed{false};
};

// A function and context that the library calls back; no registration while `function` is null.
struct Registration {
    void* function = nullptr;
    void* context = nullptr;
    std::shared_ptr<RegistrationCalls> calls;
};

// Callback kinds 0 (finished) to 2 (processing), indexed by their value.
constexpr std::size_t kCallbackKindCount = 3;

// A controller's state before it has regulated a frame in `mode`.
zolt_nuv_controller_status statusBeforeRegulation(zolt_nuv_controller_automode mode);

// Where an autofocus search stands: it scans the lens travel, then tries the positions on either side
// of the sharpest one so far at halving distances, returns the lens to the sharpest, and in continuous
// mode then watches that the frames stay as sharp.
enum class FocusPhase { Start, Search, Return, Watch };

// What a controller carries from one regulated frame to the next.
struct RegulationState {
    std::uint32_t framesToSkip = 0;  // frames still to let pass unmeasured after a change
    FocusPhase focusPhase = FocusPhase::Start;
    int searchLow = 0;
    int searchHigh = 0;
    int searchStep = 0;
    std::vector<int> positionsToTry;  // at the current distance, in order
    int bestPosition = 0;
    int bestSharpness = -1;
};

struct ComponentState {
    zolt_nuv_controller_automode mode = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
    zolt_nuv_controller_status status = ZOLT_NUV_CONTROLLER_STATUS_OFF;
    Registration finished;
};

struct ControllerState {
    explicit ControllerState(const ControllerTypeSettings& typeSettings);

    const ControllerTypeSettings& settings;
    zolt_nuv_handle manager = 0;  // 0 while the controller stands alone

    std::uint32_t skipFrames;
    // The empty rectangle means that the region follows the image: the whole image, or the area
    // of `roiPreset` in it. Only processing knows the image's size.
    zolt_nuv_rectangle roi{};
    std::optional<zolt_nuv_roi_preset> roiPreset;
    zolt_nuv_controller_automode mode;
    zolt_nuv_controller_status status;
    zolt_nuv_controller_brightness_algorithm brightnessAlgorithm;
    std::uint32_t autoTarget;
    std::uint32_t autoTolerance;
    double autoPercentile;
    zolt_nuv_controller_algorithm algorithm;
    zolt_nuv_controller_sharpness_algorithm sharpnessAlgorithm;
    std::vector<zolt_nuv_weighted_rectangle> weightedRois;
    zolt_nuv_controller_limit limit;
    std::uint8_t hysteresis;
    std::array<ComponentState, kBrightnessComponentCount> components;
    zolt_nuv_double_limit gainLimit;
    zolt_nuv_double_limit gainAnalogLimit;
    zolt_nuv_double_limit gainDigitalLimit;
    zolt_nuv_double_limit gainCombinedLimit;
    zolt_nuv_double_limit gainHostLimit;
    zolt_nuv_double_limit exposureLimit;

    // Measured by the last regulated frame in the controller's area: its brightness as the controller
    // measures it (luminance for colour images), and the mean of red, green and blue (for mono
    // images, the grey level thrice).
    std::uint8_t lastAverage = 0;
    std::array<std::uint8_t, 3> lastAverages{};

    std::array<Registration, kCallbackKindCount> callbacks;

    // Starts afresh whenever the mode changes.
    RegulationState regulation;
};

struct ManagerState {
    explicit ManagerState(zolt_nuv_handle nodeMapHandle);

    zolt_nuv_handle nodeMap;
    zolt_nuv_handle gain = 0;  // the host-side gain object, once supplied
    std::array<float, 9> ccm = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<zolt_nuv_handle> controllers;  // in the order in which they joined
    std::uint64_t processedFrames = 0;
    int processCallsRunning = 0;
    // Frames of one manager are regulated one at a time, so that each sees the state the previous one
    // left. Shared, so that a Process call still running when the manager is destroyed keeps it.
    std::shared_ptr<std::mutex> regulationMutex = std::make_shared<std::mutex>();
};

struct ObjectTables {
    // Guards both tables. Never held while a call sleeps or while the library calls back.
    std::mutex mutex;
    std::unordered_map<zolt_nuv_handle, ManagerState> managers;
    std::unordered_map<zolt_nuv_handle, ControllerState> controllers;
    // Notified when a call of a removed registration ends.
    std::condition_variable callsEnded;
};

ObjectTables& objects();

// A handle never given out before; handles start above 2^32, so that a truncation shows.
zolt_nuv_handle newHandle();

// The helpers below expect the caller to hold the tables' mutex.
ManagerState* findManager(ObjectTables& tables, zolt_nuv_handle handle);
ControllerState* findController(ObjectTables& tables, zolt_nuv_handle handle);
// The controller of `type` in the manager, or 0.
zolt_nuv_handle controllerOfType(ObjectTables& tables, const ManagerState& manager, zolt_nuv_controllerType type);
void detachFromManager(ObjectTables& tables, zolt_nuv_handle controller);
// Destroys the controller; returns once no other thread runs a call of its registrations.
void destroyController(ObjectTables& tables, zolt_nuv_handle controller);
// The calls of the controller's live registrations.
std::vector<std::shared_ptr<RegistrationCalls>> registrationCalls(const ControllerState& controller);

std::string describeHandle(zolt_nuv_handle handle);

} // namespace zolt_sim

#endif // ZOLT_SIM_OBJECTS_H
