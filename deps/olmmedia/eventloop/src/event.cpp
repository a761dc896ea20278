/*
 * Stamps an event with its due time and passes it to its dispatcher, which does the queueing and
 * timing.
 */
#include "eventloop/event.h"

#include "eventloop/event_dispatcher.h"
#include "monotonic_clock.h"

namespace cvn {

Event::Event(int type, const std::weak_ptr<EventHandler>& handler,
             const std::weak_ptr<EventDispatcher>& dispatcher)
    : type_(type), handler_(handler), dispatcher_(dispatcher) {}

std::shared_ptr<Event> Event::Create(int type, const std::shared_ptr<EventHandler>& handler,
                                     const std::shared_ptr<EventDispatcher>& dispatcher) {
  // The constructor is private, so make_shared can't reach it. Post and Cancel use
  // shared_from_this, which needs this shared ownership.
  return std::shared_ptr<Event>(new Event(type, handler, dispatcher));
}

void Event::PostWithDelay(int delayMs) {
  delayMs_ = delayMs;
  // Widened before multiplying: 3000 ms is 3,000,000,000 ns, too much for a 32-bit int.
  dueTime_ = MonotonicNs() + static_cast<int64_t>(delayMs) * 1000000;
  if (auto dispatcher = dispatcher_.lock()) {
    dispatcher->Register(shared_from_this());
  } else {
    LLOG(INFO) << "weak dispatcher is invalid now";
  }
}

void Event::Post() { PostWithDelay(0); }

void Event::Cancel() {
  if (auto dispatcher = dispatcher_.lock()) {
    dispatcher->UnRegister(shared_from_this());
  } else {
    LLOG(INFO) << "weak dispatcher is invalid now";
  }
}

std::shared_ptr<Event> Event::Clone() const { return CloneWithType(type_); }

std::shared_ptr<Event> Event::CloneWithType(int type) const {
  std::shared_ptr<Event> copy(new Event(type, handler_, dispatcher_));
  // Only the payload is copied; the delay and timer context start out empty, so a clone of a
  // pending event isn't pending.
  copy->data_ = data_;
  return copy;
}

}  // namespace cvn
