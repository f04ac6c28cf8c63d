// Delivery of controller events to the registered functions: on the thread that processes a frame, on
// library threads joined before Process returns, or on library threads that may outlive the call.
//
// The library never holds a lock of its own while it calls a registered function. A registration that
// is removed (replaced, or its controller destroyed) is waited for: the removing call returns once every
// call of it running on another thread has ended, and none starts afterwards. A call on the removing
// thread itself is not waited for, so a callback may remove its own registration.
#ifndef ZOLT_SIM_DELIVERY_H
#define ZOLT_SIM_DELIVERY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "objects.h"

namespace zolt_sim {

enum class DeliveryMode { Caller = 0, Library = 1, Async = 2 };

enum class EventKind { Finished = 0, ProcessingData = 1, Processing = 2, ComponentFinished = 3 };

union ProcessRecord {
    zolt_nuv_process_data head;
    zolt_nuv_process_data_brightness brightness;
    zolt_nuv_process_data_whitebalance whiteBalance;
    zolt_nuv_process_data_focus focus;
};

struct Event {
    zolt_nuv_handle controller = 0;
    EventKind kind = EventKind::Finished;
    std::size_t component = 0;  // index of a ComponentFinished event's component
    Registration registration;
    int first = 0;  // of a ProcessingData event
    int second = 0;
    bool nullRecord = false;  // a Processing event without a record
    ProcessRecord record{};
};

// The registration that the controller holds now for the event's kind (and component).
Registration& registrationOf(ControllerState& controller, EventKind kind, std::size_t component);

// Delivers the events where the current mode says; returns once they are delivered, except in Async mode.
void deliver(std::vector<Event> events);
// Delivers on the calling thread (threads 0) or on that many library threads, joined before returning.
// Returns the number of calls made.
long long deliverOnThreads(std::vector<Event> events, int threads);

// Marks the registrations removed, so that no call of them starts any more. Expects the tables' lock held
// by the caller and waits, releasing it meanwhile, until no other thread runs a call of them.
void awaitCallsEnded(ObjectTables& tables, const std::vector<std::shared_ptr<RegistrationCalls>>& registrations);

} // namespace zolt_sim

#endif // ZOLT_SIM_DELIVERY_H
