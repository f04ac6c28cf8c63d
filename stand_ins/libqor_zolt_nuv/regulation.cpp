// Regulation of one frame. Each of the manager's controllers whose mode is on measures its area of
// the image and writes new settings to the camera that the manager's node map names: brightness
// through exposure time and gain, white balance through the balance ratios, focus through the lens
// position. The controllers' statuses, averages and search states are stored back, and then their
// events are delivered.
//
// A controller reports IN_PROGRESS while it changes the camera and FINISHED once its frame needs no
// change: within the tolerance, or as close as the limits allow. In mode once it then turns itself
// off and keeps reporting FINISHED; in continuous mode it goes on and reports IN_PROGRESS again when a
// frame leaves the tolerance.
#include "regulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "controller_access.h"
#include "delivery.h"
#include "measurement.h"
#include "simulated_objects.h"

namespace zolt_sim {
namespace {

constexpr std::size_t kExposure = componentIndex(ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE);
constexpr std::size_t kGain = componentIndex(ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN);

// The simulated camera has nodes for the exposure time and one gain; a component without a node is
// skipped.
bool cameraHasComponent(std::size_t component) { return component == kExposure || component == kGain; }

// A channel mean or luminance below this carries too little light to compare colours or sharpness.
constexpr double kDarkestUsable = 16.0;
// Above this a frame is saturated: its mean no longer shows how far it is over, so brightness steps
// down firmly, and colours are not compared.
constexpr double kSaturated = 250.0;
constexpr double kSaturatedStep = 0.25;
// The largest change of exposure time × gain in one frame.
constexpr double kLargestStep = 16.0;
// The autofocus scan divides the lens travel into this many intervals.
constexpr int kScanIntervals = 8;
// Continuous autofocus searches again when a frame keeps less than this part of the sharpness found.
constexpr double kSharpnessKept = 0.75;

// One controller's part of the frame: a copy of its state taken under the lock, which the regulation
// changes and whose regulated parts are stored back.
struct ControllerFrame {
    ControllerFrame(zolt_nuv_handle controller, const ControllerState& live)
        : handle(controller), state(live), statusBefore(live.status), modeBefore(live.mode)
    {
        for (std::size_t i = 0; i < kBrightnessComponentCount; ++i) {
            componentStatusBefore[i] = live.components[i].status;
            componentModeBefore[i] = live.components[i].mode;
        }
        std::memset(&record, 0, sizeof record);
    }

    zolt_nuv_handle handle;
    ControllerState state;
    zolt_nuv_controller_status statusBefore;
    zolt_nuv_controller_automode modeBefore;
    std::array<zolt_nuv_controller_status, kBrightnessComponentCount> componentStatusBefore{};
    std::array<zolt_nuv_controller_automode, kBrightnessComponentCount> componentModeBefore{};
    bool measured = false;  // a measured frame reports its data and averages
    int dataFirst = 0;
    int dataSecond = 0;
    ProcessRecord record;
};

struct Frame {
    const Image& image;
    Camera& camera;
    zolt_sim_camera_settings settings;  // the camera's, as the frame is regulated
    std::array<float, 9> ccm;
};

bool isOn(zolt_nuv_controller_automode mode)
{
    return mode == ZOLT_NUV_CONTROLLER_AUTOMODE_CONTINUOUS || mode == ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE;
}

// The controller's area of the image; empty when its region lies outside the image.
zolt_nuv_rectangle areaOf(const ControllerState& state, const Image& image)
{
    if (state.roi.width != 0 && state.roi.height != 0) {
        return clipToImage(state.roi, image);
    }
    if (state.roiPreset == ZOLT_NUV_CONTROLLER_ROI_PRESET_CENTER) {
        return {image.width / 4, image.height / 4, std::max(1u, image.width / 2), std::max(1u, image.height / 2)};
    }
    return {0, 0, image.width, image.height};
}

bool isEmpty(const zolt_nuv_rectangle& area) { return area.width == 0 || area.height == 0; }

// A limit as far as the camera's range lets it reach.
zolt_nuv_double_limit within(const zolt_nuv_double_limit& limit, double lowest, double highest)
{
    return {std::clamp(limit.min, lowest, highest), std::clamp(limit.max, lowest, highest)};
}

std::uint8_t toByte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

void storeAverages(ControllerFrame& frame, double average, const Levels& levels)
{
    frame.measured = true;
    frame.state.lastAverage = toByte(average);
    for (int c = 0; c < 3; ++c) {
        frame.state.lastAverages[c] = toByte(levels.channelMeans[c]);
    }
}

// The brightness of an area as the controller's algorithm measures it.
double brightnessOf(const ControllerState& state, const Levels& levels)
{
    return state.brightnessAlgorithm == ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN
               ? levels.percentile(state.autoPercentile)
               : levels.mean;
}

// The brightness and levels of the controller's weighted regions, each counting by its weight, or of its area
// when none of them lies in the image.
std::pair<double, Levels> weightedBrightness(const ControllerState& state, const Image& image,
                                             const zolt_nuv_rectangle& area)
{
    double weights = 0;
    double brightness = 0;
    Levels combined;
    for (const zolt_nuv_weighted_rectangle& region : state.weightedRois) {
        const zolt_nuv_rectangle clipped = clipToImage(region.roi, image);
        if (isEmpty(clipped)) {
            continue;
        }
        const Levels levels = measureLevels(image, clipped);
        brightness += region.weight * brightnessOf(state, levels);
        combined.mean += region.weight * levels.mean;
        for (int c = 0; c < 3; ++c) {
            combined.channelMeans[c] += region.weight * levels.channelMeans[c];
        }
        weights += region.weight;
    }
    if (weights <= 0) {
        const Levels levels = measureLevels(image, area);
        return {brightnessOf(state, levels), levels};
    }
    combined.mean /= weights;
    for (double& channelMean : combined.channelMeans) {
        channelMean /= weights;
    }
    return {brightness / weights, combined};
}

// The gain limit acts on the camera's one gain, an analog gain, as does the analog gain limit: the gain stays
// within both, or at the analog limit's nearer end when they do not meet.
zolt_nuv_double_limit gainLimitOf(const ControllerState& state)
{
    const zolt_nuv_double_limit& analog = state.gainAnalogLimit;
    return {std::clamp(std::max(state.gainLimit.min, analog.min), analog.min, analog.max),
            std::clamp(std::min(state.gainLimit.max, analog.max), analog.min, analog.max)};
}

void regulateBrightness(ControllerFrame& frame, const Frame& context, const zolt_nuv_rectangle& area)
{
    ControllerState& state = frame.state;
    const auto [measured, levels] = weightedBrightness(state, context.image, area);
    storeAverages(frame, measured, levels);
    const double target = state.autoTarget;

    zolt_nuv_controller_brightness_component moved = ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE;
    bool changed = false;
    if (std::fabs(measured - target) > state.autoTolerance) {
        // Brightness follows exposure time × gain: exposure takes the change first, gain only what
        // exposure cannot reach within its limit, and gain gives a change back first.
        const double step = measured >= kSaturated && measured > target
                                ? kSaturatedStep
                                : std::clamp(target / std::max(measured, 0.5), 1.0 / kLargestStep, kLargestStep);
        const zolt_sim_camera_settings& low = Camera::minimum();
        const zolt_sim_camera_settings& high = Camera::maximum();
        const zolt_nuv_double_limit exposure = within(state.exposureLimit, low.exposure_time, high.exposure_time);
        const zolt_nuv_double_limit gain = within(gainLimitOf(state), low.gain, high.gain);
        const bool exposureOn = isOn(state.components[kExposure].mode);
        const bool gainOn = isOn(state.components[kGain].mode);
        const double oldExposure = context.settings.exposure_time;
        const double oldGain = context.settings.gain;
        const double product = oldExposure * oldGain * step;
        double newExposure = oldExposure;
        double newGain = oldGain;
        if (exposureOn) {
            newExposure = std::clamp(product / (gainOn ? gain.min : oldGain), exposure.min, exposure.max);
        }
        if (gainOn) {
            newGain = std::clamp(product / newExposure, gain.min, gain.max);
        }
        changed = newExposure != oldExposure || newGain != oldGain;
        if (changed) {
            context.camera.setExposureAndGain(newExposure, newGain);
            if (newGain != oldGain) {
                moved = ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_GAIN;
            }
        }
    }
    state.status = changed ? ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS : ZOLT_NUV_CONTROLLER_STATUS_FINISHED;
    if (changed) {
        state.regulation.framesToSkip = state.skipFrames;
    }
    for (std::size_t i = 0; i < kBrightnessComponentCount; ++i) {
        ComponentState& component = state.components[i];
        if (state.settings.components[i] && isOn(component.mode)) {
            component.status = cameraHasComponent(i) ? state.status : ZOLT_NUV_CONTROLLER_STATUS_SKIPPED;
        }
    }

    zolt_nuv_process_data_brightness& record = frame.record.brightness;
    record.controller_status = state.status;
    record.controller_type = ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS;
    record.controller_component = moved;
    record.mean = static_cast<int>(std::lround(measured));
    frame.dataFirst = record.mean;
    frame.dataSecond = static_cast<int>(state.autoTarget);
}

// The colour correction matrix is inverted for white balance; one that cannot be is an error of
// every white-balance frame.
bool isInvertible(const std::array<float, 9>& m)
{
    const double determinant = double{m[0]} * (double{m[4]} * m[8] - double{m[5]} * m[7]) -
                               double{m[1]} * (double{m[3]} * m[8] - double{m[5]} * m[6]) +
                               double{m[2]} * (double{m[3]} * m[7] - double{m[4]} * m[6]);
    return std::isfinite(determinant) && std::fabs(determinant) > 1e-9;
}

void regulateWhiteBalance(ControllerFrame& frame, const Frame& context, const zolt_nuv_rectangle& area)
{
    ControllerState& state = frame.state;
    const Levels levels = measureLevels(context.image, area);
    storeAverages(frame, levels.mean, levels);
    const double red = levels.channelMeans[0];
    const double green = levels.channelMeans[1];
    const double blue = levels.channelMeans[2];

    const bool color = context.image.format == ZOLT_SIM_PIXEL_FORMAT_RGB8;
    if (!color || !isInvertible(context.ccm)) {
        state.status = ZOLT_NUV_CONTROLLER_STATUS_ERROR;
    } else if (std::min({red, green, blue}) < kDarkestUsable || std::max({red, green, blue}) > kSaturated) {
        // Colours cannot be compared yet; another controller may be bringing the light up or down.
        state.status = ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS;
    } else if (std::fabs(red - green) <= state.autoTolerance && std::fabs(blue - green) <= state.autoTolerance) {
        state.status = ZOLT_NUV_CONTROLLER_STATUS_FINISHED;
    } else {
        // Green is the reference: red and blue are scaled to meet it.
        const double lowest = Camera::minimum().balance_ratio[0];
        const double highest = Camera::maximum().balance_ratio[0];
        const double* ratios = context.settings.balance_ratio;
        const std::array<double, 3> balanced = {std::clamp(ratios[0] * green / red, lowest, highest), ratios[1],
                                                std::clamp(ratios[2] * green / blue, lowest, highest)};
        const bool changed = balanced[0] != ratios[0] || balanced[2] != ratios[2];
        if (changed) {
            context.camera.setBalanceRatios(balanced);
            state.regulation.framesToSkip = state.skipFrames;
        }
        state.status = changed ? ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS : ZOLT_NUV_CONTROLLER_STATUS_FINISHED;
    }

    zolt_nuv_process_data_whitebalance& record = frame.record.whiteBalance;
    record.controller_status = state.status;
    record.controller_type = ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE;
    record.mean_r = static_cast<int>(std::lround(red));
    record.mean_g = static_cast<int>(std::lround(green));
    record.mean_b = static_cast<int>(std::lround(blue));
    // The camera applies the balance ratios before digitising.
    record.controller_component = ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_ANALOG_GAIN;
    frame.dataFirst = record.mean_r - record.mean_g;
    frame.dataSecond = record.mean_b - record.mean_g;
}

// The sharpness of the controller's weighted regions, or of its area when it has none in the image.
int sharpnessOf(const ControllerState& state, const Image& image, const zolt_nuv_rectangle& area)
{
    long long weighted = 0;
    long long weights = 0;
    for (const zolt_nuv_weighted_rectangle& region : state.weightedRois) {
        const zolt_nuv_rectangle clipped = clipToImage(region.roi, image);
        if (!isEmpty(clipped)) {
            weighted += static_cast<long long>(measureSharpness(image, clipped)) * region.weight;
            weights += region.weight;
        }
    }
    return weights > 0 ? static_cast<int>(weighted / weights) : measureSharpness(image, area);
}

void searchFocus(ControllerState& state, int position, int sharpness, Camera& camera)
{
    RegulationState& search = state.regulation;
    const auto moveLens = [&](int target) {
        camera.setFocusPosition(target);
        search.framesToSkip = state.skipFrames;
    };
    const auto nextPositions = [&]() {
        search.positionsToTry.clear();
        for (const int candidate : {search.bestPosition - search.searchStep, search.bestPosition + search.searchStep}) {
            if (candidate >= search.searchLow && candidate <= search.searchHigh) {
                search.positionsToTry.push_back(candidate);
            }
        }
    };

    if (search.focusPhase == FocusPhase::Watch && sharpness >= kSharpnessKept * search.bestSharpness) {
        state.status = ZOLT_NUV_CONTROLLER_STATUS_FINISHED;
        return;
    }
    if (search.focusPhase == FocusPhase::Start || search.focusPhase == FocusPhase::Watch) {
        const zolt_sim_camera_settings& low = Camera::minimum();
        const zolt_sim_camera_settings& high = Camera::maximum();
        const auto travel = [&](int value) {
            return static_cast<int>(std::clamp<double>(value, low.focus_position, high.focus_position));
        };
        search = RegulationState{};
        search.focusPhase = FocusPhase::Search;
        search.searchLow = travel(state.limit.min);
        search.searchHigh = std::max(search.searchLow, travel(state.limit.max));
        search.searchStep = std::max(1, (search.searchHigh - search.searchLow) / kScanIntervals);
        for (int candidate = search.searchLow; candidate < search.searchHigh; candidate += search.searchStep) {
            search.positionsToTry.push_back(candidate);
        }
        search.positionsToTry.push_back(search.searchHigh);
        state.status = ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS;
        moveLens(search.positionsToTry.front());
        search.positionsToTry.erase(search.positionsToTry.begin());
        return;
    }

    state.status = ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS;
    if (search.focusPhase == FocusPhase::Search) {
        if (sharpness > search.bestSharpness) {
            search.bestSharpness = sharpness;
            search.bestPosition = position;
        }
        while (search.positionsToTry.empty()) {
            search.searchStep /= 2;
            if (search.searchStep < std::max(1, int{state.hysteresis})) {
                search.focusPhase = FocusPhase::Return;
                break;
            }
            nextPositions();
        }
        if (search.focusPhase == FocusPhase::Search) {
            moveLens(search.positionsToTry.front());
            search.positionsToTry.erase(search.positionsToTry.begin());
            return;
        }
        if (position != search.bestPosition) {
            moveLens(search.bestPosition);
            return;
        }
    }
    // Back at the sharpest position: what this frame shows there is what a continuous search keeps.
    search.bestSharpness = sharpness;
    search.focusPhase = FocusPhase::Watch;
    state.status = ZOLT_NUV_CONTROLLER_STATUS_FINISHED;
}

// Focus is compared across frames, so the search waits while another controller still changes the
// light of the frames, or while they are too dark to show edges.
void regulateFocus(ControllerFrame& frame, const Frame& context, const zolt_nuv_rectangle& area, bool lightSettled)
{
    ControllerState& state = frame.state;
    const Levels levels = measureLevels(context.image, area);
    if (!lightSettled || levels.mean < kDarkestUsable) {
        if (state.status != ZOLT_NUV_CONTROLLER_STATUS_FINISHED) {
            state.status = ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS;
        }
        return;
    }
    storeAverages(frame, levels.mean, levels);
    const int position = static_cast<int>(std::lround(context.settings.focus_position));
    const int sharpness = sharpnessOf(state, context.image, area);
    searchFocus(state, position, sharpness, context.camera);

    zolt_nuv_process_data_focus& record = frame.record.focus;
    record.controller_status = state.status;
    record.controller_type = ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS;
    record.focus_value = position;
    record.sharpness_value = sharpness;
    frame.dataFirst = position;
    frame.dataSecond = sharpness;
}

// Regulates one controller's frame; `lightSettled` tells whether the brightness and colour
// controllers of the frame changed nothing.
void regulate(ControllerFrame& frame, const Frame& context, bool lightSettled)
{
    ControllerState& state = frame.state;
    if (state.regulation.framesToSkip > 0) {
        // Frames taken while the camera settles on a change show nothing new.
        --state.regulation.framesToSkip;
        return;
    }
    const zolt_nuv_rectangle area = areaOf(state, context.image);
    if (isEmpty(area)) {
        state.status = ZOLT_NUV_CONTROLLER_STATUS_ERROR;
        return;
    }
    switch (state.settings.type) {
    case ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS: regulateBrightness(frame, context, area); break;
    case ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE: regulateWhiteBalance(frame, context, area); break;
    case ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS: regulateFocus(frame, context, area, lightSettled); break;
    default: break;
    }
}

bool finishedNow(zolt_nuv_controller_status before, zolt_nuv_controller_status after)
{
    return after == ZOLT_NUV_CONTROLLER_STATUS_FINISHED && before != ZOLT_NUV_CONTROLLER_STATUS_FINISHED;
}

// Stores a frame's results in the live controller, which the tables' lock guards, and lists its
// events with the registrations that the controller holds now. A controller that was destroyed, left
// the manager or changed its mode meanwhile keeps the application's change.
void storeBack(ObjectTables& tables, zolt_nuv_handle manager, ControllerFrame& frame, std::vector<Event>& events)
{
    ControllerState* live = findController(tables, frame.handle);
    if (live == nullptr || live->manager != manager || live->mode != frame.modeBefore) {
        return;
    }
    const ControllerState& result = frame.state;
    live->status = result.status;
    live->regulation = result.regulation;
    live->lastAverage = result.lastAverage;
    live->lastAverages = result.lastAverages;
    const bool finished = finishedNow(frame.statusBefore, result.status);
    if (result.status == ZOLT_NUV_CONTROLLER_STATUS_FINISHED && live->mode == ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE) {
        live->mode = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
    }

    const auto add = [&](EventKind kind, const Registration& registration, std::size_t component = 0) {
        if (registration.function == nullptr) {
            return;
        }
        Event event;
        event.controller = frame.handle;
        event.kind = kind;
        event.component = component;
        event.registration = registration;
        event.first = frame.dataFirst;
        event.second = frame.dataSecond;
        event.record = frame.record;
        events.push_back(event);
    };
    if (frame.measured) {
        add(EventKind::ProcessingData, live->callbacks[ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA]);
        add(EventKind::Processing, live->callbacks[ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING]);
    }
    for (std::size_t i = 0; i < kBrightnessComponentCount; ++i) {
        ComponentState& component = live->components[i];
        const ComponentState& regulated = result.components[i];
        if (component.mode != frame.componentModeBefore[i]) {
            continue;
        }
        component.status = regulated.status;
        if (finishedNow(frame.componentStatusBefore[i], regulated.status)) {
            if (component.mode == ZOLT_NUV_CONTROLLER_AUTOMODE_ONCE) {
                component.mode = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
            }
            add(EventKind::ComponentFinished, component.finished, i);
        }
    }
    if (finished) {
        add(EventKind::Finished, live->callbacks[ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED]);
    }
}

} // namespace

zolt_nuv_status regulateFrame(Function function, zolt_nuv_handle manager, zolt_nuv_handle imageHandle)
{
    const std::shared_ptr<const Image> image = findImage(imageHandle);
    if (image == nullptr) {
        return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER, "no live image has the handle " + describeHandle(imageHandle));
    }
    if (image->format != ZOLT_SIM_PIXEL_FORMAT_MONO8 && image->format != ZOLT_SIM_PIXEL_FORMAT_RGB8) {
        return fail(function, ZOLT_NUV_STATUS_INVALID_IMAGE_FORMAT,
                    "image " + describeHandle(imageHandle) + " has the pixel format " + pixelFormatName(image->format) +
                        "; only Mono8 and RGB8 images are regulated");
    }

    ObjectTables& tables = objects();
    zolt_nuv_handle nodeMap = 0;
    std::shared_ptr<std::mutex> regulationMutex;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        const ManagerState* state = findManager(tables, manager);
        if (state == nullptr) {
            return unknownHandle(function, "manager", manager);
        }
        nodeMap = state->nodeMap;
        regulationMutex = state->regulationMutex;
    }
    const std::shared_ptr<Camera> camera = findCamera(nodeMap);
    if (camera == nullptr) {
        return fail(function, ZOLT_NUV_STATUS_ACCESS_DENIED,
                    "the node map " + describeHandle(nodeMap) + " of manager " + describeHandle(manager) +
                        " belongs to no camera that is still there");
    }

    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> regulating(*regulationMutex);
        std::vector<ControllerFrame> frames;
        Frame context{*image, *camera, camera->settings(), {}};
        {
            std::lock_guard<std::mutex> lock(tables.mutex);
            const ManagerState* state = findManager(tables, manager);
            if (state == nullptr) {
                return unknownHandle(function, "manager", manager);
            }
            context.ccm = state->ccm;
            for (const zolt_nuv_handle controller : state->controllers) {
                const ControllerState& live = tables.controllers.at(controller);
                if (isOn(live.mode)) {
                    frames.emplace_back(controller, live);
                }
            }
        }

        // Brightness and colour first: the focus search waits for them to settle.
        bool lightSettled = true;
        for (ControllerFrame& frame : frames) {
            if (frame.state.settings.type != ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS) {
                regulate(frame, context, true);
                lightSettled = lightSettled && frame.state.status != ZOLT_NUV_CONTROLLER_STATUS_IN_PROGRESS &&
                               frame.state.status != ZOLT_NUV_CONTROLLER_STATUS_UNDEFINED;
            }
        }
        for (ControllerFrame& frame : frames) {
            if (frame.state.settings.type == ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS) {
                regulate(frame, context, lightSettled);
            }
        }

        std::lock_guard<std::mutex> lock(tables.mutex);
        for (ControllerFrame& frame : frames) {
            storeBack(tables, manager, frame, events);
        }
    }
    deliver(std::move(events));
    return ZOLT_NUV_STATUS_SUCCESS;
}

} // namespace zolt_sim
