// An event posted to a dispatcher for its handler, with a named payload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "any/any.h"
#include "eventloop/event_handler.h"
#include "llog/llog.h"

namespace cvn {

class EventDispatcher;

// Names its handler and dispatcher weakly: an event whose handler or
// dispatcher has gone is dropped with a log line.
class Event : public std::enable_shared_from_this<Event> {
 public:
  static std::shared_ptr<Event> Create(int type, const std::shared_ptr<EventHandler>& handler,
                                       const std::shared_ptr<EventDispatcher>& dispatcher);

  // Posts the event, due delayMs after now (0: as soon as possible).
  void PostWithDelay(int delayMs);
  void Post();
  // Withdraws the event if it is still queued or its delay still pending.
  void Cancel();

  // Same type, handler, dispatcher and a copy of the payload.
  std::shared_ptr<Event> Clone() const;
  std::shared_ptr<Event> CloneWithType(int type) const;

  template <typename T>
  void SetData(const std::string& key, const T& value) {
    data_[key] = cvn::any(value);
  }

  // Copies the value under key into *out. A missing key logs and gives
  // false; a value of another type throws std::bad_cast as any_cast does.
  template <typename T>
  bool GetDataCopy(const std::string& key, T* out) const {
    auto itr = data_.find(key);
    if (itr == data_.end()) {
      LLOG(INFO) << "unable to find key: " << key;
      return false;
    }
    *out = cvn::any_cast<T>(itr->second);
    return true;
  }

  int type_ = 0;

 private:
  friend class EventDispatcher;
  Event(int type, const std::weak_ptr<EventHandler>& handler, const std::weak_ptr<EventDispatcher>& dispatcher);

  void* extraData_ = nullptr;  // the pending timer's context, guarded by the dispatcher
  int delayMs_ = 0;
  int64_t dueTime_ = 0;  // monotonic ns
  std::weak_ptr<EventHandler> handler_;
  std::weak_ptr<EventDispatcher> dispatcher_;
  std::unordered_map<std::string, cvn::any> data_;
};

}  // namespace cvn
