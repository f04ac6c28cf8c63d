// Auto-feature manager functions of the stand-in library: lifetime, its controllers, and the frames,
// gain object and colour correction matrix handed to it.
#include <cmath>

#include "controller_access.h"
#include "delivery.h"
#include "regulation.h"
#include "simulated_objects.h"

using namespace zolt_sim;

namespace {

// Runs body(tables, manager) with the object tables locked; an unknown handle, a destroyed
// manager's included, fails with INVALID_PARAMETER.
template <class Body>
zolt_nuv_status withManager(Function function, zolt_nuv_handle handle, Body&& body)
{
    ObjectTables& tables = objects();
    std::lock_guard<std::mutex> lock(tables.mutex);
    ManagerState* manager = findManager(tables, handle);
    if (manager == nullptr) {
        return unknownHandle(function, "manager", handle);
    }
    return body(tables, *manager);
}

// As withManager, for a controller that must be one of the manager's: body(tables, manager, controller).
template <class Body>
zolt_nuv_status withManagedController(Function function, zolt_nuv_handle managerHandle,
                                      zolt_nuv_handle controllerHandle, Body&& body)
{
    return withManager(function, managerHandle, [&](ObjectTables& tables, ManagerState& manager) {
        ControllerState* controller = findController(tables, controllerHandle);
        if (controller == nullptr) {
            return unknownHandle(function, "controller", controllerHandle);
        }
        if (controller->manager != managerHandle) {
            return fail(function, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                        "controller " + describeHandle(controllerHandle) + " is not in manager " +
                            describeHandle(managerHandle));
        }
        return body(tables, manager, *controller);
    });
}

// A manager holds one controller per type. A second one is refused with ACCESS_DENIED, as is a
// controller that another manager holds: the place is taken, and retrying cannot help, which BUSY
// would suggest.
zolt_nuv_status typeTaken(Function function, zolt_nuv_handle managerHandle, zolt_nuv_handle holder,
                          const ControllerTypeSettings& settings)
{
    return fail(function, ZOLT_NUV_STATUS_ACCESS_DENIED,
                "manager " + describeHandle(managerHandle) + " already holds " + settings.name + " controller, " +
                    describeHandle(holder));
}

} // namespace

extern "C" {

zolt_nuv_status zolt_nuv_AutoFeatureManager_Create(zolt_nuv_handle* manager, zolt_nuv_handle nodeMap)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_Create);
    if (manager == nullptr) {
        return nullOutPointer(calledFunction);
    }
    if (nodeMap == 0) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "the node map handle is 0");
    }
    ObjectTables& tables = objects();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const zolt_nuv_handle handle = newHandle();
    tables.managers.try_emplace(handle, nodeMap);
    *manager = handle;
    return ZOLT_NUV_STATUS_SUCCESS;
}

// Destroys the manager alone. Controllers still in it are let go and live on stand-alone: the
// library never frees a controller whose handle its owner may still use, and a caller that forgot
// DestroyAllController sees them as live objects rather than as dangling handles.
zolt_nuv_status zolt_nuv_AutoFeatureManager_Destroy(zolt_nuv_handle manager)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_Destroy);
    return withManager(calledFunction, manager, [&](ObjectTables& tables, ManagerState& state) {
        for (const zolt_nuv_handle controller : state.controllers) {
            tables.controllers.at(controller).manager = 0;
        }
        tables.managers.erase(manager);
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// Adding a controller that the manager already holds changes nothing and succeeds.
zolt_nuv_status zolt_nuv_AutoFeatureManager_AddController(zolt_nuv_handle manager, zolt_nuv_handle controller)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_AddController);
    return withManager(calledFunction, manager, [&](ObjectTables& tables, ManagerState& state) {
        ControllerState* added = findController(tables, controller);
        if (added == nullptr) {
            return unknownHandle(calledFunction, "controller", controller);
        }
        if (added->manager == manager) {
            return ZOLT_NUV_STATUS_SUCCESS;
        }
        if (added->manager != 0) {
            return fail(calledFunction, ZOLT_NUV_STATUS_ACCESS_DENIED,
                        "controller " + describeHandle(controller) + " is in manager " + describeHandle(added->manager));
        }
        if (const zolt_nuv_handle holder = controllerOfType(tables, state, added->settings.type)) {
            return typeTaken(calledFunction, manager, holder, added->settings);
        }
        added->manager = manager;
        state.controllers.push_back(controller);
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_RemoveController(zolt_nuv_handle manager, zolt_nuv_handle controller)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_RemoveController);
    return withManagedController(calledFunction, manager, controller,
                                 [&](ObjectTables& tables, ManagerState&, ControllerState&) {
                                     detachFromManager(tables, controller);
                                     return ZOLT_NUV_STATUS_SUCCESS;
                                 });
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_CreateController(zolt_nuv_handle manager, zolt_nuv_handle* controller, zolt_nuv_controllerType type)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_CreateController);
    if (controller == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withManager(calledFunction, manager, [&](ObjectTables& tables, ManagerState& state) {
        const ControllerTypeSettings* settings = findSettings(type);
        if (settings == nullptr) {
            return unsupportedControllerType(calledFunction, type);
        }
        if (const zolt_nuv_handle holder = controllerOfType(tables, state, type)) {
            return typeTaken(calledFunction, manager, holder, *settings);
        }
        const zolt_nuv_handle handle = newHandle();
        tables.controllers.try_emplace(handle, *settings).first->second.manager = manager;
        state.controllers.push_back(handle);
        *controller = handle;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_DestroyController(zolt_nuv_handle manager, zolt_nuv_handle controller)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_DestroyController);
    return withManagedController(calledFunction, manager, controller,
                                 [&](ObjectTables& tables, ManagerState&, ControllerState&) {
                                     destroyController(tables, controller);
                                     return ZOLT_NUV_STATUS_SUCCESS;
                                 });
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_DestroyAllController(zolt_nuv_handle manager)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_DestroyAllController);
    return withManager(calledFunction, manager, [&](ObjectTables& tables, ManagerState& state) {
        std::vector<std::shared_ptr<RegistrationCalls>> registrations;
        for (const zolt_nuv_handle controller : state.controllers) {
            const std::vector<std::shared_ptr<RegistrationCalls>> calls = registrationCalls(tables.controllers.at(controller));
            registrations.insert(registrations.end(), calls.begin(), calls.end());
            tables.controllers.erase(controller);
        }
        state.controllers.clear();
        // The manager may go while the lock is released in the wait: nothing of it is used afterwards.
        awaitCallsEnded(tables, registrations);
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// The manager reports itself processing while any Process call is inside the regulation, which
// runs without the tables' lock.
zolt_nuv_status zolt_nuv_AutoFeatureManager_Process(zolt_nuv_handle manager, zolt_nuv_handle image)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_Process);
    if (image == 0) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "the image handle is 0");
    }
    const zolt_nuv_status entered = withManager(calledFunction, manager, [&](ObjectTables&, ManagerState& state) {
        ++state.processCallsRunning;
        ++state.processedFrames;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
    if (entered != ZOLT_NUV_STATUS_SUCCESS) {
        return entered;
    }
    const zolt_nuv_status regulated = regulateFrame(calledFunction, manager, image);
    ObjectTables& tables = objects();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // A manager destroyed meanwhile has nothing left to update.
    if (ManagerState* state = findManager(tables, manager)) {
        --state->processCallsRunning;
    }
    return regulated;
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_SetGainVGX(zolt_nuv_handle manager, zolt_nuv_handle gain)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_SetGainVGX);
    if (!isLiveGain(gain)) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "no live gain object has the handle " + describeHandle(gain));
    }
    return withManager(calledFunction, manager, [&](ObjectTables&, ManagerState& state) {
        state.gain = gain;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

// Whether the matrix can be inverted shows only when a frame is regulated with it.
zolt_nuv_status zolt_nuv_AutoFeatureManager_SetCCM(zolt_nuv_handle manager, const float* ccm, uint32_t count)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_SetCCM);
    if (ccm == nullptr) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER, "the matrix is null");
    }
    constexpr uint32_t kElementCount = 9;
    if (count != kElementCount) {
        return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                    "the matrix has " + std::to_string(count) + " elements instead of 9");
    }
    for (uint32_t i = 0; i < kElementCount; ++i) {
        if (!std::isfinite(ccm[i])) {
            return fail(calledFunction, ZOLT_NUV_STATUS_INVALID_PARAMETER,
                        "element " + std::to_string(i) + " of the matrix is " + describeNumber(ccm[i]));
        }
    }
    return withManager(calledFunction, manager, [&](ObjectTables&, ManagerState& state) {
        std::copy(ccm, ccm + kElementCount, state.ccm.begin());
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_Status(zolt_nuv_handle manager, zolt_nuv_BOOL8* processing)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_Status);
    if (processing == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withManager(calledFunction, manager, [&](ObjectTables&, ManagerState& state) {
        *processing = state.processCallsRunning > 0 ? 1 : 0;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

zolt_nuv_status zolt_nuv_AutoFeatureManager_Controller_IsSupported(zolt_nuv_handle manager, zolt_nuv_controllerType type, zolt_nuv_BOOL8* supported)
{
    ZOLT_SIM_ENTER(zolt_nuv_AutoFeatureManager_Controller_IsSupported);
    if (supported == nullptr) {
        return nullOutPointer(calledFunction);
    }
    return withManager(calledFunction, manager, [&](ObjectTables&, ManagerState&) {
        *supported = findSettings(type) != nullptr ? 1 : 0;
        return ZOLT_NUV_STATUS_SUCCESS;
    });
}

} // extern "C"
