// The shapes shared by the controller functions: finding the controller behind a handle, refusing a
// setting that its type lacks, and the support, value, range, default and list operations of the
// settings in the support matrix.
#ifndef ZOLT_SIM_CONTROLLER_ACCESS_H
#define ZOLT_SIM_CONTROLLER_ACCESS_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "instrumentation.h"
#include "objects.h"
#include "settings_matrix.h"

namespace zolt_sim {

inline zolt_nuv_status nullOutPointer(Function function)
{
    return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER, "an out-pointer is null");
}

// A handle that names no live object of that kind ("manager", "controller"), a destroyed one's included.
inline zolt_nuv_status unknownHandle(Function function, char const* kind, zolt_nuv_handle handle)
{
    return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                std::string("no live ") + kind + " has the handle " + describeHandle(handle));
}

inline zolt_nuv_status unsupportedControllerType(Function function, zolt_nuv_controllerType type)
{
    return fail(function, ZOLT_NUV_STATUS_NOT_SUPPORTED, "controller type " + std::to_string(type) + " is not supported");
}

template <class T>
std::string describeNumber(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    } else {
        return std::to_string(+value);  // + shows a byte as a number
    }
}

// Runs body(controller) with the object tables locked. An unknown handle, a destroyed controller's
// included, fails with INVALID_PARAMETER.
template <class Body>
zolt_nuv_status withController(Function function, zolt_nuv_handle handle, Body&& body)
{
    ObjectTables& tables = objects();
    std::lock_guard<std::mutex> lock(tables.mutex);
    ControllerState* controller = findController(tables, handle);
    if (controller == nullptr) {
        return unknownHandle(function, "controller", handle);
    }
    return body(*controller);
}

// As withController, for a setting of the support matrix: body(controller, setting). A controller
// type without the setting fails with NOT_SUPPORTED.
template <class Setting, class Body>
zolt_nuv_status withSetting(Function function, zolt_nuv_handle handle, Setting ControllerTypeSettings::*member,
                            Body&& body)
{
    return withController(function, handle, [&](ControllerState& controller) {
        const Setting& setting = controller.settings.*member;
        if (!setting.supported) {
            return fail(function, ZOLT_NUV_STATUS_NOT_SUPPORTED,
                        std::string(controller.settings.name) + " controller does not offer this setting");
        }
        return body(controller, setting);
    });
}

template <class Setting>
zolt_nuv_status writeSupport(Function function, zolt_nuv_handle handle, Setting ControllerTypeSettings::*member,
                             zolt_nuv_BOOL8* supported)
{
    if (supported == nullptr) {
        return nullOutPointer(function);
    }
    return withController(function, handle, [&](ControllerState& controller) {
        *supported = (controller.settings.*member).supported ? 1 : 0;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// Reads the controller's current value of a setting.
template <class Setting, class T>
zolt_nuv_status readValue(Function function, zolt_nuv_handle handle, Setting ControllerTypeSettings::*member,
                          T ControllerState::*value, T* out)
{
    if (out == nullptr) {
        return nullOutPointer(function);
    }
    return withSetting(function, handle, member, [&](ControllerState& controller, const Setting&) {
        *out = controller.*value;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

template <class Setting, class T>
zolt_nuv_status readInitial(Function function, zolt_nuv_handle handle, Setting ControllerTypeSettings::*member,
                            T* out)
{
    if (out == nullptr) {
        return nullOutPointer(function);
    }
    return withSetting(function, handle, member, [&](ControllerState&, const Setting& setting) {
        *out = setting.initial;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

template <class T>
zolt_nuv_status setRanged(Function function, zolt_nuv_handle handle, RangedSetting<T> ControllerTypeSettings::*member,
                          T ControllerState::*value, T newValue)
{
    return withSetting(function, handle, member, [&](ControllerState& controller, const RangedSetting<T>& setting) {
        // Written so that a NaN fails too.
        if (!(newValue >= setting.min && newValue <= setting.max)) {
            return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                        describeNumber(newValue) + " is outside the range " + describeNumber(setting.min) + " to " +
                            describeNumber(setting.max));
        }
        controller.*value = newValue;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

template <class T>
zolt_nuv_status readRange(Function function, zolt_nuv_handle handle, RangedSetting<T> ControllerTypeSettings::*member,
                          T* min, T* max, T* inc)
{
    if (min == nullptr || max == nullptr || inc == nullptr) {
        return nullOutPointer(function);
    }
    return withSetting(function, handle, member, [&](ControllerState&, const RangedSetting<T>& setting) {
        *min = setting.min;
        *max = setting.max;
        *inc = setting.inc;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

template <class T>
bool isAccepted(const std::vector<T>& accepted, T value)
{
    return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

// As "5 is not one of the accepted values 0, 1, 2".
template <class T>
std::string describeNotAccepted(const std::vector<T>& accepted, T value)
{
    std::string list;
    for (const T each : accepted) {
        list += (list.empty() ? "" : ", ") + std::to_string(static_cast<std::int32_t>(each));
    }
    return std::to_string(static_cast<std::int32_t>(value)) + " is not one of the accepted values " + list;
}

template <class T>
zolt_nuv_status notAccepted(Function function, const std::vector<T>& accepted, T value)
{
    return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER, describeNotAccepted(accepted, value));
}

// Sets a value from the setting's fixed list: one the list lacks is refused, otherwise apply(controller)
// stores it (with whatever else a change of that setting restarts).
template <class Setting, class T, class Apply>
zolt_nuv_status setAccepted(Function function, zolt_nuv_handle handle, Setting ControllerTypeSettings::*member,
                            T newValue, Apply&& apply)
{
    return withSetting(function, handle, member, [&](ControllerState& controller, const Setting& setting) {
        if (!isAccepted(setting.accepted, newValue)) {
            return notAccepted(function, setting.accepted, newValue);
        }
        apply(controller);
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

template <class T>
zolt_nuv_status setChoice(Function function, zolt_nuv_handle handle, ChoiceSetting<T> ControllerTypeSettings::*member,
                          T ControllerState::*value, T newValue)
{
    return setAccepted(function, handle, member, newValue,
                       [&](ControllerState& controller) { controller.*value = newValue; });
}

// The second half of a list function that is called twice: a null buffer asks for the count;
// otherwise *count is the buffer's capacity in elements.
template <class T>
zolt_nuv_status copyList(Function function, const std::vector<T>& items, T* buffer, std::uint32_t* count)
{
    const auto needed = static_cast<std::uint32_t>(items.size());
    if (buffer == nullptr) {
        *count = needed;
        return ZOLT_NUV_STATUS_SUCCESS;
    }
    const std::uint32_t capacity = *count;
    *count = needed;
    if (capacity < needed) {
        return fail(function, ZOLT_NUV_STATUS_BUFFER_TOO_SMALL,
                    "the buffer holds " + std::to_string(capacity) + " elements, " + std::to_string(needed) +
                        " are needed");
    }
    std::copy(items.begin(), items.end(), buffer);
    return ZOLT_NUV_STATUS_SUCCESS;
}

template <class T>
zolt_nuv_status listChoices(Function function, zolt_nuv_handle handle, ChoiceSetting<T> ControllerTypeSettings::*member,
                            T* buffer, std::uint32_t* count)
{
    if (count == nullptr) {
        return nullOutPointer(function);
    }
    return withSetting(function, handle, member, [&](ControllerState&, const ChoiceSetting<T>& setting) {
        return copyList(function, setting.accepted, buffer, count);
    });
}

// Brightness components are numbered 1 to 6.
inline bool isComponent(zolt_nuv_controller_brightness_component component)
{
    return component >= 1 && static_cast<std::size_t>(component) <= kBrightnessComponentCount;
}

// Runs body(controller, componentState) on one component of a controller whose type regulates it: a type
// without components, or without this one, fails with NOT_SUPPORTED, a number outside 1 to 6 with
// INVALID_PARAMETER.
template <class Body>
zolt_nuv_status withComponent(Function function, zolt_nuv_handle handle,
                              zolt_nuv_controller_brightness_component component, Body&& body)
{
    return withSetting(
        function, handle, &ControllerTypeSettings::componentMode,
        [&](ControllerState& controller, const ChoiceSetting<zolt_nuv_controller_automode>&) {
            if (!isComponent(component)) {
                return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                            "brightness component " + std::to_string(component) + " does not exist");
            }
            const std::size_t index = componentIndex(component);
            if (!controller.settings.components[index]) {
                return fail(function, ZOLT_NUV_STATUS_NOT_SUPPORTED,
                            std::string(controller.settings.name) + " controller does not regulate component " +
                                std::to_string(component));
            }
            return body(controller, controller.components[index]);
        });
}

} // namespace zolt_sim

#endif // ZOLT_SIM_CONTROLLER_ACCESS_H
