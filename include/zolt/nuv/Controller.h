// The class layer's auto controller: one native brightness, white-balance or autofocus controller of the
// regulation library, always shared through std::shared_ptr.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <tuple>
#include <vector>

#include "zolt/nuv/Deliveries.h"
#include "zolt/nuv/Error.h"
#include "zolt/nuv/ExitGate.h"
#include "zolt/nuv/Fork.h"
#include "zolt/nuv/InterpreterLock.h"
#include "zolt/nuv/PutOffEnds.h"
#include "zolt/nuv/Range.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt {
namespace nuv {

class Manager;
class Controller;

#ifndef SWIG
namespace detail {

// A list that the library holds, fetched by two calls: the first, with no buffer, asks for the count; the
// second, also for a count of 0, fills a zeroed buffer of exactly that many elements. The list keeps the
// first count whatever the second call writes back into it; a failing first call makes no second one.
template <class Element>
std::vector<Element> FetchList(zolt_nuv_status (*list)(zolt_nuv_handle, Element*, std::uint32_t*), zolt_nuv_handle handle)
{
    std::uint32_t count = 0;
    ThrowOnFailure(list(handle, nullptr, &count));
    std::vector<Element> elements(count);
    ThrowOnFailure(list(handle, elements.empty() ? nullptr : elements.data(), &count));
    return elements;
}

// One value that the library writes, zeroed before the call.
template <class Value>
Value Read(zolt_nuv_status (*get)(zolt_nuv_handle, Value*), zolt_nuv_handle handle)
{
    Value value{};
    ThrowOnFailure(get(handle, &value));
    return value;
}

// A range whose three fields the library writes, zeroed before the call.
template <class T>
Range<T> ReadRange(zolt_nuv_status (*get)(zolt_nuv_handle, T*, T*, T*), zolt_nuv_handle handle)
{
    Range<T> range{};
    ThrowOnFailure(get(handle, &range.min, &range.max, &range.inc));
    return range;
}

}  // namespace detail
#endif
// ---- Callback registration: the function types (used by the callback classes of Callbacks.h) ----
namespace callback {
// Registers the function (as an untyped pointer) with its context; answers the library's status.
typedef std::function<ZOLT_NUV_API_STATUS(void*, void*)> RegisterFunction;
// Removes the registration again.
typedef std::function<void()> UnRegisterFunction;
typedef std::function<void(void)> FinishedCallback;
typedef std::function<void(void)> ComponentCallback;
typedef std::function<void(int, int)> DataProcessingCallback;
typedef std::function<void(zolt_nuv_process_data*)> ProcessingCallback;
}  // namespace callback

#ifndef SWIG
namespace detail {
struct CallbackSlots;

// A registration is removed only when the library answers its removal with success; any other answer may leave
// it with the library, which may call it still, so it must stay (Callback::Remove).
struct RemovalRefused {};
inline void ThrowUnlessRemoved(zolt_nuv_status status)
{
    if (status != ZOLT_NUV_STATUS_SUCCESS) {
        throw RemovalRefused{};
    }
}

// The kinds of registration: the finished event, the processing-data event, the processing event, then the
// finished events of the brightness components exposure (1) to host gain (6).
enum EventKind : int { kFinishedEvent, kProcessingDataEvent, kProcessingEvent, kComponentEvents, kEventKinds = kComponentEvents + 6 };


// How a controller ends when its last share goes: now, or once this thread has given back the locks under
// which no controller may end (PutOffEnds.h), or, when it would wait for an override whose thread waits for this
// one, once that override has returned (Controller::End).
struct ControllerEnd {
    void operator()(Controller* controller) const noexcept;
};
}  // namespace detail
#endif
// ---- end of callback registration types ----

class Controller : public std::enable_shared_from_this<Controller> {
public:
    /** Destructor for the controller */
    ~Controller();

    Controller(Controller const&) = delete;
    Controller& operator=(Controller const&) = delete;

    /**
     * @brief Create a new controller
     *
     * @param[in] type controller type
     *
     * @return the shared ptr to the created controller
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    static std::shared_ptr<Controller> Create(zolt_nuv_controllerType type)
    {
        // Made first: once the library has made the native controller, nothing may fail.
        std::unique_ptr<Controller> made(new Controller(0));
        zolt_nuv_handle handle = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoController_Create(&handle, type));
        made->controllerHandle.store(handle, std::memory_order_relaxed);
        return std::shared_ptr<Controller>(made.release(), detail::ControllerEnd());
    }

    /**
     * @brief Check if skip frames is supported for a controller.
     *
     * @return boolean if controller supports skipping frames
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsSkipFramesSupported() const { return QuerySupport(zolt_nuv_AutoController_SkipFrames_IsSupported); }

    /**
     * @brief Set number of frames skipped for a controller.
     *
     * Sets the skipped frames for the controller. Only every N-th image will be processed.
     *
     * @param[in] count      number of frames skipped
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetSkipFrames(std::uint32_t count) { detail::ThrowOnFailure(zolt_nuv_AutoController_SkipFrames_Set(Handle(), count)); }

    /**
     * @brief Get number of frames skipped for a controller.
     *
     * Gets the skipped frames for the controller. Only every N-th image will be processed.
     *
     * @return number of frames skipped
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::uint32_t GetSkipFrames() const
    {
        std::uint32_t count = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoController_SkipFrames_Get(Handle(), &count));
        return count;
    }

    /**
     * @brief Get range for frames skipped for a controller.
     *
     * @return valid zolt::nuv::Range for frames skipped
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    Range<std::uint32_t> GetSkipFramesRange() const
    {
        Range<std::uint32_t> range{0, 0, 0};
        detail::ThrowOnFailure(zolt_nuv_AutoController_SkipFrames_GetRange(Handle(), &range.min, &range.max, &range.inc));
        return range;
    }

    /**
     * @brief Check if setting a region of interest is supported for a controller.
     *
     * If true region of interest is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports setting a region of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsROISupported() const { return QuerySupport(zolt_nuv_AutoController_ROI_IsSupported); }

    /**
     * @brief Set the autofeature region of interest for a controller.
     *
     * Set the region of interest for a controller. The processed image will be cropped to the region of interest set.
     *
     * @param[in] rect        region of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetROI(zolt_nuv_rectangle rect) { detail::ThrowOnFailure(zolt_nuv_AutoController_ROI_Set(Handle(), rect)); }

    /**
     * @brief Get the autofeature region of interest for a controller.
     *
     * Get the region of interest for a controller. The processed image will be cropped to the region of interest set.
     *
     * @return region of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_rectangle GetROI() const
    {
        zolt_nuv_rectangle rect{0, 0, 0, 0};
        detail::ThrowOnFailure(zolt_nuv_AutoController_ROI_Get(Handle(), &rect));
        return rect;
    }

    /**
     * @brief Check if ROI preset is supported for a controller.
     *
     * true if ROI preset is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports ROI preset
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsROIPresetSupported() const { return QuerySupport(zolt_nuv_AutoController_ROI_Preset_IsSupported); }

    /**
     * @brief Set the autofeature region of interest preset for a controller.
     *
     * Will set the supplied preset as region of interest. See also #SetROI.
     *
     * @param[in] preset  region of interest preset
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetROIPreset(zolt_nuv_roi_preset preset) { detail::ThrowOnFailure(zolt_nuv_AutoController_ROI_Preset_Set(Handle(), preset)); }

    /**
     * @brief Check if auto mode is supported for a controller.
     *
     * true if auto mode is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports auto mode
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsModeSupported() const { return QuerySupport(zolt_nuv_AutoController_Mode_IsSupported); }

    /**
     * @brief Set the autofeature mode for a controller.
     *
     * Will set the controller mode to mode. See #zolt_nuv_controller_automode for a list of valid values.
     *
     * @param[in] mode       autofeature mode
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetMode(zolt_nuv_controller_automode mode) { detail::ThrowOnFailure(zolt_nuv_AutoController_Mode_Set(Handle(), mode)); }

    /**
     * @brief Get the current autofeature mode for a controller.
     *
     * @return autofeature mode
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_controller_automode GetMode() const
    {
        zolt_nuv_controller_automode mode = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
        detail::ThrowOnFailure(zolt_nuv_AutoController_Mode_Get(Handle(), &mode));
        return mode;
    }

    /**
     * @brief Check if auto brightness algorithm is supported for a controller.
     *
     * true if auto brightness algorithm is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports auto brightness algorithm
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    bool IsBrightnessAlgorithmSupported() const
    {
        return QuerySupport(zolt_nuv_AutoController_BrightnessAlgorithm_IsSupported);
    }

    /**
     * @brief Set the autofeature brightness algorithm for a controller.
     *
     * Will set the controller brightness algorithm to algorithm. See #zolt_nuv_controller_brightness_algorithm for a list of valid
     * values.
     *
     * @param[in] algorithm autofeature brightness algorithm
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    void SetBrightnessAlgorithm(zolt_nuv_controller_brightness_algorithm algorithm)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_BrightnessAlgorithm_Set(Handle(), algorithm));
    }

    /**
     * @brief Get the current autofeature brightness algorithm for a controller.
     *
     * @return autofeature brightness algorithm
     *
     * @throws zolt::nuv::error::Exception if function fails
     */
    zolt_nuv_controller_brightness_algorithm GetBrightnessAlgorithm() const
    {
        zolt_nuv_controller_brightness_algorithm algorithm = ZOLT_NUV_CONTROLLER_BRIGHTNESS_ALGORITHM_MEDIAN;
        detail::ThrowOnFailure(zolt_nuv_AutoController_BrightnessAlgorithm_Get(Handle(), &algorithm));
        return algorithm;
    }

    /**
     * @brief Get the status for a controller.
     *
     * See #zolt_nuv_controller_status for a list of values.
     *
     * @return controller status
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_controller_status Status() const
    {
        zolt_nuv_controller_status status = ZOLT_NUV_CONTROLLER_STATUS_UNDEFINED;
        detail::ThrowOnFailure(zolt_nuv_AutoController_Status(Handle(), &status));
        return status;
    }

    /**
     * @brief Get the last auto average for a controller.
     *
     * Used by Controllers processing a mono image.
     *
     * @return autofeature average
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::uint8_t GetLastAutoAverage() const
    {
        std::uint8_t average = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoController_GetLastAutoAverage(Handle(), &average));
        return average;
    }

    /**
     * @brief Get the last auto average for a controller.
     *
     * Used by Controllers processing a color image.
     *
     * @return std::tuple<red, green, blue> in that order
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::tuple<std::uint8_t, std::uint8_t, std::uint8_t> GetLastAutoAverages() const
    {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoController_GetLastAutoAverages(Handle(), &red, &green, &blue));
        return std::make_tuple(red, green, blue);
    }

    // Settings of the regulation: target, tolerance, percentile and type; search and sharpness algorithms;
    // weighted regions of interest; limit and hysteresis of the search; brightness components; gain and
    // exposure limits.

    /**
     * @brief check if auto target is supported for a controller.
     *
     * True if auto target is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports auto target
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsAutoTargetSupported() const { return QuerySupport(zolt_nuv_AutoController_AutoTarget_IsSupported); }

    /**
     * @brief Set the auto target for a controller.
     *
     * Set an auto target. Call #zolt_nuv_AutoController_AutoTarget_GetRange to get the valid range.
     *
     * @param[in] target End value which will be targeted by the controller.
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetAutoTarget(uint32_t target) { detail::ThrowOnFailure(zolt_nuv_AutoController_AutoTarget_Set(Handle(), target)); }

    /**
     * @brief Get the currently set auto target for a controller.
     *
     * @return auto target
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::uint32_t GetAutoTarget() const { return detail::Read(zolt_nuv_AutoController_AutoTarget_Get, Handle()); }

    /**
     * @brief Get the auto target range for a controller.
     *
     * Call this function to get the range of valid values which can be set by a call to
     * #SetAutoTarget.
     *
     * @return valid zolt::nuv::Range for the auto target
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    Range<std::uint32_t> GetAutoTargetRange() const { return detail::ReadRange(zolt_nuv_AutoController_AutoTarget_GetRange, Handle()); }

    /**
     * @brief check if auto tolerance is supported for a controller.
     *
     * True if auto tolerance is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports auto tolerance
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsAutoToleranceSupported() const { return QuerySupport(zolt_nuv_AutoController_AutoTolerance_IsSupported); }

    /**
     * @brief Set the auto tolerance for a controller.
     *
     * Sets the +/- tolerance for the auto target value.
     *
     * @param[in] tolerance tolerance around the auto target
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetAutoTolerance(std::uint32_t tolerance)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_AutoTolerance_Set(Handle(), tolerance));
    }

    /**
     * @brief Get the current auto tolerance for a controller.
     *
     * @return auto tolerance
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::uint32_t GetAutoTolerance() const { return detail::Read(zolt_nuv_AutoController_AutoTolerance_Get, Handle()); }

    /**
     * @brief Get the auto tolerance range for a controller.
     *
     * Call this function to get the range of valid values which can be set by a call to
     * #SetAutoTolerance.
     *
     * @return valid zolt::nuv::Range for the auto tolerance
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    Range<std::uint32_t> GetAutoToleranceRange() const { return detail::ReadRange(zolt_nuv_AutoController_AutoTolerance_GetRange, Handle()); }

    /**
     * @brief check if auto percentile is supported for a controller.
     *
     * True if auto percentile is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports auto percentile
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsAutoPercentileSupported() const { return QuerySupport(zolt_nuv_AutoController_AutoPercentile_IsSupported); }

    /**
     * @brief Set the auto percentile for a controller.
     *
     * This is the used percentile value for a controller.
     * To get the valid range, call #zolt_nuv_AutoController_AutoPercentile_GetRange.
     *
     * @param[in] percentile percentile value
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetAutoPercentile(double percentile)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_AutoPercentile_Set(Handle(), percentile));
    }

    /**
     * @brief Get the auto percentile for a controller.
     *
     * @return auto percentile
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    double GetAutoPercentile() const { return detail::Read(zolt_nuv_AutoController_AutoPercentile_Get, Handle()); }

    /**
     * @brief Get the auto percentile range for a controller.
     *
     * Call this function to get the range of valid values which can be set by a call to
     * #SetAutoPercentile.
     *
     * @return valid zolt::nuv::Range for the auto percentile
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    Range<double> GetAutoPercentileRange() const { return detail::ReadRange(zolt_nuv_AutoController_AutoPercentile_GetRange, Handle()); }

    /**
     * @brief Get the controller type.
     *
     * See #zolt_nuv_controllerType for a list of values.
     *
     * @return controller type
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_controllerType Type() const { return detail::Read(zolt_nuv_AutoController_Type_Get, Handle()); }

    /**
     * @brief check if setting an algorithm is supported for a controller.
     *
     * True if algorithm is supported, otherwise it is unsupported.
     * The supported algorithms are listed by #GetAlgorithmList.
     *
     * @return boolean if controller supports setting an algorithm
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsAlgorithmSupported() const { return QuerySupport(zolt_nuv_AutoController_Algorithm_IsSupported); }

    /**
     * @brief Set the used algorithm for a controller.
     *
     * To get a list of supported algorithms see #zolt_nuv_AutoController_Algorithm_GetList.
     *
     * @param[in] algorithm algorithm to use
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetAlgorithm(zolt_nuv_controller_algorithm algorithm)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_Algorithm_Set(Handle(), algorithm));
    }

    /**
     * @brief Get the used algorithm for a controller.
     *
     * @return the used algorithm
     *
     * @since 1.1
     */
    zolt_nuv_controller_algorithm GetAlgorithm() const
    {
        return detail::Read(zolt_nuv_AutoController_Algorithm_Get, Handle());
    }

    /**
     * @brief Get the list of supported algorithms for a controller.
     *
     * To set a value, see #SetAlgorithm.
     *
     * @return vector of supported algorithms
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::vector<zolt_nuv_controller_algorithm> GetAlgorithmList() const
    {
        return detail::FetchList(zolt_nuv_AutoController_Algorithm_GetList, Handle());
    }

    /**
     * @brief check setting a sharpness algorithm is supported by a controller.
     *
     * True if sharpness algorithm is supported, otherwise it is unsupported.
     * The supported sharpness algorithms are listed by #GetSharpnessAlgorithmList.
     *
     * @return boolean if controller supports setting a sharpness algorithm
     *
     * @throws zolt::nuv::error::Exception if function fails
     */
    bool IsSharpnessAlgorithmSupported() const
    {
        return QuerySupport(zolt_nuv_AutoController_SharpnessAlgorithm_IsSupported);
    }

    /**
     * @brief Set the used sharpness algorithm for a controller.
     *
     * To get a list of supported algorithms see #zolt_nuv_AutoController_SharpnessAlgorithm_GetList.
     *
     * @param[in] algorithm sharpness algorithm to use
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetSharpnessAlgorithm(zolt_nuv_controller_sharpness_algorithm algorithm)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_SharpnessAlgorithm_Set(Handle(), algorithm));
    }

    /**
     * @brief Get the used sharpness algorithm for a controller.
     *
     * @return the used sharpness algorithm
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_controller_sharpness_algorithm GetSharpnessAlgorithm() const
    {
        return detail::Read(zolt_nuv_AutoController_SharpnessAlgorithm_Get, Handle());
    }

    /**
     * @brief Get the list of supported sharpness algorithms for a controller.
     *
     * To set a value, see #SetSharpnessAlgorithm.
     *
     * @return vector of supported sharpness algorithms
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::vector<zolt_nuv_controller_sharpness_algorithm> GetSharpnessAlgorithmList() const
    {
        return detail::FetchList(zolt_nuv_AutoController_SharpnessAlgorithm_GetList, Handle());
    }

    /**
     * @brief Check if weighted region of interest is supported for a controller.
     *
     * True if weighted region of interest is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports weighted region of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsWeightedROISupported() const { return QuerySupport(zolt_nuv_AutoController_Weighted_ROI_IsSupported); }

    /**
     * @brief Set the autofeature weighted region of interest for a controller.
     *
     * Already set weighted regions of interest will be overwritten
     *
     * @param[in] list vector of weighted regions of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetWeightedROIs(std::vector<zolt_nuv_weighted_rectangle> const& list)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_Weighted_ROI_Set(
            Handle(), list.empty() ? nullptr : list.data(), static_cast<std::uint32_t>(list.size())));
    }

    /**
     * @brief Set single autofeature weighted region of interest for a controller.
     *
     * Already set weighted regions of interest will be overwritten
     *
     * @param[in] rect weighted region of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetWeightedROI(zolt_nuv_weighted_rectangle const& rect)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_Weighted_ROI_Set(Handle(), &rect, 1));
    }

    /**
     * @brief Get the autofeature minimum size of weighted region of interest for a controller.
     *
     * @return minimum size of a weighted region of interest
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_size GetWeightedROIMinSize() const
    {
        return detail::Read(zolt_nuv_AutoController_Weighted_ROI_Min_Size, Handle());
    }

    /**
     * @brief Get the autofeature weighted region of interest for a controller.
     *
     * @return vector of the weighted regions of interest set
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::vector<zolt_nuv_weighted_rectangle> GetWeightedROIs() const
    {
        return detail::FetchList(zolt_nuv_AutoController_Weighted_ROI_Get, Handle());
    }

    /**
     * @brief Check if limit is supported for a controller.
     *
     * True if limit is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsLimitSupported() const { return QuerySupport(zolt_nuv_AutoController_Limit_IsSupported); }

    /**
     * @brief Set the autofeature limit for a controller.
     *
     * Sets the minimum and maximum limit for the algorithm set by #zolt_nuv_AutoController_Algorithm_Set
     *
     * @param[in] limit      the limit to set
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetLimit(zolt_nuv_controller_limit limit) { detail::ThrowOnFailure(zolt_nuv_AutoController_Limit_Set(Handle(), limit)); }

    /**
     * @brief Get the autofeature limit for a controller.
     *
     * @return the limit set
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_controller_limit GetLimit() const { return detail::Read(zolt_nuv_AutoController_Limit_Get, Handle()); }

    /**
     * @brief Get the autofeature default limit.
     *
     * @return the default limit set
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    zolt_nuv_controller_limit GetDefaultLimit() const
    {
        return detail::Read(zolt_nuv_AutoController_Limit_Default, Handle());
    }

    /**
     * @brief Check if hysteresis is supported for a controller.
     *
     * True if hysteresis is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports hysteresis
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool IsHysteresisSupported() const { return QuerySupport(zolt_nuv_AutoController_Hysteresis_IsSupported); }

    /**
     * @brief Set the autofeature hysteresis for a controller.
     *
     * Set the hysteresis for the algorithm set by #SetAlgorithm
     *
     * @param[in] hysteresis the hysteresis to set
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void SetHysteresis(std::uint8_t hysteresis)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_Hysteresis_Set(Handle(), hysteresis));
    }

    /**
     * @brief Get the autofeature hysteresis for a controller.
     *
     * @return the hysteresis set
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::uint8_t GetHysteresis() const { return detail::Read(zolt_nuv_AutoController_Hysteresis_Get, Handle()); }

    /**
     * @brief Get the autofeature hysteresis default.
     *
     * @return the default hysteresis
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    std::uint8_t GetDefaultHysteresis() const
    {
        return detail::Read(zolt_nuv_AutoController_Hysteresis_Default, Handle());
    }

    /**
     * @brief Get autofeature hysteresis range for a controller.
     *
     * @return the zolt::nuv::Range of the hysteresis
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    Range<std::uint8_t> GetHysteresisRange() const { return detail::ReadRange(zolt_nuv_AutoController_Hysteresis_GetRange, Handle()); }

    /**
     * @brief Check if auto mode is supported for a brightness controller component.
     *
     * true if auto mode is supported, otherwise it is unsupported.
     *
     * @return boolean if controller supports auto mode
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.2
     */
    bool IsBrightnessComponentModeSupported() const
    {
        return QuerySupport(zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported);
    }

    /**
     * @brief Check if a specific unit is supported for a brightness controller component.
     *
     * true if auto unit is supported, otherwise it is unsupported.
     *
     * @param[in] component  autofeature brightness unit
     * @return boolean if controller supports auto unit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    bool IsBrightnessComponentUnitSupported(zolt_nuv_controller_brightness_component component) const
    {
        zolt_nuv_BOOL8 supported = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoController_BrightnessComponent_Unit_IsSupported(Handle(), component, &supported));
        return supported != 0;
    }

    /**
     * @brief Set the autofeature mode for a brightness controller component.
     *
     * Will set the controller mode to mode. See #zolt_nuv_controller_automode for a list of valid values.
     *
     * @param[in] component  autofeature brightness component
     * @param[in] mode       autofeature mode
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.2
     */
    void BrightnessComponentSetMode(zolt_nuv_controller_brightness_component component, zolt_nuv_controller_automode mode)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_BrightnessComponent_Mode_Set(Handle(), component, mode));
    }

    /**
     * @brief Get the current autofeature mode for a brightness controller component.
     *
     * @param[in] component autofeature brightness component
     * @return autofeature mode
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.2
     */
    zolt_nuv_controller_automode BrightnessComponentGetMode(zolt_nuv_controller_brightness_component component) const
    {
        zolt_nuv_controller_automode mode = ZOLT_NUV_CONTROLLER_AUTOMODE_OFF;
        detail::ThrowOnFailure(zolt_nuv_AutoController_BrightnessComponent_Mode_Get(Handle(), component, &mode));
        return mode;
    }

    /**
     * @brief Get the status for a brightness controller component.
     *
     * See #zolt_nuv_controller_status for a list of values.
     *
     * @param[in] component autofeature brightness component
     * @return controller status
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.2
     */
    zolt_nuv_controller_status BrightnessComponentStatus(zolt_nuv_controller_brightness_component component) const
    {
        zolt_nuv_controller_status status = ZOLT_NUV_CONTROLLER_STATUS_UNDEFINED;
        detail::ThrowOnFailure(zolt_nuv_AutoController_BrightnessComponent_Status(Handle(), component, &status));
        return status;
    }

    /**
     * @brief Check if auto gain limit is supported for a controller.
     *
     * @return true if auto gain limit is supported, otherwise returns false.
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.3
     */
    bool IsGainLimitSupported() const { return QuerySupport(zolt_nuv_AutoController_GainLimit_IsSupported); }

    /**
     * @brief Set the gain limit for a controller
     *
     * The valid values are dependend on the used gain node and can be between minimum and maximum.
     * Default is the complete range.
     * The used priority list is: Analog -> Digital -> Any -> VGX (if supplied).
     * If any value of the limit is out of range, the value is clamped to be valid. In this case no exception is thrown.
     * It is recommended to check the current values by calling #GetGainLimit after this call.
     *
     * @param[in] limit limits the controller to adjust the gain to the supplied range between min and max of limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.3
     */
    void SetGainLimit(zolt_nuv_double_limit limit)
    {
        // A clamped value (ZOLT_NUV_STATUS_VALUE_ADJUSTED) is success.
        detail::ThrowUnlessAdjusted(zolt_nuv_AutoController_GainLimit_Set(Handle(), limit));
    }

    /**
     * @brief Get autofeature gain limit for a controller
     *
     * @return the current gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.3
     */
    zolt_nuv_double_limit GetGainLimit() const { return detail::Read(zolt_nuv_AutoController_GainLimit_Get, Handle()); }

    /**
     * @brief Get autofeature gain limit range for a controller
     *
     * @return the possible range for gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.3
     */
    zolt_nuv_double_limit GetGainLimitRange() const
    {
        return detail::Read(zolt_nuv_AutoController_GainLimit_GetRange, Handle());
    }

    /**
     * @brief Set the analog gain limit for a controller
     *
     * The valid values are dependend on the used gain node and can be between minimum and maximum.
     * Default is the complete range.
     * If any value of the limit is out of range, the value is clamped to be valid. In this case no exception is thrown.
     * It is recommended to check the current values by calling #GetGainAnalogLimit after this call.
     *
     * @param[in] limit limits the controller to adjust the analog gain to the supplied range between min and max of limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    void SetGainAnalogLimit(zolt_nuv_double_limit limit)
    {
        // A clamped value (ZOLT_NUV_STATUS_VALUE_ADJUSTED) is success.
        detail::ThrowUnlessAdjusted(zolt_nuv_AutoController_GainAnalogLimit_Set(Handle(), limit));
    }

    /**
     * @brief Get autofeature analog gain limit for a controller
     *
     * @return the current analog gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainAnalogLimit() const
    {
        return detail::Read(zolt_nuv_AutoController_GainAnalogLimit_Get, Handle());
    }

    /**
     * @brief Get autofeature analog gain limit range for a controller
     *
     * @return the possible range for analog gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainAnalogLimitRange() const
    {
        return detail::Read(zolt_nuv_AutoController_GainAnalogLimit_GetRange, Handle());
    }

    /**
     * @brief Set the digital gain limit for a controller
     *
     * The valid values are dependend on the used gain node and can be between minimum and maximum.
     * Default is the complete range.
     * If any value of the limit is out of range, the value is clamped to be valid. In this case no exception is thrown.
     * It is recommended to check the current values by calling #GetGainDigitalLimit after this call.
     *
     * @param[in] limit limits the controller to adjust the digital gain to the supplied range between min and max of limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    void SetGainDigitalLimit(zolt_nuv_double_limit limit)
    {
        // A clamped value (ZOLT_NUV_STATUS_VALUE_ADJUSTED) is success.
        detail::ThrowUnlessAdjusted(zolt_nuv_AutoController_GainDigitalLimit_Set(Handle(), limit));
    }

    /**
     * @brief Get autofeature digital gain limit for a controller
     *
     * @return the current digital gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainDigitalLimit() const
    {
        return detail::Read(zolt_nuv_AutoController_GainDigitalLimit_Get, Handle());
    }

    /**
     * @brief Get autofeature digital gain limit range for a controller
     *
     * @return the possible range for digital gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainDigitalLimitRange() const
    {
        return detail::Read(zolt_nuv_AutoController_GainDigitalLimit_GetRange, Handle());
    }

    /**
     * @brief Set the combined gain limit for a controller
     *
     * The valid values are dependend on the used gain node and can be between minimum and maximum.
     * Default is the complete range.
     * If any value of the limit is out of range, the value is clamped to be valid. In this case no exception is thrown.
     * It is recommended to check the current values by calling #GetGainCombinedLimit after this call.
     *
     * @param[in] limit limits the controller to adjust the combined gain to the supplied range between min and max of limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    void SetGainCombinedLimit(zolt_nuv_double_limit limit)
    {
        // A clamped value (ZOLT_NUV_STATUS_VALUE_ADJUSTED) is success.
        detail::ThrowUnlessAdjusted(zolt_nuv_AutoController_GainCombinedLimit_Set(Handle(), limit));
    }

    /**
     * @brief Get autofeature combined gain limit for a controller
     *
     * @return the current combined gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainCombinedLimit() const
    {
        return detail::Read(zolt_nuv_AutoController_GainCombinedLimit_Get, Handle());
    }

    /**
     * @brief Get autofeature combined gain limit range for a controller
     *
     * @return the possible range for combined gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainCombinedLimitRange() const
    {
        return detail::Read(zolt_nuv_AutoController_GainCombinedLimit_GetRange, Handle());
    }

    /**
     * @brief Set the host gain limit for a controller
     *
     * The valid values are dependend on the used gain node and can be between minimum and maximum.
     * Default is the complete range.
     * If any value of the limit is out of range, the value is clamped to be valid. In this case no exception is thrown.
     * It is recommended to check the current values by calling #GetGainHostLimit after this call.
     *
     * @param[in] limit limits the controller to adjust the host gain to the supplied range between min and max of limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    void SetGainHostLimit(zolt_nuv_double_limit limit)
    {
        // A clamped value (ZOLT_NUV_STATUS_VALUE_ADJUSTED) is success.
        detail::ThrowUnlessAdjusted(zolt_nuv_AutoController_GainHostLimit_Set(Handle(), limit));
    }

    /**
     * @brief Get autofeature host gain limit for a controller
     *
     * @return the current host gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainHostLimit() const
    {
        return detail::Read(zolt_nuv_AutoController_GainHostLimit_Get, Handle());
    }

    /**
     * @brief Get autofeature host gain limit range for a controller
     *
     * @return the possible range for host gain limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.6
     */
    zolt_nuv_double_limit GetGainHostLimitRange() const
    {
        return detail::Read(zolt_nuv_AutoController_GainHostLimit_GetRange, Handle());
    }

    /**
     * @brief Set the exposure limit for a controller
     *
     * @param[in] limit limits the controller to adjust the exposure to the supplied range between min and max of limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.4
     */
    void SetExposureLimit(zolt_nuv_double_limit limit)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoController_ExposureLimit_Set(Handle(), limit));
    }

    /**
     * @brief Get autofeature exposure limit for a controller
     *
     * @return the current exposure limit
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.4
     */
    zolt_nuv_double_limit GetExposureLimit() const
    {
        return detail::Read(zolt_nuv_AutoController_ExposureLimit_Get, Handle());
    }

    /**
     * @brief Get autofeature exposure limit range for a controller
     *
     * @return the current exposure limit range
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.4
     */
    zolt_nuv_double_limit GetExposureLimitRange() const
    {
        return detail::Read(zolt_nuv_AutoController_ExposureLimit_GetRange, Handle());
    }

private:
    friend class Manager;

    // Only the two factories make controllers, each owned by a shared pointer from the start.
    explicit Controller(zolt_nuv_handle handle) : controllerHandle(handle) {}

#ifndef SWIG
    // What every registration is, whatever its function: one whose removal the library refused waits on its
    // controller for the answer to the controller's destruction (KeepRefused).
    class Registration {
    public:
        Registration() = default;
        Registration(Registration const&) = delete;
        Registration& operator=(Registration const&) = delete;
        virtual ~Registration() = default;

    private:
        friend class Controller;
        Registration* nextRefused = nullptr;
    };
    template <class Function>
    class Callback;

    // A manager zeroes the handle (under its list lock) while methods read it on other threads.
    zolt_nuv_handle Handle() const { return controllerHandle.load(std::memory_order_relaxed); }
    // The library has answered the controller's destruction: its registrations were kept before where it may still
    // hold them (KeepRegistrations). Released: a registration that finds the handle 0 finds whether they were kept
    // (Callback::Remove). The registrations whose removal the library refused meanwhile are freed where it destroyed
    // the controller with them, and kept for good where it may still hold them. A controller whose registrations are
    // kept may still be in the library's manager, which may deliver its events: it stays that manager's.
    void Orphan()
    {
        if (!registrationsKept.load(std::memory_order_relaxed)) {
            managedBy->store(0, std::memory_order_relaxed);
        }
        controllerHandle.store(0, std::memory_order_release);
        Registration* refused = refusedRegistrations.exchange(DestructionAnswered(), std::memory_order_acq_rel);
        bool const kept = registrationsKept.load(std::memory_order_relaxed);
        while (refused && refused != DestructionAnswered()) {
            Registration* const next = refused->nextRefused;
            if (!kept) {
                delete refused;  // calls nothing of the library: the handle is 0
            }
            refused = next;
        }
    }

    // A registration whose removal the library refused: the library may hold it and call it for as long as the
    // controller lives in it, so it stays until the controller's destruction is answered (Orphan). A removal refused
    // because a destruction on another thread has destroyed the controller meanwhile, before that destruction's
    // answer, is so freed with the answer, and one refused after the answer is freed here; a registration is kept for
    // good only where the library may still hold the controller. Without a lock: the list is pushed onto until the
    // answer closes it, so that each registration is decided once, either here or there. Fork: a forked child
    // settles the destructions of its parent's threads (Manager.h) through Orphan too. Exit: a registration on the
    // list when the process ends stays, as one kept. Sub-interpreters: the module runs in the main one only. An
    // override calling back in: the list calls nothing, and freeing a registration calls neither Python nor the
    // library.
    void KeepRefused(Registration* refused)
    {
        Registration* listed = refusedRegistrations.load(std::memory_order_acquire);
        do {
            if (listed == DestructionAnswered()) {
                if (!registrationsKept.load(std::memory_order_relaxed)) {
                    delete refused;  // calls nothing of the library: the handle is 0
                }
                return;
            }
            refused->nextRefused = listed;
        } while (!refusedRegistrations.compare_exchange_weak(listed, refused, std::memory_order_acq_rel,
                                                             std::memory_order_acquire));
    }

    // What closes the list of refused registrations: never a registration.
    static Registration* DestructionAnswered()
    {
        static Registration* const answered = new Registration();
        return answered;
    }

    // The native manager that holds the controller (0: none), set by the manager that lists it.
    void ManagedBy(zolt_nuv_handle manager) { managedBy->store(manager, std::memory_order_relaxed); }

    // In a forked child whose manager settled as done a destruction of this controller that a thread of the
    // parent was running: whether the library destroyed it cannot be asked, so it may still hold the
    // registrations and call them. They are kept for the life of the process.
    void KeepRegistrations() { registrationsKept.store(true, std::memory_order_relaxed); }

    bool QuerySupport(zolt_nuv_status (*query)(zolt_nuv_handle, zolt_nuv_BOOL8*)) const
    {
        zolt_nuv_BOOL8 supported = 0;
        detail::ThrowOnFailure(query(Handle(), &supported));
        return supported != 0;
    }

    // The native controller; 0 once a manager has destroyed it.
    std::atomic<zolt_nuv_handle> controllerHandle;
    std::atomic<bool> registrationsKept{false};
    // The registrations whose removal the library refused, chained through themselves, until the destruction's
    // answer closes the list (KeepRefused).
    std::atomic<Registration*> refusedRegistrations{nullptr};
    std::unique_ptr<Callback<std::function<void()>>> finishedCallbackSlot;
    std::unique_ptr<Callback<std::function<void(int, int)>>> dataProcessingCallbackSlot;
    std::unique_ptr<Callback<std::function<void(zolt_nuv_process_data*)>>> processingCallbackSlot;
    // Finished events of the brightness components, exposure (1) to host gain (6).
    std::array<std::unique_ptr<Callback<std::function<void()>>>, 6> componentCallbackSlots;
    // The native manager that holds the controller (0: none), shared with its registrations, whose calls tell it
    // to the table of waits (a Process of that manager waits for them) even once the controller has ended.
    std::shared_ptr<std::atomic<zolt_nuv_handle>> const managedBy = std::make_shared<std::atomic<zolt_nuv_handle>>(0);
    // How its end is put off (detail::PutOffEnds) or handed to a call of another thread's (detail::Wait::BeginEnd),
    // without memory of its own.
    detail::PutOffEnd ending{this, &Controller::End};
    friend struct detail::ControllerEnd;
    // Its end: the library's destruction, which waits for the controller's events running on other threads, then
    // the object. Handed to such an event's call instead when its thread waits, through the table, for this one.
    static void End(void* controller) noexcept;
#endif

    // ---- Callback registration: the callback classes' constructors are the only callers ----
#ifndef SWIG
public:
    // Each replaces the registration of its kind (and component): the previous one is removed from the
    // library first, then the new one is made. A failed registration leaves the slot empty.
    void RegisterFinishedCallback(std::function<void()> const& callback);
    void RegisterDataProcessingCallback(std::function<void(int, int)> const& callback);
    void RegisterProcessingCallback(std::function<void(zolt_nuv_process_data*)> const& callback);
    // Throws NotSupportedException when the controller's brightness components have no auto mode, and
    // InvalidParameterException for a component outside exposure (1) to host gain (6).
    void RegisterComponentCallback(zolt_nuv_controller_brightness_component component, std::function<void()> const& callback);

private:
    friend struct detail::CallbackSlots;

    template <class Function>
    void Register(detail::EventKind kind, std::unique_ptr<Callback<Function>>& slot, callback::RegisterFunction registerFunction,
                  callback::UnRegisterFunction unregisterFunction, Function const& callback);
    // Empties a slot and hands back what it held, for the caller to end (EndRegistration) outside the lock.
    template <class Function>
    std::unique_ptr<Callback<Function>> TakeSlot(std::unique_ptr<Callback<Function>>& slot);
    // Ends a registration taken from a slot, once it is removed from the library (while the controller lives).
    // One that the library may still call stays: the registrations of a controller orphaned where the library may
    // still hold it are kept for the life of the process, and one whose removal the library refused waits for the
    // answer to the controller's destruction (KeepRefused).
    template <class Function>
    void EndRegistration(std::unique_ptr<Callback<Function>> taken)
    {
        if (!taken) {
            return;
        }
        if (registrationsKept.load(std::memory_order_relaxed) && Handle() == 0) {
            taken.release();
        } else if (!taken->Remove()) {
            KeepRefused(taken.release());
        }
    }
    // Empties a slot and removes what it held from the library.
    template <class Function>
    void ResetSlot(detail::EventKind kind, std::unique_ptr<Callback<Function>>& slot);
    // The kind of a brightness component's finished event, exposure (1) to host gain (6).
    static detail::EventKind ComponentKind(zolt_nuv_controller_brightness_component component)
    {
        return static_cast<detail::EventKind>(detail::kComponentEvents + static_cast<int>(component) - 1);
    }

    // Guards the swap of a slot's pointer, so that two threads replacing or resetting one slot never free one
    // registration twice, and the kinds changing (SlotChange). Never held while the library or Python is called,
    // nor with the interpreter lock held; nothing else is taken under it. Fork: renewed by a controller that finds
    // the fork generation changed (Fork.h). Exit: held for a moment only, by threads that wait for nothing under
    // it. Sub-interpreters: the module runs in the main one only. An override calling back in: see SlotChange.
    std::mutex callbackSlotMutex;

    // One registration or removal of a kind at a time, across its library calls: removing a registration from the
    // library removes whatever the library holds for its kind, so one that overlapped another's registering call
    // would leave the slot holding a registration that the library has dropped. A change waits in the library
    // for the calls of the registration it removes (the one in the slot when it began) that run on other
    // threads, so a thread delivering an event of that registration does not wait for the change (neither would
    // end), nor does one whose wait would come round to it through other waits (detail::Wait): its own change of
    // the kind is refused instead, as is a change whose removal would come round to it so. Every other thread waits.
    class SlotChange {
    public:
        template <class Function>
        SlotChange(Controller& changed, detail::EventKind changedKind, std::unique_ptr<Callback<Function>> const& slot)
            : controller(changed), kind(changedKind)
        {
            // A forked child has none of its parent's other threads: their slot changes are not running there.
            detail::ForgetParentThreads(controller.slotGeneration, [this] {
                new (&controller.callbackSlotMutex) std::mutex();
                new (&controller.slotChangeEnded) std::condition_variable();
                controller.slotsChanging = 0;
                controller.slotsRemoving.fill(nullptr);
            });
            std::unique_lock<std::mutex> lock(controller.callbackSlotMutex);
            while (controller.slotsChanging & Bit()) {
                // The change running waits for the calls of what it removes.
                detail::Wait waiting;
                if (!waiting.Begin(detail::Awaited::Registration(controller.slotsRemoving[kind]), true)) {
                    return;
                }
                controller.slotChangeEnded.wait(lock);
            }
            void const* const removed = slot ? slot->Identity() : nullptr;
            if (!removal.Begin(detail::Awaited::Registration(removed), false)) {
                return;
            }
            controller.slotsChanging |= Bit();
            controller.slotsRemoving[kind] = removed;
            changing = true;
        }
        ~SlotChange()
        {
            if (changing) {
                std::lock_guard<std::mutex> lock(controller.callbackSlotMutex);
                controller.slotsChanging &= ~Bit();
                controller.slotsRemoving[kind] = nullptr;
                controller.slotChangeEnded.notify_all();
            }
        }
        SlotChange(SlotChange const&) = delete;
        SlotChange& operator=(SlotChange const&) = delete;

        // Whether the change was refused: a wait for it, or its own removal, would come round to this thread.
        bool Refused() const { return !changing; }

    private:
        unsigned Bit() const { return 1u << kind; }

        Controller& controller;
        detail::EventKind kind;
        detail::Wait removal;  // left after the change ends (members go after the destructor's body)
        bool changing = false;
    };
    // A bit per kind changing, and the registration that each change removes; guarded by callbackSlotMutex.
    unsigned slotsChanging = 0;
    std::array<void const*, detail::kEventKinds> slotsRemoving{};
    std::condition_variable slotChangeEnded;
    // The fork generation in which the slot changes were last counted.
    std::atomic<unsigned long> slotGeneration{detail::Fork::Generation().load()};
#endif
    // ---- end of callback registration ----
};

#ifndef SWIG
// ---- Callback registration ----

// One registration of a controller event with the library, owned by the controller's slot of its kind.
// Its address is the context that the library holds, so it never moves.
template <class Function>
class Controller::Callback : public Controller::Registration {
public:
    template <class Result, class... Args>
    Callback(std::shared_ptr<Controller> const& controller, callback::RegisterFunction registerFunction,
             callback::UnRegisterFunction unregister, std::function<Result(Args...)> function)
        : owner(controller.get()),
          unregisterFunction(std::move(unregister)),
          callbackFunction(std::make_shared<Registered>(std::move(function), controller->managedBy))
    {
        if (!registerFunction) {
            throw std::bad_function_call();
        }
        void (*const receiver)(Args..., void*) = &Callback::Func<Args...>;
        const zolt_nuv_status status = registerFunction(reinterpret_cast<void*>(receiver), this);
        if (status != ZOLT_NUV_STATUS_SUCCESS) {
            error::ThrowException(status, true);
        }
        weakController = controller;
    }

    Callback(Callback const&) = delete;
    Callback& operator=(Callback const&) = delete;

    // What names the registration while it may be called: its function, which every call keeps alive, so that
    // no later registration has the same address while a call of this one runs.
    void const* Identity() const { return callbackFunction.get(); }

    // Removes the registration from the library while the controller and its native controller live; a controller
    // that is gone took its registrations with it. False when the library refused the removal: it may still hold the
    // registration and call it, so the registration must stay, until the controller's destruction says whether the
    // library let it go (Controller::KeepRefused).
    bool Remove()
    {
        if (callbackFunction->removed.load(std::memory_order_acquire)) {
            return true;
        }
        // The handle is read once: an orphaning meanwhile (which keeps the registrations first, where the library may
        // still hold the controller) either comes before this read, or after it, where the library, handed the
        // handle 0 by the unregistering function, refuses the removal; as it does once a destruction on another
        // thread has destroyed the controller, before the orphaning. Either refusal waits for the orphaning's answer.
        std::shared_ptr<Controller> const controller = weakController.lock();
        zolt_nuv_handle const handle = controller ? controller->controllerHandle.load(std::memory_order_acquire) : 0;
        if (controller && handle == 0 && controller->registrationsKept.load(std::memory_order_relaxed)) {
            return false;  // orphaned where the library may still hold it
        }
        if (handle != 0) {
            try {
                unregisterFunction();
            }
            catch (...) {
                if (detail::IsForcedUnwind()) {
                    throw;
                }
                return false;
            }
        }
        callbackFunction->removed.store(true, std::memory_order_release);
        return true;
    }

    virtual ~Callback() { static_cast<void>(Remove()); }

    // What the library calls, with the registration as its context. Nothing is thrown into the library,
    // except the forced unwind of a thread that is being ended, which must go on.
    template <class... Args>
    static void Func(Args... args, void* context)
    {
        // A callback may replace or destroy its own registration, so the call keeps its own share of the function.
        Callback const* const registration = static_cast<Callback*>(context);
        std::shared_ptr<Registered const> const registered = registration->callbackFunction;
        detail::Delivery delivery(registration->owner, registered->managedBy->load(std::memory_order_relaxed),
                                  registered.get(), &registered->removed);
        try {
            registered->function(args...);
        }
        catch (...) {
            if (detail::IsForcedUnwind()) {
                throw;
            }
        }
        // The ends that would have waited for this call while this thread waited for their threads. Made while the
        // call is still delivered, as the library sees it, so that their waits are searched with it; more may be
        // handed to it meanwhile.
        while (detail::PutOffEnd* const handed = delivery.TakeHandedEnds()) {
            detail::PutOffEnds::EndAll(handed);
        }
    }

private:
    // The controller whose event a call of the registration delivers; the pointer only names it.
    Controller const* owner;
    std::weak_ptr<Controller> weakController;
    callback::UnRegisterFunction unregisterFunction;
    // The function, and whether the library has let the registration go (so that a destruction of the controller
    // no longer waits for its calls).
    struct Registered {
        Registered(Function made, std::shared_ptr<std::atomic<zolt_nuv_handle>> manager)
            : function(std::move(made)), managedBy(std::move(manager))
        {
        }
        Function const function;
        std::atomic<bool> removed{false};
        // The native manager that holds the controller (Controller::managedBy).
        std::shared_ptr<std::atomic<zolt_nuv_handle> const> const managedBy;
    };
    // Shared rather than copied for each call: a copy of a function that holds more than a pointer allocates.
    std::shared_ptr<Registered> callbackFunction;
};

template <class Function>
std::unique_ptr<Controller::Callback<Function>> Controller::TakeSlot(std::unique_ptr<Callback<Function>>& slot)
{
    std::lock_guard<std::mutex> lock(callbackSlotMutex);
    return std::move(slot);
}

// Refused, the reset does nothing: the change running removes the registration of the kind, which is what the
// reset asks for, and it comes after the reset.
template <class Function>
void Controller::ResetSlot(detail::EventKind kind, std::unique_ptr<Callback<Function>>& slot)
{
    SlotChange const change(*this, kind, slot);
    if (!change.Refused()) {
        EndRegistration(TakeSlot(slot));
    }
}

template <class Function>
void Controller::Register(detail::EventKind kind, std::unique_ptr<Callback<Function>>& slot, callback::RegisterFunction registerFunction,
                          callback::UnRegisterFunction unregisterFunction, Function const& callback)
{
    std::shared_ptr<Controller> const self = shared_from_this();
    SlotChange const change(*this, kind, slot);
    if (change.Refused()) {
        throw error::BusyException(
            detail::ExitGate::EndsMayWait() ? "A change of a registration that waits for this callback's event is running: the "
                                              "callback cannot change the registration until it has ended!"
                                            : detail::ExitGate::kRefusedAtExit,
            ZOLT_NUV_STATUS_BUSY);
    }
    // The previous registration is removed before the new one is made.
    EndRegistration(TakeSlot(slot));
    std::unique_ptr<Callback<Function>> made(
        new Callback<Function>(self, std::move(registerFunction), std::move(unregisterFunction), callback));
    {
        std::lock_guard<std::mutex> lock(callbackSlotMutex);
        std::swap(slot, made);
    }
    // `made` now holds what another thread stored meanwhile, if anything; it goes outside the lock.
    EndRegistration(std::move(made));
}

inline void Controller::RegisterFinishedCallback(std::function<void()> const& callback)
{
    // The handle is read at each call: a destruction of the controller may zero it while the change waits.
    Register(
        detail::kFinishedEvent, finishedCallbackSlot,
        [this](void* function, void* context) {
            return zolt_nuv_AutoController_Callback_Set(Handle(), ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED, function, context);
        },
        [this]() {
            detail::ThrowUnlessRemoved(
                zolt_nuv_AutoController_Callback_Set(Handle(), ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED, nullptr, nullptr));
        },
        callback);
}

inline void Controller::RegisterDataProcessingCallback(std::function<void(int, int)> const& callback)
{
    // The handle is read at each call: a destruction of the controller may zero it while the change waits.
    Register(
        detail::kProcessingDataEvent, dataProcessingCallbackSlot,
        [this](void* function, void* context) {
            return zolt_nuv_AutoController_Callback_Set(Handle(), ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA, function, context);
        },
        [this]() {
            detail::ThrowUnlessRemoved(
                zolt_nuv_AutoController_Callback_Set(Handle(), ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA, nullptr, nullptr));
        },
        callback);
}

inline void Controller::RegisterProcessingCallback(std::function<void(zolt_nuv_process_data*)> const& callback)
{
    // The handle is read at each call: a destruction of the controller may zero it while the change waits.
    Register(
        detail::kProcessingEvent, processingCallbackSlot,
        [this](void* function, void* context) {
            return zolt_nuv_AutoController_Callback_Set(Handle(), ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING, function, context);
        },
        [this]() {
            detail::ThrowUnlessRemoved(
                zolt_nuv_AutoController_Callback_Set(Handle(), ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING, nullptr, nullptr));
        },
        callback);
}

inline void Controller::RegisterComponentCallback(zolt_nuv_controller_brightness_component component,
                                                  std::function<void()> const& callback)
{
    if (!QuerySupport(zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported)) {
        throw error::NotSupportedException("Brightness component not supported!", ZOLT_NUV_STATUS_NOT_SUPPORTED);
    }
    if (component < ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE ||
        component > ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_HOST_GAIN) {
        throw error::InvalidParameterException("Brightness component type is invalid!", ZOLT_NUV_STATUS_INVALID_PARAMETER);
    }
    // The handle is read at each call: a destruction of the controller may zero it while the change waits.
    Register(
        ComponentKind(component), componentCallbackSlots[static_cast<std::size_t>(component) - 1],
        [this, component](void* function, void* context) {
            return zolt_nuv_AutoController_BrightnessComponent_Callback_Set(Handle(), component, ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED,
                                                                            function, context);
        },
        [this, component]() {
            detail::ThrowUnlessRemoved(zolt_nuv_AutoController_BrightnessComponent_Callback_Set(
                Handle(), component, ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED, nullptr, nullptr));
        },
        callback);
}

// ---- end of callback registration ----

inline void Controller::End(void* object) noexcept
{
    Controller* const controller = static_cast<Controller*>(object);
    if (zolt_nuv_handle const handle = controller->Handle()) {
        if (!detail::ExitGate::EndsMayWait()) {
            // The library's destruction may wait for overrides that the exit abandoned: the native controller is left
            // to the end of the process, with its registrations, which the library may still call.
            controller->KeepRegistrations();
        } else {
            // The library's destruction waits for the controller's events running on other threads. An end cannot be
            // refused: it is entered among the waits, so that a change that would then wait for this thread is
            // refused instead, or, when one of those events' threads already waits for this one, handed to that
            // event's call.
            detail::Wait ended;
            if (!ended.BeginEnd(detail::Awaited::Destruction(controller, [](void const* ending, Controller const* listed) {
                                    return listed == ending;
                                }),
                                &controller->ending)) {
                return;
            }
            if (zolt_nuv_AutoController_Destroy(handle) != ZOLT_NUV_STATUS_SUCCESS) {
                controller->KeepRegistrations();  // the library, which refused, may still call them
            }
        }
        controller->Orphan();
    }
    delete controller;
}

inline Controller::~Controller()
{
    // Destroyed by the library first (End). The registrations go last slot first; none calls the library.
    for (auto slot = componentCallbackSlots.rbegin(); slot != componentCallbackSlots.rend(); ++slot) {
        EndRegistration(std::move(*slot));
    }
    EndRegistration(std::move(processingCallbackSlot));
    EndRegistration(std::move(dataProcessingCallbackSlot));
    EndRegistration(std::move(finishedCallbackSlot));
}
#endif

#ifndef SWIG
inline void detail::ControllerEnd::operator()(Controller* controller) const noexcept
{
    PutOffEnds::End(controller->ending);
}
#endif

}  // namespace nuv
}  // namespace zolt
