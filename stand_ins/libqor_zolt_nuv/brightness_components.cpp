// Controller functions of the stand-in library for the brightness components: which ones a
// controller regulates, and each one's own mode and status.
#include "controller_access.h"

using namespace zolt_sim;

extern "C" {

// Whether component modes can be set at all is the controller type's componentMode setting, which
// writeSupport reports into supported.
zolt_nuv_status zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported(zolt_nuv_handle controller, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessComponent_Mode_IsSupported);
    return writeSupport(calledFunction, controller, &ControllerTypeSettings::componentMode, supported);
}

// Answers for every controller type; only a number that names no component fails.
zolt_nuv_status zolt_nuv_AutoController_BrightnessComponent_Unit_IsSupported(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessComponent_Unit_IsSupported);
    // The out pointer is checked before the handle is looked up, so a null pointer fails whatever
    // controller is passed.
    if (supported == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withController(calledFunction, controller, [&](ControllerState& state) {
        // The component number is checked only after withController has found the controller, and
        // it applies to every controller type alike.
        if (!isComponent(component)) {
            return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                        "brightness component " + std::to_string(component) + " does not exist");
        }
        *supported = state.settings.components[componentIndex(component)] ? 1 : 0;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// As the controller's own mode, a change starts the component's status afresh.
zolt_nuv_status zolt_nuv_AutoController_BrightnessComponent_Mode_Set(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_controller_automode mode)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessComponent_Mode_Set);
    return withComponent(calledFunction, controller, component, [&](ControllerState& state, ComponentState& unit) {
        // The accepted modes come from the controller's type, so every component of one controller
        // accepts the same list.
        const std::vector<zolt_nuv_controller_automode>& accepted = state.settings.componentMode.accepted;
        if (!isAccepted(accepted, mode)) {
            return notAccepted(calledFunction, accepted, mode);
        }
        // Setting the mode a component already has leaves its status as it is; only a real change
        // resets the status to what statusBeforeRegulation gives for the new mode.
        if (unit.mode != mode) {
            unit.mode = mode;
            unit.status = statusBeforeRegulation(mode);
        }
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_BrightnessComponent_Mode_Get(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_controller_automode* mode)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessComponent_Mode_Get);
    // As in the support query, a null out pointer fails before the controller and component are
    // looked up.
    if (mode == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withComponent(calledFunction, controller, component, [&](ControllerState&, ComponentState& unit) {
        *mode = unit.mode;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoController_BrightnessComponent_Status(zolt_nuv_handle controller, zolt_nuv_controller_brightness_component component, zolt_nuv_controller_status* status)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoController_BrightnessComponent_Status);
    if (status == nullptr) {
        return nullOutPointer(calledFunction);
    }
    // Reads the component's stored status, which Mode_Set resets whenever that component's mode
    // changes.
    return withComponent(calledFunction, controller, component, [&](ControllerState&, ComponentState& unit) {
        *status = unit.status;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

} // extern "C"
