#include "Core/Looper/CoreHandler.h"

#include "Core/Assertion.h"
#include "Core/Looper/MonotonicClock.h"

namespace Kestrel {

void CoreHandler::HandleMessage(const std::shared_ptr<Message>& msg) {
  Closure closure;
  o_assert(msg->Find<Closure>("closure", &closure));
  if (msg->What() == RunOnce) {
    closure();
    return;
  }
  if (msg->What() != RunInterval) return;

  double intervalMs = 0;
  o_assert(msg->Find<double>("interval", &intervalMs));
  bool swappyFrame = false;
  msg->Find<bool>("swappy_frame", &swappyFrame);
  const int64_t t0 = MonotonicNowNs();
  int64_t executeTime = 0;
  const bool hasExecuteTime = msg->Find<int64_t>("executeTime", &executeTime);

  closure();

  if (swappyFrame) {
    msg->Set<int64_t>("executeTime", MonotonicNowNs());
    msg->SendToTarget(0);
    return;
  }
  const int64_t interval = static_cast<int64_t>(intervalMs * 1000000.0);
  int64_t next = (hasExecuteTime ? executeTime : t0) + interval;
  const int64_t t1 = MonotonicNowNs();
  int64_t delay = (next - t1) / 1000000;
  if (delay < 0) {
    next = t0 + interval;
    if (next < t1) next = t1;
    delay = (next - t1) / 1000000;
  }
  msg->Set<int64_t>("executeTime", next);
  msg->SendToTarget(static_cast<int>(delay));
}

}  // namespace Kestrel
