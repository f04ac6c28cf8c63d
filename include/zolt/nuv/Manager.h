// The class layer's auto-feature manager: one native manager of the regulation library, made on a
// camera's node map, and the list of the controllers that belong to it.
//
// The list lock (listMutex) guards the list, the destruction running and the handles that the manager zeroes; it
// is held across the library's list operations. Order: taken only without the interpreter lock (every flat function
// releases it around the native work); no list lock of a list class is taken under it, and no controller ends under
// it (PutOffEnds.h). A destruction of controllers gives it back while the library destroys them and waits for their
// running events, whose overrides may call the manager: other threads wait for the destruction (a condition of the
// same lock), except those that deliver an event of a controller it destroys, whom it waits for (Deliveries.h). A
// Process inside an override and the manager's end are among those waits too (Process, ~Manager). Fork:
// the child settles every destruction that a thread of the parent was running (Running, concern kDestructions of
// Fork.h), and a manager that finds the fork generation changed renews the lock. Exit: held only across library calls, never while the interpreter lock is waited
// for, so no thread that the interpreter ends holds it. Sub-interpreters: the module runs in the main one only. An
// override calling back in: as above; an override that moves or deletes the manager it is called from is left
// the manager until its call returns (the wrapper's objects_in_use.h).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "zolt/nuv/Controller.h"
#include "zolt/nuv/Error.h"
#include "zolt/nuv/zolt_nuv.h"

// Objects of the suite's sibling libraries. This module reads their native handles only, at fixed
// places, and never needs their definitions.
namespace zolt {
namespace core {
class NodeMap;
}  // namespace core
namespace vgx {
class Image;
class Gain;
}  // namespace vgx
}  // namespace zolt

namespace zolt {
namespace nuv {

#ifndef SWIG
namespace detail {

// Where the sibling libraries keep the native handle in their objects.
constexpr std::size_t kNodeMapHandleOffset = 32;
constexpr std::size_t kImageHandleOffset = 0;
constexpr std::size_t kGainHandleOffset = 0;

inline zolt_nuv_handle ReadNativeHandle(void const* object, std::size_t offset)
{
    zolt_nuv_handle handle = 0;
    std::memcpy(&handle, static_cast<unsigned char const*>(object) + offset, sizeof handle);
    return handle;
}

}  // namespace detail
#endif

class Manager {
public:
    /** Destructor of an automanager instance */
    ~Manager();

    /**
     * @brief Create an automanager instance
     *
     * Creates an automanager instance.
     *
     * @param[in] node_map the shared pointer to the device nodemap
     *
     * @throws zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation of the error
     *
     * @since 1.1
     */
    explicit Manager(std::shared_ptr<zolt::core::NodeMap> const& node_map)
    {
        if (!node_map) {
            throw error::InvalidParameterException("Invalid node map handle!", ZOLT_NUV_STATUS_INVALID_PARAMETER);
        }
        zolt_nuv_handle created = 0;
        detail::ThrowOnFailure(
            zolt_nuv_AutoFeatureManager_Create(&created, detail::ReadNativeHandle(node_map.get(), detail::kNodeMapHandleOffset)));
        managerHandle.store(created, std::memory_order_relaxed);
    }

    // Takes over other's native manager and controllers; other is left holding nothing. Both are taken under
    // other's list lock, once a destruction running there has ended, so that what it destroyed is not taken
    // over; a thread that such a destruction waits for is refused (BusyException) and takes nothing over.
    Manager(Manager&& other)
    {
        ListLock held = other.LockList();
        other.AwaitDestructionsToChange(held.lock);
        managerHandle.store(other.managerHandle.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
        managedControllers = std::move(other.managedControllers);
        other.managedControllers.clear();
    }

    Manager(Manager const&) = delete;
    Manager& operator=(Manager const&) = delete;
    Manager& operator=(Manager&&) = delete;

    /**
     * @brief Add a controller to an automanager
     *
     * An autocontroller instance can only be added to one autofeature manager at the same time.
     * The same type can only be added one time.
     *
     * @param[in] controller shared_ptr to a controller
     *
     * @throws zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation of the error
     *
     * @since 1.1
     */
    void AddController(std::shared_ptr<Controller> const& controller)
    {
        ListLock held = LockList();
        AwaitDestructionsToChange(held.lock);
        if (IsListed(controller.get())) {
            return;
        }
        // Room first: once the library holds the controller, listing it must not fail.
        managedControllers.reserve(managedControllers.size() + 1);
        zolt_nuv_status const status = zolt_nuv_AutoFeatureManager_AddController(Handle(), controller->Handle());
        detail::ThrowOnFailure(status);
        KeptUnlessDone(status, *controller);
        controller->ManagedBy(Handle());
        managedControllers.push_back(controller);
    }

    /**
     * @brief Remove a controller from an automanager
     *
     * Remove a controller from a manager.
     * For a function which destroys the object in one call, see #zolt_nuv_AutoFeatureManager_DestroyController.
     *
     * @param[in] controller shared_ptr to a controller
     *
     * @throws zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation of the error
     *
     * @since 1.1
     */
    void RemoveController(std::shared_ptr<Controller> const& controller)
    {
        ListLock held = LockList();
        AwaitDestructionsToChange(held.lock);
        detail::ThrowOnFailure(zolt_nuv_AutoFeatureManager_RemoveController(Handle(), controller->Handle()));
        controller->ManagedBy(0);
        Unlist(controller);
    }

    /**
     * @brief Process an image
     *
     * Processes an image.
     *
     * @param[in] image an zolt::vgx::Image image
     *
     * @throws zolt::nuv::error::Exception if an error occurs. Check code() and what() for an explanation of the error
     *
     * @since 1.1
     */
    void Process(zolt::vgx::Image const& image) const
    {
        // Its events may come on the library's threads, which it waits for: entered among the waits (Deliveries.h).
        zolt_nuv_handle const handle = Handle();
        detail::Wait processing;
        processing.BeginProcessing(handle);
        detail::ThrowOnFailure(
            zolt_nuv_AutoFeatureManager_Process(handle, detail::ReadNativeHandle(&image, detail::kImageHandleOffset)));
    }

    /**
     * @brief Create a controller and append it to Manager
     *
     * Convenience function to create an autofeature controller and add it to the manager.
     * The same type can only be added one time.
     *
     * @param[in] type controller type, see #zolt_nuv_controllerType
     *
     * @return the shared ptr to the created controller
     *
     * @throws zolt::nuv::error::Exception if deinitialization fails
     *
     * @since 1.1
     */
    std::shared_ptr<Controller> CreateController(zolt_nuv_controllerType type)
    {
        ListLock held = LockList();
        AwaitDestructionsToChange(held.lock);
        // Everything that can run out of memory comes before the library call: once the library's
        // manager holds the new controller, no failure may destroy it behind the manager's back.
        managedControllers.reserve(managedControllers.size() + 1);
        std::shared_ptr<Controller> created(new Controller(0), detail::ControllerEnd());
        zolt_nuv_handle handle = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoFeatureManager_CreateController(Handle(), &handle, type));
        created->controllerHandle.store(handle, std::memory_order_relaxed);
        created->ManagedBy(Handle());
        managedControllers.push_back(created);
        return created;
    }

    /**
     * @brief Destroy all controllers for a manager.
     *
     * After this operation all controllers associated with the given manager will be invalid.
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    void DestroyAllController()
    {
        ListLock held = LockList();
        AwaitDestructionsToChange(held.lock);
        // The list does not change while the library destroys (see Destruction): the controllers that it
        // destroys are the listed ones.
        zolt_nuv_status const status = Destruction(
            held.lock, nullptr, [this] { return zolt_nuv_AutoFeatureManager_DestroyAllController(Handle()); });
        detail::ThrowOnFailure(status);
        OrphanListed(status != ZOLT_NUV_STATUS_SUCCESS);  // as KeptUnlessDone, for each of them
        managedControllers.clear();
        settledControllers.clear();
    }

    /**
     * @brief Destroy a controller.
     *
     * After this operation the controller will be invalid.
     *
     * @param[in] controller shared ptr to a controller
     *
     * @throws zolt::nuv::error::Exception if function fails
     */
    void DestroyController(std::shared_ptr<Controller> const& controller)
    {
        ListLock held = LockList();
        AwaitDestructionsToChange(held.lock);
        zolt_nuv_handle const handle = controller->Handle();
        zolt_nuv_status const status = Destruction(held.lock, controller.get(), [this, handle] {
            return zolt_nuv_AutoFeatureManager_DestroyController(Handle(), handle);
        });
        detail::ThrowOnFailure(status);
        KeptUnlessDone(status, *controller);
        controller->Orphan();
        Unlist(controller);
    }

    /**
     * @brief Sets the vgx gain.
     *
     * @param[in] gain an zolt::vgx::Gain gain
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.2
     */
    void SetGainVGX(zolt::vgx::Gain const& gain)
    {
        detail::ThrowOnFailure(zolt_nuv_AutoFeatureManager_SetGainVGX(
            Handle(), detail::ReadNativeHandle(&gain, detail::kGainHandleOffset)));
    }

    /**
     * @brief Set the Color Correction Matrix (CCM)
     *
     * Sets a 3x3 color correction matrix for the auto feature manager. The CCM is used to correct
     * color values during image processing. The matrix should be provided as a std::array of 9 float values
     * in row-major order: [R->R, R->G, R->B, G->R, G->G, G->B, B->R, B->G, B->B].
     * The CCM is currently used exclusively by the Auto White Balance (AWB) controller.
     * Internally, the inverse of the configured CCM is computed and used by the AWB regulation algorithm.
     *
     * If no CCM is configured, an identity matrix is used as default.
     *
     * The matrix must be invertible. If the inverse matrix cannot be computed,
     * processing the image fails and an error is returned within the processing callback.
     *
     * @param[in] ccm std::array of 9 float values representing the 3x3 CCM in row-major order
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.8
     */
    void SetCCM(std::array<float, 9> ccm)
    {
        detail::ThrowOnFailure(
            zolt_nuv_AutoFeatureManager_SetCCM(Handle(), ccm.data(), static_cast<uint32_t>(ccm.size())));
    }

    /**
     * @brief Get the status of a manager.
     *
     * The returned value will contain whether the manager currently processes an image (true) or is idle (false).
     *
     * @return manager status
     *
     * @throws zolt::nuv::error::Exception if function fails
     *
     * @since 1.1
     */
    bool Status() const
    {
        zolt_nuv_BOOL8 processing = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoFeatureManager_Status(Handle(), &processing));
        return processing != 0;
    }

    /**
     * @brief Get the list of the controller associated with the manager
     *
     * @return controller list
     *
     * @since 1.1
     */
    std::vector<std::shared_ptr<Controller>> ControllerList() const
    {
        ListLock held = LockList();
        AwaitDestructions(held.lock);
        if (!destructionRunning) {
            return managedControllers;
        }
        std::vector<std::shared_ptr<Controller>> live;
        for (std::shared_ptr<Controller> const& listed : managedControllers) {
            if (!BeingDestroyed(listed.get())) {
                live.push_back(listed);
            }
        }
        return live;
    }

    /**
     * @brief Get the list count of the controller associated with the manager
     *
     * @return number of controllers in list
     *
     * @since 1.1
     */
    size_t ControllerCount() const
    {
        ListLock held = LockList();
        AwaitDestructions(held.lock);
        if (!destructionRunning) {
            return managedControllers.size();
        }
        return static_cast<std::size_t>(
            std::count_if(managedControllers.begin(), managedControllers.end(),
                          [this](std::shared_ptr<Controller> const& listed) { return !BeingDestroyed(listed.get()); }));
    }

    /**
     * @brief Get the controller for a type
     *
     * @param[in] type controller type.
     *
     * @return controller
     *
     * @throws zolt::nuv::error::Exception if no controller is found
     *
     * @since 1.1
     */
    std::shared_ptr<Controller> GetController(zolt_nuv_controllerType type) const
    {
        ListLock held = LockList();
        AwaitDestructions(held.lock);
        for (std::shared_ptr<Controller> const& listed : managedControllers) {
            if (!BeingDestroyed(listed.get()) && listed->Type() == type) {
                return listed;
            }
        }
        throw error::InternalErrorException("No controller found!", ZOLT_NUV_STATUS_ERROR);
    }

    /**
     * @brief Get if the given controller type is supported
     *
     * @param[in] type controller type.
     *
     * @return True if controller is supported
     *
     * @since 1.11
     */
    bool IsControllerSupported(zolt_nuv_controllerType type) const
    {
        zolt_nuv_BOOL8 supported = 0;
        detail::ThrowOnFailure(zolt_nuv_AutoFeatureManager_Controller_IsSupported(Handle(), type, &supported));
        return supported != 0;
    }

private:
#ifndef SWIG
    // The list lock, and the ends of the controllers that are let go while it is held put off until it is given
    // back: the last share of a controller ends it, which waits for its running callbacks, and those may call
    // this manager.
    struct ListLock {
        detail::PutOffEnds::Scope ends;  // first, so that it is left after the lock
        std::unique_lock<std::mutex> lock;
    };

    // Takes the list lock. A forked child first forgets what threads of its parent held or did here: it has
    // none of those threads. The first thread of the child to get here does so, alone; the others wait for it.
    ListLock LockList() const
    {
        detail::ForgetParentThreads(listGeneration, [this] { const_cast<Manager*>(this)->ForgetParentThreads(); });
        return ListLock{{}, std::unique_lock<std::mutex>(listMutex)};
    }

    // The child's destructions were settled at the fork (Running::Child).
    void ForgetParentThreads()
    {
        // Not destroyed: a thread of the parent may have held them or waited on them.
        new (&listMutex) std::mutex();
        new (&destructionsEnded) std::condition_variable();
    }

    zolt_nuv_handle Handle() const { return managerHandle.load(std::memory_order_relaxed); }

    // The helpers below expect listMutex to be held.
    bool IsListed(Controller const* controller) const
    {
        for (std::shared_ptr<Controller> const& listed : managedControllers) {
            if (listed.get() == controller) {
                return true;
            }
        }
        return false;
    }

    void Unlist(std::shared_ptr<Controller> const& controller) { Unlist(controller.get()); }

    void Unlist(Controller const* removed)
    {
        managedControllers.erase(std::remove_if(managedControllers.begin(), managedControllers.end(),
                                                [removed](std::shared_ptr<Controller> const& listed) {
                                                    return listed.get() == removed;
                                                }),
                                 managedControllers.end());
    }

    // The library's destruction of controllers waits for the calls of their registrations that run on other
    // threads, and those callbacks may use this manager: the list lock is let go while the library destroys
    // `destroyed` (null: every listed controller), and taken back for the list's change once it has. Meanwhile
    // the list and the controllers' handles stay as they were, so that a refusal leaves all as it was: other
    // threads wait, and a callback's change of the list is refused (AwaitDestructionsToChange). So one
    // destruction runs at a time.
    // A destruction whose wait for the destroyed controllers' events would come round to this thread (an override
    // that it would wait for waits, in turn, for this thread) is refused instead.
    template <class Destroy>
    zolt_nuv_status Destruction(std::unique_lock<std::mutex>& lock, Controller const* destroyed, Destroy const& destroy)
    {
        destructionRunning = true;
        destroyedByIt = destroyed;
        detail::Wait waiting;
        if (!waiting.Begin(AwaitedDestruction(), false)) {
            destructionRunning = false;
            destroyedByIt = nullptr;
            throw error::BusyException(
                detail::ExitGate::EndsMayWait() ? "A callback that the destruction would wait for waits for this thread: the "
                                                  "destruction cannot run until it has ended!"
                                                : detail::ExitGate::kRefusedAtExit,
                ZOLT_NUV_STATUS_BUSY);
        }
        Running::Add(this);
        lock.unlock();
        zolt_nuv_status const status = destroy();
        lock.lock();
        Running::Remove(this);
        waiting.End();
        detail::Wait::Ended(AwaitedDestruction());
        destructionRunning = false;
        destroyedByIt = nullptr;
        destructionsEnded.notify_all();
        return status;
    }

    // What the destruction running waits for: the calls of the registrations of the controllers it destroys. Read
    // by other threads' searches of the waits (under the table's lock) while the destruction runs, when the list
    // does not change: the waits for it are ended before the destruction is.
    detail::Awaited AwaitedDestruction() const
    {
        return detail::Awaited::Destruction(this, [](void const* manager, Controller const* controller) {
            return static_cast<Manager const*>(manager)->BeingDestroyed(controller);
        });
    }

    /**
     * The managers whose destruction of controllers runs in the library, chained through themselves. Its lock is
     * held for a moment only, under a manager's list lock, and taken by a fork's prepare handler: a forked child
     * settles each destruction (SettleDestruction) before anything runs in it, the thread that ran it being gone.
     */
    struct Running {
        static std::mutex& Lock()
        {
            static std::mutex lock;
            return lock;
        }
        static Manager*& First()
        {
            static Manager* first = nullptr;
            return first;
        }
        static void Add(Manager* manager)
        {
            std::lock_guard<std::mutex> held(Lock());
            manager->nextRunning = First();
            manager->previousRunning = nullptr;
            if (First()) {
                First()->previousRunning = manager;
            }
            First() = manager;
        }
        static void Remove(Manager* manager)
        {
            std::lock_guard<std::mutex> held(Lock());
            (manager->previousRunning ? manager->previousRunning->nextRunning : First()) = manager->nextRunning;
            if (manager->nextRunning) {
                manager->nextRunning->previousRunning = manager->previousRunning;
            }
        }
        static void Child()
        {
            for (Manager* manager = First(); manager; manager = manager->nextRunning) {
                manager->SettleDestruction();
            }
            First() = nullptr;
            new (&Lock()) std::mutex();  // not destroyed: the forking thread held it
        }
    };
    static inline bool const destructionsForkHandled = detail::Fork::Handle(
        detail::kDestructions, {[] { Running::Lock().lock(); }, [] { Running::Lock().unlock(); }, &Running::Child});

    // In a forked child, a destruction that a thread of the parent was running is settled as done: whether the
    // library had destroyed the controllers when the process was copied cannot be asked of it without the risk
    // of handing it a freed handle. They are unlisted with handle 0; one that the library had not destroyed
    // stays in the library's manager, which may still call its registrations: those are kept.
    void SettleDestruction()
    {
        auto const settle = [this](std::shared_ptr<Controller> const& controller) {
            controller->KeepRegistrations();
            controller->Orphan();
            settledControllers.push_back(controller);
        };
        if (destroyedByIt) {
            const_cast<Controller*>(destroyedByIt)->KeepRegistrations();
            const_cast<Controller*>(destroyedByIt)->Orphan();
            for (std::shared_ptr<Controller> const& listed : managedControllers) {
                if (listed.get() == destroyedByIt) {
                    settledControllers.push_back(listed);
                }
            }
            Unlist(destroyedByIt);
        } else {
            for (std::shared_ptr<Controller> const& listed : managedControllers) {
                settle(listed);
            }
            managedControllers.clear();
        }
        destructionRunning = false;
        destroyedByIt = nullptr;
    }

    // Waits for the destruction running, to read the list. The destruction waits in the library for the calls of
    // the registrations of the controllers it destroys that run on other threads: a thread delivering an event of
    // one of them does not wait for it in turn, or neither would end, and reads the list without the controllers
    // being destroyed.
    // Nor does one whose wait would come round to it through other waits (detail::Wait).
    void AwaitDestructions(std::unique_lock<std::mutex>& lock) const
    {
        while (destructionRunning) {
            detail::Wait waiting;
            if (!waiting.Begin(AwaitedDestruction(), true)) {
                return;
            }
            destructionsEnded.wait(lock);
        }
    }

    // As AwaitDestructions, to change the list: such a thread is refused while the destruction runs, since the
    // library's destruction and the list would then disagree.
    void AwaitDestructionsToChange(std::unique_lock<std::mutex>& lock) const
    {
        AwaitDestructions(lock);
        if (destructionRunning) {
            throw error::BusyException(
                "A destruction of the manager's controllers is running: a callback cannot change the manager's "
                "controller list until it has ended!",
                ZOLT_NUV_STATUS_BUSY);
        }
    }

    // Whether the destruction running destroys the controller: the one given, or every one of the library's
    // manager (the listed ones, and in a forked child those it settled that the library may still hold).
    bool BeingDestroyed(Controller const* controller) const
    {
        if (!destructionRunning) {
            return false;
        }
        if (destroyedByIt) {
            return destroyedByIt == controller;
        }
        return IsListed(controller) || std::any_of(settledControllers.begin(), settledControllers.end(),
                                                   [controller](std::shared_ptr<Controller> const& settled) {
                                                       return settled.get() == controller;
                                                   });
    }

    // A status that is neither success nor an error (a value adjusted, an unknown one) lets a call go on, as every
    // call does, but leaves it open whether the library did the work: whether it holds the controller still, or has
    // destroyed it. The controller's registrations, which the library may still call, are kept then (as a forked
    // child keeps those of a destruction it settles).
    static void KeptUnlessDone(zolt_nuv_status status, Controller& controller)
    {
        if (status != ZOLT_NUV_STATUS_SUCCESS) {
            controller.KeepRegistrations();
        }
    }

    // Called once the library has answered the destruction of every listed controller: none may destroy it again.
    // `kept`: the library may still hold them (it did not answer with success, or was not asked), and call their
    // registrations, which are kept then.
    void OrphanListed(bool kept)
    {
        for (std::shared_ptr<Controller> const& listed : managedControllers) {
            if (kept) {
                listed->KeepRegistrations();
            }
            listed->Orphan();
        }
    }

    std::vector<std::shared_ptr<Controller>> managedControllers;
    // In a forked child: the controllers of a destruction settled at the fork, which the library may still hold in its
    // manager, so that a destruction of all its controllers destroys them too. Guarded by listMutex.
    std::vector<std::shared_ptr<Controller>> settledControllers;
    mutable std::mutex listMutex;
    // The destruction whose library call runs without the list lock, what it destroys (null: every listed
    // controller), and its end; guarded by listMutex.
    mutable bool destructionRunning = false;
    mutable Controller const* destroyedByIt = nullptr;
    mutable std::condition_variable destructionsEnded;
    // The fork generation in which the lock and the destruction above were last used.
    mutable std::atomic<unsigned long> listGeneration{detail::Fork::Generation().load()};
    // Read by the calls that take no lock while a move takes it away.
    std::atomic<zolt_nuv_handle> managerHandle{0};
    // How the end of remains of a manager (~Manager) is handed to a call of another thread's, without memory of its own.
    detail::PutOffEnd ending{this, &Manager::End};
    struct Remains {};
    Manager(Remains, Manager& ended);
    static void End(void* manager) noexcept;
    // The library's destruction of the native manager and its controllers; false when it was handed to a call of
    // another thread's, which ends the object (`handable`: remains, whose end may be).
    bool DestroyNative(bool handable);
    // Its place among the managers whose destruction runs (Running).
    Manager* nextRunning = nullptr;
    Manager* previousRunning = nullptr;
#endif
};

#ifndef SWIG
// A manager's end destroys its native manager's controllers, which waits for their events running on other threads.
// On a thread that delivers an event (an override's), such a thread may wait, through the table of waits, for this
// one: what the manager holds is then taken over by remains of it, whose end can be handed to that event's call.
inline Manager::~Manager()
{
    if (!Handle()) {
        return;
    }
    if (detail::Delivery::Here()) {
        Manager* remains = nullptr;
        try {
            remains = new Manager(Remains{}, *this);
        }
        catch (...) {
            // No memory for them: the end is made here, as on any other thread.
        }
        if (remains) {
            End(remains);
            return;
        }
    }
    static_cast<void>(DestroyNative(false));
}

inline Manager::Manager(Remains, Manager& ended)
{
    ListLock const held = ended.LockList();
    managerHandle.store(ended.managerHandle.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    managedControllers = std::move(ended.managedControllers);
    ended.managedControllers.clear();
    settledControllers = std::move(ended.settledControllers);
    ended.settledControllers.clear();
}

inline void Manager::End(void* manager) noexcept
{
    Manager* const ended = static_cast<Manager*>(manager);
    if (ended->DestroyNative(true)) {
        delete ended;
    }
}

inline bool Manager::DestroyNative(bool handable)
{
    zolt_nuv_handle const handle = Handle();
    if (!handle) {
        return true;
    }
    // Under the list lock, so that a controller that a concurrent call creates or adds is destroyed too. The
    // listed controllers go with the members, after the lock.
    ListLock const held = LockList();
    if (!detail::ExitGate::EndsMayWait()) {
        // The library's destruction may wait for overrides that the exit abandoned: the native manager and its
        // controllers are left to the end of the process, with their registrations, which the library may still call.
        OrphanListed(true);
        managerHandle.store(0, std::memory_order_relaxed);
        return true;
    }
    destructionRunning = true;  // for a fork meanwhile, whose child settles it (Running)
    Running::Add(this);
    bool refused = false;
    {
        // Entered among the waits, as a controller's end is (Controller::End), or handed to a call that waits, through
        // them, for this thread.
        detail::Wait ended;
        if (!ended.BeginEnd(AwaitedDestruction(), handable ? &ending : nullptr)) {
            Running::Remove(this);
            destructionRunning = false;
            return false;
        }
        // The library, if it refused, may still hold the controllers and call their registrations.
        refused = zolt_nuv_AutoFeatureManager_DestroyAllController(handle) != ZOLT_NUV_STATUS_SUCCESS;
    }
    Running::Remove(this);
    destructionRunning = false;
    OrphanListed(refused);
    zolt_nuv_AutoFeatureManager_Destroy(handle);
    managerHandle.store(0, std::memory_order_relaxed);
    return true;
}
#endif

}  // namespace nuv
}  // namespace zolt
