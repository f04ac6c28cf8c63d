// Event delivery of the stand-in library and its test hooks.
#include "delivery.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>

#include "instrumentation.h"
#include "zolt_sim_hooks.h"

namespace zolt_sim {
namespace {

std::atomic<int> currentMode{static_cast<int>(DeliveryMode::Caller)};

// Library threads that may still deliver after the call that started them. Never destroyed, so that such
// a thread may still end while the process exits.
struct AsyncThreads {
    std::mutex mutex;
    std::condition_variable idle;
    long long running = 0;
};
AsyncThreads& asyncThreads()
{
    static AsyncThreads* threads = new AsyncThreads();
    return *threads;
}

// Whether this thread is a library thread of an Async delivery.
thread_local bool asyncThreadHere = false;

// How many library threads deliver one frame's events at once.
constexpr std::size_t kLibraryThreads = 3;

std::size_t recordSize(const ProcessRecord& record)
{
    switch (record.head.controller_type) {
    case ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS:
        return sizeof(zolt_nuv_process_data_brightness);
    case ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE:
        return sizeof(zolt_nuv_process_data_whitebalance);
    case ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS:
        return sizeof(zolt_nuv_process_data_focus);
    default:
        return sizeof(zolt_nuv_process_data);
    }
}

// A processing record of exactly its type's size, overwritten and freed once the call returns, so that a
// reader that keeps it or reads past it is caught.
struct HandedRecord {
    explicit HandedRecord(const ProcessRecord& record) : size(recordSize(record)), bytes(new unsigned char[size])
    {
        std::memcpy(bytes.get(), &record, size);
    }
    ~HandedRecord() { std::memset(bytes.get(), 0xA5, size); }
    zolt_nuv_process_data* data() { return reinterpret_cast<zolt_nuv_process_data*>(bytes.get()); }

    std::size_t size;
    std::unique_ptr<unsigned char[]> bytes;
};

// The calls running on this thread, innermost last: a removal on this thread does not wait for them.
thread_local std::vector<const RegistrationCalls*> callsRunningHere;

// Counts a call of a registration as running from its start to its end; a removal waiting for it is told.
class RunningCall {
public:
    explicit RunningCall(RegistrationCalls& registration) : calls(registration)
    {
        calls.running.fetch_add(1);
        callsRunningHere.push_back(&calls);
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
    ~RunningCall()
    {
        callsRunningHere.pop_back();
        calls.running.fetch_sub(1);
        if (calls.removed.load()) {
            ObjectTables& tables = objects();
            { std::lock_guard<std::mutex> lock(tables.mutex); }
            tables.callsEnded.notify_all();
        }
    }

private:
    RegistrationCalls& calls;
};

// Makes one call if the event's registration has not been removed meanwhile (an earlier call may have
// removed it, and its context with it).
bool invoke(const Event& event)
{
    RunningCall running(*event.registration.calls);
    if (event.registration.calls->removed.load()) {
        return false;
    }
    void* const function = event.registration.function;
    void* const context = event.registration.context;
    switch (event.kind) {
    case EventKind::ProcessingData:
        reinterpret_cast<zolt_nuv_processing_data_callback_function>(function)(event.first, event.second, context);
        break;
    case EventKind::Processing:
        if (event.nullRecord) {
            reinterpret_cast<zolt_nuv_processing_callback_function>(function)(nullptr, context);
        } else {
            HandedRecord record(event.record);
            reinterpret_cast<zolt_nuv_processing_callback_function>(function)(record.data(), context);
        }
        break;
    case EventKind::ComponentFinished:
    case EventKind::Finished:
        reinterpret_cast<zolt_nuv_finished_callback_function>(function)(context);
        break;
    }
    return true;
}

long long invokeShare(const std::vector<Event>& events, std::size_t first, std::size_t step)
{
    long long calls = 0;
    for (std::size_t i = first; i < events.size(); i += step) {
        calls += invoke(events[i]) ? 1 : 0;
    }
    return calls;
}

// One library thread of an Async delivery; counted as running from its start to its end.
class AsyncShare {
public:
    explicit AsyncShare(std::shared_ptr<const std::vector<Event>> list) : events(std::move(list)) {}
    AsyncShare(AsyncShare&&) = default;
    ~AsyncShare()
    {
        if (!events) {
            return;
        }
        AsyncThreads& threads = asyncThreads();
        std::lock_guard<std::mutex> lock(threads.mutex);
        if (--threads.running == 0) {
            threads.idle.notify_all();
        }
    }
    std::shared_ptr<const std::vector<Event>> events;
};

// In a child process made by fork, called by its only thread, the forking one: the calls of registrations, the
// Async deliveries, the regulations and the holds that the parent's other threads were running are not running
// in the child, and nothing of theirs may be waited for there. Locks and condition variables start anew, not
// destroyed: a thread of the parent may have held or waited on them.
void forgetOtherThreadsOfParent()
{
    forgetHoldsOfParent();
    ObjectTables& tables = objects();
    new (&tables.mutex) std::mutex();
    new (&tables.callsEnded) std::condition_variable();
    // Nothing here allocates: another thread of the parent may have held the allocator's lock.
    const auto runningHere = [](Registration& registration) {
        if (RegistrationCalls* calls = registration.calls.get()) {
            calls->running.store(static_cast<int>(std::count(callsRunningHere.begin(), callsRunningHere.end(), calls)));
        }
    };
    for (auto& entry : tables.controllers) {
        for (Registration& registration : entry.second.callbacks) {
            runningHere(registration);
        }
        for (ComponentState& component : entry.second.components) {
            runningHere(component.finished);
        }
    }
    for (auto& entry : tables.managers) {
        new (entry.second.regulationMutex.get()) std::mutex();
    }
    AsyncThreads& async = asyncThreads();
    new (&async.mutex) std::mutex();
    new (&async.idle) std::condition_variable();
    async.running = asyncThreadHere ? 1 : 0;
}

// Registered once, as the library is loaded.
[[maybe_unused]] const bool forkHandled = pthread_atfork(nullptr, nullptr, forgetOtherThreadsOfParent) == 0;

} // namespace

Registration& registrationOf(ControllerState& controller, EventKind kind, std::size_t component)
{
    switch (kind) {
    case EventKind::ComponentFinished:
        return controller.components[component].finished;
    case EventKind::ProcessingData:
        return controller.callbacks[ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING_DATA];
    case EventKind::Processing:
        return controller.callbacks[ZOLT_NUV_CONTROLLER_CALLBACK_PROCESSING];
    case EventKind::Finished:
    default:
        return controller.callbacks[ZOLT_NUV_CONTROLLER_CALLBACK_FINISHED];
    }
}

long long deliverOnThreads(std::vector<Event> events, int threads)
{
    if (threads <= 0) {
        return invokeShare(events, 0, 1);
    }
    const std::size_t count = static_cast<std::size_t>(threads);
    std::vector<long long> calls(count, 0);
    std::vector<std::thread> running;
    running.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
        running.emplace_back([&events, &calls, t, count] { calls[t] = invokeShare(events, t, count); });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    long long total = 0;
    for (const long long share : calls) {
        total += share;
    }
    return total;
}

void deliver(std::vector<Event> events)
{
    if (events.empty()) {
        return;
    }
    const auto mode = static_cast<DeliveryMode>(currentMode.load());
    const int threads = static_cast<int>(std::min(kLibraryThreads, events.size()));
    if (mode == DeliveryMode::Caller) {
        deliverOnThreads(std::move(events), 0);
    } else if (mode == DeliveryMode::Library) {
        deliverOnThreads(std::move(events), threads);
    } else {
        auto shared = std::make_shared<const std::vector<Event>>(std::move(events));
        for (int t = 0; t < threads; ++t) {
            {
                AsyncThreads& async = asyncThreads();
                std::lock_guard<std::mutex> lock(async.mutex);
                ++async.running;
            }
            AsyncShare share(shared);
            std::thread([share = std::move(share), t, threads]() {
                asyncThreadHere = true;
                invokeShare(*share.events, static_cast<std::size_t>(t), static_cast<std::size_t>(threads));
            }).detach();
        }
    }
}

void awaitCallsEnded(ObjectTables& tables, const std::vector<std::shared_ptr<RegistrationCalls>>& registrations)
{
    for (const std::shared_ptr<RegistrationCalls>& calls : registrations) {
        calls->removed.store(true);
    }
    // The caller's lock, lent for the wait and handed back after it, however the wait ends.
    std::unique_lock<std::mutex> lock(tables.mutex, std::adopt_lock);
    struct HandBack {
        std::unique_lock<std::mutex>& lent;
        ~HandBack() { lent.release(); }
    } const handBack{lock};
    tables.callsEnded.wait(lock, [&] {
        for (const std::shared_ptr<RegistrationCalls>& calls : registrations) {
            const auto here = std::count(callsRunningHere.begin(), callsRunningHere.end(), calls.get());
            if (calls->running.load() != here) {
                return false;
            }
        }
        return true;
    });
}

} // namespace zolt_sim

using namespace zolt_sim;

extern "C" int zolt_sim_callback_delivery(int mode)
{
    if (mode < static_cast<int>(DeliveryMode::Caller) || mode > static_cast<int>(DeliveryMode::Async)) {
        return -1;
    }
    currentMode.store(mode);
    return 0;
}

extern "C" void zolt_sim_wait_idle(void)
{
    AsyncThreads& threads = asyncThreads();
    std::unique_lock<std::mutex> lock(threads.mutex);
    threads.idle.wait(lock, [&] { return threads.running == 0; });
}

extern "C" long long zolt_sim_fire(int kind, int count, int threads, int component, int recordType, int nullRecord)
{
    constexpr int kMostThreads = 64;
    if (kind < 0 || kind > static_cast<int>(EventKind::ComponentFinished) || count < 0 || threads < 0 ||
        threads > kMostThreads || component < 0 || component > static_cast<int>(kBrightnessComponentCount)) {
        return -1;
    }
    const auto eventKind = static_cast<EventKind>(kind);
    std::vector<Event> events;
    {
        ObjectTables& tables = objects();
        std::lock_guard<std::mutex> lock(tables.mutex);
        events.reserve(static_cast<std::size_t>(count));
        for (auto& entry : tables.controllers) {
            ControllerState& controller = entry.second;
            std::vector<std::size_t> components{0};
            if (eventKind == EventKind::ComponentFinished) {
                components.clear();
                for (std::size_t c = 1; c <= kBrightnessComponentCount; ++c) {
                    if (component == 0 || static_cast<std::size_t>(component) == c) {
                        components.push_back(c - 1);
                    }
                }
            }
            for (const std::size_t index : components) {
                const Registration& registration = registrationOf(controller, eventKind, index);
                if (registration.function == nullptr) {
                    continue;
                }
                for (int i = 0; i < count; ++i) {
                    Event event;
                    event.controller = entry.first;
                    event.kind = eventKind;
                    event.component = index;
                    event.registration = registration;
                    event.first = i;
                    event.second = i + 1;
                    event.nullRecord = nullRecord != 0;
                    const int type = recordType < 0 ? controller.settings.type : recordType;
                    ProcessRecord& record = event.record;
                    record.head.controller_status = controller.status;
                    record.head.controller_type = static_cast<zolt_nuv_controllerType>(type);
                    if (type == ZOLT_NUV_CONTROLLER_TYPE_BRIGHTNESS) {
                        record.brightness.controller_component = ZOLT_NUV_CONTROLLER_BRIGHTNESS_COMPONENT_EXPOSURE;
                        record.brightness.mean = i;
                    } else if (type == ZOLT_NUV_CONTROLLER_TYPE_WHITE_BALANCE) {
                        record.whiteBalance.mean_r = i;
                        record.whiteBalance.mean_g = i + 1;
                        record.whiteBalance.mean_b = i + 2;
                        record.whiteBalance.controller_component = ZOLT_NUV_CONTROLLER_WHITEBALANCE_COMPONENT_ANALOG_GAIN;
                    } else if (type == ZOLT_NUV_CONTROLLER_TYPE_AUTOFOCUS) {
                        record.focus.focus_value = i;
                        record.focus.sharpness_value = 1000 + i;
                    }
                    events.push_back(std::move(event));
                }
            }
        }
    }
    return deliverOnThreads(std::move(events), threads);
}
