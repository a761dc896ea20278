// Base of the usage events: the event body and its envelope, filled at
// creation with the host id, a new UUID, the local time and the app id.
#pragma once

#include <memory>
#include <string>

#include "data_report/event_properties.h"

namespace repair {

// The analytics app id sent in every event as "appid".
extern const char kAnalyticsAppId[];

class AbstractEvent {
 public:
  AbstractEvent();
  virtual ~AbstractEvent();
  // The event's JSON text; the empty text on failure.
  virtual std::string serializeToJson() = 0;

 protected:
  std::shared_ptr<EventProperties> dataProperties_;
  std::shared_ptr<EventProperties> headerProperties_;
};

// One serialised event on its way to the store.
struct EventPayload {
  explicit EventPayload(std::string data) : data_(std::move(data)) {}
  std::string data_;
};

}  // namespace repair
