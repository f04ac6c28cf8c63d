// Handle tables of the library's managers and controllers, and the leak-check hook over them.
#include "objects.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "delivery.h"
#include "zolt_sim_hooks.h"

namespace zolt_sim {

// Only AUTOMODE_OFF maps to STATUS_OFF. Any other mode reports UNDEFINED until a frame has been
// regulated.
zolt_nuv_controller_status statusBeforeRegulation(zolt_nuv_controller_automode mode)
{
    return mode == ZOLT_NUV_CONTROLLER_AUTOMODE_OFF ? ZOLT_NUV_CONTROLLER_STATUS_OFF
                                                    : ZOLT_NUV_CONTROLLER_STATUS_UNDEFINED;
}

// Each setting starts at its type's initial value. The region stays empty (it follows the image),
// with no preset, no weighted regions and no registered callbacks. `settings` is a reference, so
// the type settings must outlive the controller.
ControllerState::ControllerState(const ControllerTypeSettings& typeSettings)
    : settings(typeSettings),
      skipFrames(typeSettings.skipFrames.initial),
      mode(typeSettings.mode.initial),
      status(statusBeforeRegulation(typeSettings.mode.initial)),
      brightnessAlgorithm(typeSettings.brightnessAlgorithm.initial),
      autoTarget(typeSettings.autoTarget.initial),
      autoTolerance(typeSettings.autoTolerance.initial),
      autoPercentile(typeSettings.autoPercentile.initial),
      algorithm(typeSettings.algorithm.initial),
      sharpnessAlgorithm(typeSettings.sharpnessAlgorithm.initial),
      limit(typeSettings.limit.initial),
      hysteresis(typeSettings.hysteresis.initial),
      gainLimit(typeSettings.gainLimit.initial),
      gainAnalogLimit(typeSettings.gainAnalogLimit.initial),
      gainDigitalLimit(typeSettings.gainDigitalLimit.initial),
      gainCombinedLimit(typeSettings.gainCombinedLimit.initial),
      gainHostLimit(typeSettings.gainHostLimit.initial),
      exposureLimit(typeSettings.exposureLimit.initial)
{
    for (std::size_t i = 0; i < kBrightnessComponentCount; ++i) {
        // Components that the type does not have keep ComponentState's defaults of mode OFF and
        // status OFF.
        if (typeSettings.components[i]) {
            components[i].mode = typeSettings.componentMode.initial;
            components[i].status = statusBeforeRegulation(components[i].mode);
        }
    }
}

ManagerState::ManagerState(zolt_nuv_handle nodeMapHandle) : nodeMap(nodeMapHandle) {}

// Never destroyed: a library thread that delivers events may still end while the process exits.
ObjectTables& objects()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together. The object is leaked, so no destructor runs at exit.
    static ObjectTables* tables = new ObjectTables();
    return *tables;
}

// The shared_ptr copies keep each counter alive after the controller's state is erased. A
// registration whose `calls` is null is skipped.
std::vector<std::shared_ptr<RegistrationCalls>> registrationCalls(const ControllerState& controller)
{
    std::vector<std::shared_ptr<RegistrationCalls>> calls;
    for (const Registration& registration : controller.callbacks) {
        if (registration.calls) {
            calls.push_back(registration.calls);
        }
    }
    for (const ComponentState& component : controller.components) {
        if (component.finished.calls) {
            calls.push_back(component.finished.calls);
        }
    }
    return calls;
}

zolt_nuv_handle newHandle()
{
    static std::atomic<zolt_nuv_handle> issued{0};
    constexpr zolt_nuv_handle kFirstHandle = zolt_nuv_handle{1} << 32;
    // fetch_add returns the count before it is incremented, so the first handle is 2^32 + 1
    // (0x100000001), the next 0x100000002, and so on. This makes 0, which marks "no manager" or
    // "no controller", unreachable, and gives concurrent callers distinct handles.
    return kFirstHandle + issued.fetch_add(1) + 1;
}

// The pointer refers into the map and stays valid across rehashing, but not after that entry is
// erased. It must be used only while the mutex is held.
ManagerState* findManager(ObjectTables& tables, zolt_nuv_handle handle)
{
    const auto found = tables.managers.find(handle);
    return found == tables.managers.end() ? nullptr : &found->second;
}

ControllerState* findController(ObjectTables& tables, zolt_nuv_handle handle)
{
    const auto found = tables.controllers.find(handle);
    return found == tables.controllers.end() ? nullptr : &found->second;
}

// This is a linear scan that returns the first match. at() throws if a listed handle has no table
// entry, so a manager's list may hold only live controllers.
zolt_nuv_handle controllerOfType(ObjectTables& tables, const ManagerState& manager, zolt_nuv_controllerType type)
{
    for (const zolt_nuv_handle handle : manager.controllers) {
        if (tables.controllers.at(handle).settings.type == type) {
            return handle;
        }
    }
    return 0;
}

// The controller must exist, but a manager that is already gone is tolerated. The erase-remove
// drops every occurrence of the handle.
void detachFromManager(ObjectTables& tables, zolt_nuv_handle controller)
{
    ControllerState& state = tables.controllers.at(controller);
    if (ManagerState* manager = findManager(tables, state.manager)) {
        std::vector<zolt_nuv_handle>& list = manager->controllers;
        list.erase(std::remove(list.begin(), list.end(), controller), list.end());
    }
    state.manager = 0;
}

void destroyController(ObjectTables& tables, zolt_nuv_handle controller)
{
    detachFromManager(tables, controller);
    // The calls are copied before the erase, because erasing destroys the state that holds them.
    // The wait comes last, relying on those copies.
    const std::vector<std::shared_ptr<RegistrationCalls>> registrations = registrationCalls(tables.controllers.at(controller));
    tables.controllers.erase(controller);
    awaitCallsEnded(tables, registrations);
}

std::string describeHandle(zolt_nuv_handle handle)
{
    // 24 bytes cover "0x", up to 16 hex digits and the terminator, for example 0x100000001.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(handle));
    return text;
}

} // namespace zolt_sim

// This takes the tables' mutex, so it must not be called while that mutex is held. A null output
// pointer is skipped.
extern "C" void zolt_sim_live_handles(long long* managers, long long* controllers, long long* registrations)
{
    zolt_sim::ObjectTables& tables = zolt_sim::objects();
    std::lock_guard<std::mutex> lock(tables.mutex);
    long long registered = 0;
    for (const auto& entry : tables.controllers) {
        const zolt_sim::ControllerState& controller = entry.second;
        for (const zolt_sim::Registration& registration : controller.callbacks) {
            // A registration counts here when its function is set, whereas registrationCalls looks
            // at `calls`. Adding the bool adds 0 or 1.
            registered += registration.function != nullptr;
        }
        for (const zolt_sim::ComponentState& component : controller.components) {
            registered += component.finished.function != nullptr;
        }
    }
    const long long counts[] = {static_cast<long long>(tables.managers.size()),
                                static_cast<long long>(tables.controllers.size()), registered};
    long long* const targets[] = {managers, controllers, registrations};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] != nullptr) {
            *targets[i] = counts[i];
        }
    }
}
