// Callback registration of the stand-in library: one function and context per controller and
// event kind, and per brightness component for its finished event. A registration that is replaced is
// waited for (delivery.h).
#include "controller_access.h"
#include "delivery.h"

using namespace zolt_sim;

namespace {

// A null function with a null context removes the registration; a context alone means nothing.
zolt_nuv_status checkPair(Function function, const void* callback, const void* context)
{
    if (callback == nullptr && context != nullptr) {
        return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER, "a context was given without a function");
    }
    return ZOLT_NUV_STATUS_SUCCESS;
}

// Stores the new registration (or none, for a null function) and waits for the calls of the one it replaces.
zolt_nuv_status replaceRegistration(Registration& slot, void* callback, void* context)
{
    const std::shared_ptr<RegistrationCalls> replaced = slot.calls;
    slot = callback == nullptr ? Registration{}
                               : Registration{callback, context, std::make_shared<RegistrationCalls>()};
    if (replaced) {
        awaitCallsEnded(objects(), {replaced});
    }
    return ZOLT_NUV_STATUS_SUCCESS;
}

} // namespace

extern "C" {

zolt_nuv_status zolt_nuv_AutoController_Callback_Set(zolt_nuv_handle controller, zolt_nuv_callback_type kind, void* callback, void* context)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_Callback_Set);
    if (kind < 0 || static_cast<std::size_t>(kind) >= kCallbackKindCount) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "callback kind " + std::to_string(kind) + " does not exist");
    }
    if (const zolt_nuv_status status = checkPair(calledFunction, callback, context)) {
        return status;
    }
    return withController(calledFunction, controller, [&](ControllerState& state) {
        return replaceRegistration(state.callbacks[static_cast<std::size_t>(kind)], callback, context);
    });
}

zolt_nuv_status zolt_nuv_AutoController_BrightnessComponent_Callback_Set(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_callback_type kind, void* callback, void* context)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessComponent_Callback_Set);
    if (kind != ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                    "a brightness component reports only finished events (kind 0), not kind " + std::to_string(kind));
    }
    if (const zolt_nuv_status status = checkPair(calledFunction, callback, context)) {
        return status;
    }
    // Any of the six components may be registered on a controller with component modes; one that the
    // camera lacks simply never finishes.
    return withSetting(calledFunction, controller, &ControllerTypeSettings::componentMode,
                       [&](ControllerState& state, const ChoiceSetting<zolt_nuv_controller_automode>&) {
                           if (!isComponent(component)) {
                               return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                                           "brightness component " + std::to_string(component) + " does not exist");
                           }
                           return replaceRegistration(state.components[static_cast<std::size_t>(component) - 1].finished,
                                                      callback, context);
                       });
}

} // extern "C"
