/*
 * Runs handlers on one libevent loop thread fed by a queue under mutex_. Register appends an event
 * and activates runEvent_; OnRunEvent then drains the queue, dispatching undelayed events directly
 * and turning delayed ones into libevent timers. A pending timer is an entry in timer_events_, and
 * whichever of OnTimerEvent and UnRegister removes that entry under the mutex decides whether the
 * event runs. Handlers are called without the mutex, so they may post, cancel or stop. Release
 * joins the thread before it frees what the callbacks use.
 */
#include "eventloop/event_dispatcher.h"

#include <event2/event.h>
#include <event2/thread.h>

#include "monotonic_clock.h"

namespace cvn {
namespace {

std::once_flag threadSetupOnce;

}  // namespace

EventDispatcher::EventDispatcher() {
  // Libevent's locking must be switched on before an event base is created, and once is enough for
  // the whole process.
  std::call_once(threadSetupOnce, [] {
    int result = evthread_use_pthreads();
    LLOG(VERBOSE) << "libevent use phreads:" << result;
  });
}

EventDispatcher::~EventDispatcher() {
  // Destroying a joinable std::thread would terminate the process anyway; the check names the
  // dispatcher first.
  CHECK(!thread_.joinable()) << "[" << name_ << "] destroyed before Release";
}

void EventDispatcher::Run() {
  CHECK(!thread_.joinable()) << "[" << name_ << "] Run called twice";
  struct event_config* config = event_config_new();
  event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
  event_base_ = event_base_new_with_config(config);
  event_config_free(config);
  CHECK(event_base_ != nullptr) << "event base new failure";
  // Never fires by itself: Register activates it, and while pending it keeps
  // the loop alive when there is nothing to do.
  runEvent_ = event_new(event_base_, -1, EV_READ | EV_PERSIST, &EventDispatcher::OnRunEvent, this);
  event_add(runEvent_, nullptr);
  // Set before the thread starts, so that a post right after Run is accepted and the drain loop
  // doesn't quit at once.
  running_ = true;
  thread_ = std::thread([this] {
    event_base_dispatch(event_base_);
    LLOG(VERBOSE) << "[" << name_ << "]" << " thread exit ...";
  });
}

void EventDispatcher::Register(const std::shared_ptr<Event>& event) {
  if (!running_) {
    LLOG(ERROR) << "try to regsiter when not runnig:" << name_ << " what:" << event->type_;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  // Wakes the loop from any thread. Several activations may merge into one callback, which is why
  // OnRunEvent drains the queue rather than taking a single event.
  event_active(runEvent_, EV_READ, 0);
}

void EventDispatcher::OnRunEvent(int, short, void* arg) {
  auto* self = static_cast<EventDispatcher*>(arg);
  // Checked before each event, so after a Stop the rest stays queued until Release frees it.
  while (self->running_) {
    // For a delayed event the lock is held until its timer is recorded. A cancel thus finds the
    // event either in the queue or in timer_events_, not in between.
    std::unique_lock<std::mutex> lock(self->mutex_);
    if (self->events_.empty()) return;
    // Declared after the lock, so in the delayed case this reference is dropped before the mutex
    // is released.
    std::shared_ptr<Event> event = std::move(self->events_.front());
    self->events_.pop_front();
    if (event->delayMs_ > 0) {
      // Time spent in the queue counts towards the delay: 40 ms posted 15 ms ago leaves 25000 us.
      // An overdue event gets 0 and fires as soon as the loop can.
      int64_t remainingUs = (event->dueTime_ - MonotonicNs()) / 1000;
      if (remainingUs < 1) remainingUs = 0;
      auto* context = new TimerContext{self, event};
      // EV_FINALIZE: a cancel from another thread never waits for this callback.
      struct event* timer =
          event_new(self->event_base_, -1, EV_FINALIZE, &EventDispatcher::OnTimerEvent, context);
      struct timeval timeout {};
      timeout.tv_sec = static_cast<time_t>(remainingUs / 1000000);
      timeout.tv_usec = static_cast<suseconds_t>(remainingUs % 1000000);
      // The loop's cached time dates from the start of this pass; a timeout
      // counted from it would fire early.
      event_base_update_cache_time(self->event_base_);
      event_add(timer, &timeout);
      event->extraData_ = context;
      self->timer_events_[context] = timer;
    } else {
      // The mutex isn't recursive, so a handler that posts or cancels would deadlock if it were
      // still held.
      lock.unlock();
      self->DispatchEvent(event);
    }
  }
}

void EventDispatcher::OnTimerEvent(int, short, void* arg) {
  auto* context = static_cast<TimerContext*>(arg);
  EventDispatcher* self = context->dispatcher;
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    auto itr = self->timer_events_.find(context);
    // Cancelled while this callback was starting: UnRegister took the entry
    // and the finalizer frees the context.
    if (itr == self->timer_events_.end()) return;
    event = std::move(context->event);
    // From here on a Cancel finds no timer and only logs; the event will run.
    event->extraData_ = nullptr;
    event_free(itr->second);
    self->timer_events_.erase(itr);
    delete context;
  }
  self->DispatchEvent(event);
}

void EventDispatcher::OnTimerFinalized(struct event*, void* arg) { delete static_cast<TimerContext*>(arg); }

void EventDispatcher::DispatchEvent(const std::shared_ptr<Event>& event) {
  // The strong reference keeps the handler alive for the whole call.
  if (auto handler = event->handler_.lock()) {
    handler->HandleEvent(event);
  } else {
    LLOG(VERBOSE) << "invalid handler session ";
  }
}

void EventDispatcher::UnRegister(const std::shared_ptr<Event>& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto itr = events_.begin(); itr != events_.end(); ++itr) {
    if (*itr == event) {
      events_.erase(itr);
      return;
    }
  }
  if (event->delayMs_ > 0) {
    if (event->extraData_ == nullptr) {
      LLOG(VERBOSE) << "cancel timer event failed. extra data not set";
      return;
    }
    auto* context = static_cast<TimerContext*>(event->extraData_);
    auto itr = timer_events_.find(context);
    if (itr == timer_events_.end()) {
      LLOG(VERBOSE) << "cancel timer event failed. extra data set but timer not found. please check logic";
      return;
    }
    event->extraData_ = nullptr;
    // The finalizer may run much later, so the event is let go now and not along with the context.
    context->event.reset();
    // The timer's callback may be starting on the loop thread; the finalizer
    // frees the context once it can't be running any more.
    event_free_finalize(0, itr->second, &EventDispatcher::OnTimerFinalized);
    timer_events_.erase(itr);
    return;
  }
  LLOG(VERBOSE) << "cancel no delay event failed. type:" << event->type_ << "not found in queue";
}

int EventDispatcher::GetPendingCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts the queue only; delayed events that already have a timer are not included.
  return static_cast<int>(events_.size());
}

void EventDispatcher::PromoteLatest(int type) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Event> latest;
  for (auto itr = events_.begin(); itr != events_.end();) {
    if ((*itr)->type_ == type) {
      // The last match wins: 10, 20, 10 becomes the later 10 followed by 20. Without a match the
      // queue stays as it was.
      latest = *itr;
      itr = events_.erase(itr);
    } else {
      ++itr;
    }
  }
  if (latest) events_.push_front(latest);
}

void EventDispatcher::Stop() {
  // The exchange lets just one caller go on, so repeated stops do nothing.
  if (!running_.exchange(false)) return;
  if (std::this_thread::get_id() != thread_.get_id()) {
    // A zero timeout carries the break onto the loop thread. It also holds when the thread has not
    // entered the loop yet, whereas a break requested before that would be cleared on entry.
    auto* context = new QuitContext{this, nullptr};
    context->quitEvent = event_new(event_base_, -1, 0, &EventDispatcher::OnQuitEvent, context);
    struct timeval now {};
    event_add(context->quitEvent, &now);
    return;
  }
  int result = event_base_loopbreak(event_base_);
  LLOG(VERBOSE) << "[" << name_ << "]" << " event break event:" << result;
}

void EventDispatcher::OnQuitEvent(int, short, void* arg) {
  auto* context = static_cast<QuitContext*>(arg);
  EventDispatcher* self = context->dispatcher;
  // The callback isn't handed its own event, so the context carries the pointer that is freed
  // here.
  event_free(context->quitEvent);
  int result = event_base_loopbreak(self->event_base_);
  LLOG(VERBOSE) << "[" << self->name_ << "]" << "event_base_loopbreak: " << result;
  delete context;
}

void EventDispatcher::Release() {
  // Without a Stop the join would wait for a loop that never ends.
  Stop();
  if (thread_.joinable()) {
    thread_.join();
    thread_ = std::thread();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    for (auto& [context, timer] : timer_events_) {
      // An entry still in the map has its event, since both places that take the event away also
      // erase the entry under the same lock.
      context->event->extraData_ = nullptr;
      event_free(timer);
      delete context;
    }
    timer_events_.clear();
  }
  // Null before Run and after an earlier Release, so releasing again frees nothing twice.
  if (event_base_) {
    event_free(runEvent_);
    runEvent_ = nullptr;
    // Runs the finalizers of cancelled timers that the loop did not reach.
    event_base_free(event_base_);
    event_base_ = nullptr;
  }
  LLOG(VERBOSE) << "[" << name_ << "]" << " dispatcher release";
}

}  // namespace cvn
