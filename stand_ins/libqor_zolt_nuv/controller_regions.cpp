// Controller functions of the stand-in library for the image areas that a controller measures: the
// region of interest with its preset, and the weighted regions.
#include "controller_access.h"

using namespace zolt_sim;

namespace {

using Settings = ControllerTypeSettings;

// As "WxH+X+Y".
std::string describeRectangle(const zolt_nuv_rectangle& rectangle)
{
    // For example, width 640, height 480, x 10, y 20 gives "640x480+10+20".
    return std::to_string(rectangle.width) + "x" + std::to_string(rectangle.height) + "+" + std::to_string(rectangle.x) +
           "+" + std::to_string(rectangle.y);
}

// Why the rectangle cannot be an area of an image, or an empty text. The image's own size is only
// known while a frame is processed, so that is not checked here.
std::string rectangleProblem(const zolt_nuv_rectangle& rectangle)
{
    // An empty area is refused first, before its end is computed.
    if (rectangle.width == 0 || rectangle.height == 0) {
        return "rectangle " + describeRectangle(rectangle) + " is empty";
    }
    // One past the largest 32-bit coordinate; ends are summed in 64 bits. x 4294967295 with width
    // 1 gives 4294967296 and passes, while x 4294967000 with width 400 gives 4294967400 and is
    // refused.
    constexpr std::uint64_t kCoordinateEnd = std::uint64_t{1} << 32;
    if (std::uint64_t{rectangle.x} + rectangle.width > kCoordinateEnd ||
        std::uint64_t{rectangle.y} + rectangle.height > kCoordinateEnd) {
        return "rectangle " + describeRectangle(rectangle) + " reaches past the largest pixel coordinate";
    }
    // The empty text means the rectangle is acceptable; callers test it with empty().
    return {};
}

// Checks a weighted region in order: geometry, then the setting's minimum size, then the weight.
// Returns the first problem found, or an empty text.
std::string weightedRectangleProblem(const WeightedRoiSetting& setting, const zolt_nuv_weighted_rectangle& region)
{
    std::string problem = rectangleProblem(region.roi);
    if (!problem.empty()) {
        return problem;
    }
    // Each side is compared on its own: with a minimum of 16x16, a 32x8 rectangle is refused for
    // its height.
    if (region.roi.width < setting.minSize.width || region.roi.height < setting.minSize.height) {
        return "rectangle " + describeRectangle(region.roi) + " is smaller than the minimum size " +
               std::to_string(setting.minSize.width) + "x" + std::to_string(setting.minSize.height);
    }
    // Whether a weight is allowed comes from the setting's weights through isAccepted;
    // describeNotAccepted words the refusal.
    if (!isAccepted(setting.weights, region.weight)) {
        return "weight " + describeNotAccepted(setting.weights, region.weight);
    }
    return {};
}

} // namespace

extern "C" {

zolt_nuv_status zolt_nuv_AutoController_ROI_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_ROI_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::roi, supported);
}

// A valid rectangle replaces roi and drops any preset. An invalid one changes nothing and answers
// INVALID_PARAMETER with the problem text.
zolt_nuv_status zolt_nuv_AutoController_ROI_Set(zolt_nuv_handle controller, zolt_nuv_rectangle rect)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_ROI_Set);
    return withSetting(calledFunction, controller, &Settings::roi, [&](ControllerState& state, const Feature&) {
        const std::string problem = rectangleProblem(rect);
        if (!problem.empty()) {
            return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, problem);
        }
        state.roi = rect;
        // Rectangle and preset exclude each other: this clears the preset, and ROI_Preset_Set in
        // turn empties roi. After either setter, only the one just set holds a value.
        state.roiPreset.reset();
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// The empty rectangle while the region follows the image (see ControllerState::roi).
zolt_nuv_status zolt_nuv_AutoController_ROI_Get(zolt_nuv_handle controller, zolt_nuv_rectangle* rect)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_ROI_Get);
    return readValue(calledFunction, controller, &Settings::roi, &ControllerState::roi, rect);
}

zolt_nuv_status zolt_nuv_AutoController_ROI_Preset_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_ROI_Preset_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::roiPreset, supported);
}

zolt_nuv_status zolt_nuv_AutoController_ROI_Preset_Set(zolt_nuv_handle controller, zolt_nuv_roi_preset preset)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_ROI_Preset_Set);
    // The preset goes through setAccepted with the roiPreset setting; the lambda holds the state
    // change made for it.
    return setAccepted(calledFunction, controller, &Settings::roiPreset, preset, [&](ControllerState& state) {
        // Emptying roi makes ROI_Get answer the empty rectangle while a preset chooses the area.
        state.roi = {};
        state.roiPreset = preset;
    });
}

zolt_nuv_status zolt_nuv_AutoController_Weighted_ROI_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Weighted_ROI_IsSupported);
    return writeSupport(calledFunction, controller, &Settings::weightedRoi, supported);
}

// Replaces all regions, or none when one of them is refused; a count of 0 clears them.
zolt_nuv_status zolt_nuv_AutoController_Weighted_ROI_Set(zolt_nuv_handle controller, const zolt_nuv_weighted_rectangle* list, uint32_t count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Weighted_ROI_Set);
    // A null list is allowed only with a count of 0, which clears the regions. With a count above
    // 0 it is refused before withSetting is called.
    if (list == nullptr && count > 0) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "the list is null but its count is " + std::to_string(count));
    }
    return withSetting(calledFunction, controller, &Settings::weightedRoi,
                       [&](ControllerState& state, const WeightedRoiSetting& setting) {
                           // Every region is checked before anything is stored, so a refusal
                           // leaves the earlier list untouched. The text names the index, as in
                           // "region 2: rectangle 0x5+0+0 is empty".
                           for (uint32_t i = 0; i < count; ++i) {
                               const std::string problem = weightedRectangleProblem(setting, list[i]);
                               if (!problem.empty()) {
                                   return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                                               "region " + std::to_string(i) + ": " + problem);
                               }
                           }
                           // The new list is copied in whole. With count 0, list to list + 0 is an
                           // empty range even when list is null, so the regions are emptied.
                           state.weightedRois.assign(list, list + count);
                           return ZOLT_NUV_STATUS_SUCCESS;
                       });
}

// Reports the smallest width and height a weighted region may have: the minSize that
// Weighted_ROI_Set checks against.
zolt_nuv_status zolt_nuv_AutoController_Weighted_ROI_Min_Size(zolt_nuv_handle controller, zolt_nuv_size* size)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Weighted_ROI_Min_Size);
    if (size == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withSetting(calledFunction, controller, &Settings::weightedRoi,
                       [&](ControllerState&, const WeightedRoiSetting& setting) {
                           *size = setting.minSize;
                           return ZOLT_NUV_STATUS_SUCCESS;
                       });
}

// The regions in the order in which they were set.
zolt_nuv_status zolt_nuv_AutoController_Weighted_ROI_Get(zolt_nuv_handle controller, zolt_nuv_weighted_rectangle* list, uint32_t* count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Weighted_ROI_Get);
    // Only count is required here; list is passed to copyList as given, together with the stored
    // regions.
    if (count == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withSetting(calledFunction, controller, &Settings::weightedRoi,
                       [&](ControllerState& state, const WeightedRoiSetting&) {
                           return copyList(calledFunction, state.weightedRois, list, count);
                       });
}

} // extern "C"
