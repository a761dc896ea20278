// Receiver of events on the dispatcher thread.
#pragma once

#include <memory>

namespace cvn {

class Event;

class EventHandler {
 public:
  virtual ~EventHandler() = default;
  // Called on the dispatcher thread.
  virtual void HandleEvent(const std::shared_ptr<Event>& event) = 0;
};

}  // namespace cvn
