// The class layer's auto controller: one native brightness, white-balance or autofocus controller of the
// regulation library, always shared through std::shared_ptr.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>

#include "zolt/nuv/Error.h"
#include "zolt/nuv/Range.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt {
namespace nuv {

class Manager;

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
        zolt_nuv_handle handle = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoController_Create(&handle, type));
        return std::shared_ptr<Controller>(new Controller(handle));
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

    zolt_nuv_controllerType Type() const
    {
        zolt_nuv_controllerType type = ZOLT_NUV_CONTROLLER_TYPE_INVALID;
        detail::ThrowOnFailure(zolt_nuv_AutoController_Type_Get(Handle(), &type));
        return type;
    }

private:
    friend class Manager;

    // Only the two factories make controllers, each owned by a shared pointer from the start.
    explicit Controller(zolt_nuv_handle handle) : controllerHandle(handle) {}

#ifndef SWIG
    template <class Function>
    class Callback;

    // A manager zeroes the handle (under its list lock) while methods read it on other threads.
    zolt_nuv_handle Handle() const { return controllerHandle.load(std::memory_order_relaxed); }
    void Orphan() { controllerHandle.store(0, std::memory_order_relaxed); }

    bool QuerySupport(zolt_nuv_status (*query)(zolt_nuv_handle, zolt_nuv_BOOL8*)) const
    {
        zolt_nuv_BOOL8 supported = 0;
        detail::ThrowOnFailure(query(Handle(), &supported));
        return supported != 0;
    }

    // The native controller; 0 once a manager has destroyed it.
    std::atomic<zolt_nuv_handle> controllerHandle;
    std::unique_ptr<Callback<std::function<void()>>> finishedCallbackSlot;
    std::unique_ptr<Callback<std::function<void(int, int)>>> dataProcessingCallbackSlot;
    std::unique_ptr<Callback<std::function<void(zolt_nuv_process_data*)>>> processingCallbackSlot;
    // Finished events of the brightness components, exposure (1) to host gain (6).
    std::array<std::unique_ptr<Callback<std::function<void()>>>, 6> componentCallbackSlots;
#endif
};

#ifndef SWIG
// One registration of a controller event with the library, owned by the controller's slot of its kind.
template <class Function>
class Controller::Callback {
public:
    virtual ~Callback() = default;
};

inline Controller::~Controller()
{
    if (zolt_nuv_handle handle = Handle()) {
        zolt_nuv_AutoController_Destroy(handle);
        Orphan();
    }
    // The registrations go last slot first; none calls the library, since the controller is gone.
    for (auto slot = componentCallbackSlots.rbegin(); slot != componentCallbackSlots.rend(); ++slot) {
        slot->reset();
    }
    processingCallbackSlot.reset();
    dataProcessingCallbackSlot.reset();
    finishedCallbackSlot.reset();
}
#endif

}  // namespace nuv
}  // namespace zolt
