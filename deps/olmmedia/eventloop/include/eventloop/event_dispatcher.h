// One thread running a libevent loop that hands posted events to their
// handlers, at once or after their delay.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "eventloop/event.h"

struct event;
struct event_base;

namespace cvn {

// Lifecycle: Run, then Stop (from any thread), then Release (from another
// thread than the loop's), then destruction. Release stops a loop that is
// still running.
class EventDispatcher {
 public:
  EventDispatcher();
  // Release must have run.
  virtual ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // Creates the event base and starts the loop thread; once.
  void Run();
  // Ends the loop soon; returns at once. Queued events are not dispatched.
  void Stop();
  // Stops the loop when it still runs, joins its thread and frees the queued
  // events, timers and the base.
  void Release();
  // Whether the caller runs on the loop's own thread (where Release may not).
  bool InLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  void Register(const std::shared_ptr<Event>& event);
  void UnRegister(const std::shared_ptr<Event>& event);
  void DispatchEvent(const std::shared_ptr<Event>& event);
  int GetPendingCount();
  // Keeps only the most recently queued event of the type, moved to the front.
  void PromoteLatest(int type);

  std::string name_;

 private:
  struct TimerContext {
    EventDispatcher* dispatcher;
    std::shared_ptr<Event> event;
  };
  struct QuitContext {
    EventDispatcher* dispatcher;
    struct event* quitEvent;
  };

  static void OnRunEvent(int fd, short what, void* arg);
  static void OnTimerEvent(int fd, short what, void* arg);
  static void OnQuitEvent(int fd, short what, void* arg);
  static void OnTimerFinalized(struct event* ev, void* arg);

  std::mutex mutex_;
  std::list<std::shared_ptr<Event>> events_;
  std::unordered_map<TimerContext*, struct event*> timer_events_;
  struct event_base* event_base_ = nullptr;
  struct event* runEvent_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace cvn
