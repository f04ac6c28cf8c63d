// The class layer's auto controller: one native brightness, white-balance or autofocus controller of the
// regulation library, always shared through std::shared_ptr.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "zolt/nuv/Error.h"
#include "zolt/nuv/Range.h"
#include "zolt/nuv/zolt_nuv.h"

namespace zolt {
namespace nuv {

class Manager;

// ---- Callback registration: the function types (used by the callback classes of Callbacks.h) ----
#ifndef SWIG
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

namespace detail {
struct CallbackSlots;

// The unwind by which the C library ends a thread (the interpreter ends its threads so at exit): it
// must pass through every catch-all on its way, never be swallowed.
#if defined(__GLIBCXX__)
using ForcedUnwind = abi::__forced_unwind;
#else
struct ForcedUnwind {};
#endif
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
    void Register(std::unique_ptr<Callback<Function>>& slot, callback::RegisterFunction registerFunction,
                  callback::UnRegisterFunction unregisterFunction, Function const& callback);
    // Empties a slot and hands back what it held, for the caller to destroy outside the lock.
    template <class Function>
    std::unique_ptr<Callback<Function>> TakeSlot(std::unique_ptr<Callback<Function>>& slot);

    // Guards only the swap of a slot's pointer, so that two threads replacing or resetting one slot never
    // free one registration twice. Never held while the library or Python is called.
    std::mutex callbackSlotMutex;
#endif
    // ---- end of callback registration ----
};

#ifndef SWIG
// ---- Callback registration ----

// One registration of a controller event with the library, owned by the controller's slot of its kind.
// Its address is the context that the library holds, so it never moves.
template <class Function>
class Controller::Callback {
public:
    template <class Result, class... Args>
    Callback(std::shared_ptr<Controller> const& controller, callback::RegisterFunction registerFunction,
             callback::UnRegisterFunction unregister, std::function<Result(Args...)> function)
        : unregisterFunction(std::move(unregister)), callbackFunction(std::move(function))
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

    // Removes the registration while the controller and its native controller live; a controller that
    // is gone took its registrations with it.
    virtual ~Callback()
    {
        std::shared_ptr<Controller> const controller = weakController.lock();
        if (controller && controller->Handle() != 0) {
            unregisterFunction();
        }
    }

    // What the library calls, with the registration as its context. Nothing is thrown into the library,
    // except the forced unwind of a thread that is being ended, which must go on.
    template <class... Args>
    static void Func(Args... args, void* context)
    {
        // A callback may replace or destroy its own registration, so the call runs from a copy.
        Function const function = static_cast<Callback*>(context)->callbackFunction;
        try {
            function(args...);
        }
        catch (detail::ForcedUnwind const&) {
            throw;
        }
        catch (...) {
        }
    }

private:
    std::weak_ptr<Controller> weakController;
    callback::UnRegisterFunction unregisterFunction;
    Function callbackFunction;
};

template <class Function>
std::unique_ptr<Controller::Callback<Function>> Controller::TakeSlot(std::unique_ptr<Callback<Function>>& slot)
{
    std::lock_guard<std::mutex> lock(callbackSlotMutex);
    return std::move(slot);
}

template <class Function>
void Controller::Register(std::unique_ptr<Callback<Function>>& slot, callback::RegisterFunction registerFunction,
                          callback::UnRegisterFunction unregisterFunction, Function const& callback)
{
    std::shared_ptr<Controller> const self = shared_from_this();
    // The previous registration is removed before the new one is made.
    TakeSlot(slot).reset();
    std::unique_ptr<Callback<Function>> made(
        new Callback<Function>(self, std::move(registerFunction), std::move(unregisterFunction), callback));
    {
        std::lock_guard<std::mutex> lock(callbackSlotMutex);
        std::swap(slot, made);
    }
    // `made` now holds what another thread stored meanwhile, if anything; it goes outside the lock.
}

inline void Controller::RegisterFinishedCallback(std::function<void()> const& callback)
{
    const zolt_nuv_handle handle = Handle();
    Register(
        finishedCallbackSlot,
        [handle](void* function, void* context) {
            return zolt_nuv_AutoController_Callback_Set(handle, ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED, function, context);
        },
        [handle]() { zolt_nuv_AutoController_Callback_Set(handle, ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED, nullptr, nullptr); },
        callback);
}

inline void Controller::RegisterDataProcessingCallback(std::function<void(int, int)> const& callback)
{
    const zolt_nuv_handle handle = Handle();
    Register(
        dataProcessingCallbackSlot,
        [handle](void* function, void* context) {
            return zolt_nuv_AutoController_Callback_Set(handle, ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA, function, context);
        },
        [handle]() {
            zolt_nuv_AutoController_Callback_Set(handle, ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA, nullptr, nullptr);
        },
        callback);
}

inline void Controller::RegisterProcessingCallback(std::function<void(zolt_nuv_process_data*)> const& callback)
{
    const zolt_nuv_handle handle = Handle();
    Register(
        processingCallbackSlot,
        [handle](void* function, void* context) {
            return zolt_nuv_AutoController_Callback_Set(handle, ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING, function, context);
        },
        [handle]() { zolt_nuv_AutoController_Callback_Set(handle, ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING, nullptr, nullptr); },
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
    const zolt_nuv_handle handle = Handle();
    Register(
        componentCallbackSlots[static_cast<std::size_t>(component) - 1],
        [handle, component](void* function, void* context) {
            return zolt_nuv_AutoController_BrightnessComponent_Callback_Set(handle, component, ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED,
                                                                            function, context);
        },
        [handle, component]() {
            zolt_nuv_AutoController_BrightnessComponent_Callback_Set(handle, component, ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED,
                                                                     nullptr, nullptr);
        },
        callback);
}

// ---- end of callback registration ----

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
