#include "Core/Looper/Looper.h"

#include <ev++.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Core/Assertion.h"
#include "Core/Looper/Handler.h"
#include "Core/Looper/MonotonicClock.h"

namespace Kestrel {

struct MsgInfo {
  bool delayed;
  int64_t when;
  std::shared_ptr<Message> msg;
};

class LooperImpl {
 public:
  LooperImpl();
  ~LooperImpl();

  void run();
  void quit();
  void sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms);

 private:
  static void onWakeUp(struct ev_loop* loop, ev_async* watcher, int revents);
  static void performTimer(struct ev_loop* loop, ev_timer* timer, int revents);
  void fireTimer(ev_timer* timer);
  void processQueue();
  static void dispatch(const std::shared_ptr<Message>& msg);

  std::list<std::shared_ptr<MsgInfo>> queue;
  std::unordered_map<ev_timer*, std::pair<std::shared_ptr<ev_timer>, std::shared_ptr<Message>>> mTimers;
  std::thread::id mThreadID;
  std::mutex queueLock;
  struct ev_loop* loop = nullptr;
  ev_async wakeUp;
  std::atomic<bool> mRunning{false};
  std::atomic<bool> quitFlag{false};
};

namespace {
std::once_flag syserrOnce;

void fatalEvSyserr(const char* msg) noexcept { Log::Info("fatal_ev_syserr: %s\n", msg); }
}  // namespace

LooperImpl::LooperImpl() {
  loop = ev_loop_new(EVBACKEND_SELECT);
  if (!loop) throw ev::bad_loop();
  std::call_once(syserrOnce, [] { ev_set_syserr_cb(fatalEvSyserr); });
  ev_async_init(&wakeUp, &LooperImpl::onWakeUp);
  wakeUp.data = this;
  ev_async_start(loop, &wakeUp);
}

LooperImpl::~LooperImpl() {
  o_assert(!mRunning);
  ev_async_stop(loop, &wakeUp);
  mTimers.clear();
  ev_loop_destroy(loop);
}

void LooperImpl::run() {
  mThreadID = std::this_thread::get_id();
  mRunning.exchange(true);
  ev_run(loop, 0);
  for (auto& entry : mTimers) ev_timer_stop(loop, entry.second.first.get());
  ev_async_stop(loop, &wakeUp);
  mRunning.exchange(false);
}

void LooperImpl::quit() {
  namespace this_thread = std::this_thread;
  o_assert(mThreadID == this_thread::get_id());
  quitFlag.exchange(true);
  ev_break(loop, EVBREAK_ALL);
}

void LooperImpl::sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms) {
  o_assert(ms >= 0);
  {
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_back(std::make_shared<MsgInfo>(
        MsgInfo{ms > 0, MonotonicNowNs() + static_cast<int64_t>(ms) * 1000000, msg}));
  }
  ev_async_send(loop, &wakeUp);
}

void LooperImpl::onWakeUp(struct ev_loop*, ev_async* watcher, int) {
  static_cast<LooperImpl*>(watcher->data)->processQueue();
}

void LooperImpl::processQueue() {
  while (!quitFlag) {
    std::shared_ptr<MsgInfo> info;
    {
      std::lock_guard<std::mutex> guard(queueLock);
      if (queue.empty()) return;
      info = queue.front();
      queue.pop_front();
    }
    if (info->delayed) {
      auto timer = std::make_shared<ev_timer>();
      // libev counts a timer from the loop's cached time, which stands still
      // while earlier messages of this wake-up ran.
      ev_now_update(loop);
      const double after = static_cast<double>(info->when - MonotonicNowNs()) / 1e9;
      ev_timer_init(timer.get(), &LooperImpl::performTimer, after > 0 ? after : 0.0, 0.0);
      timer->data = this;
      mTimers[timer.get()] = {timer, info->msg};
      ev_timer_start(loop, timer.get());
    } else {
      dispatch(info->msg);
    }
  }
}

void LooperImpl::performTimer(struct ev_loop*, ev_timer* timer, int) {
  static_cast<LooperImpl*>(timer->data)->fireTimer(timer);
}

void LooperImpl::fireTimer(ev_timer* timer) {
  if (quitFlag) return;
  auto itr = mTimers.find(timer);
  o_assert(itr != mTimers.end());
  std::shared_ptr<Message> msg = itr->second.second;
  dispatch(msg);
  // The handler may have sent or quit; the entry is looked up again.
  itr = mTimers.find(timer);
  if (itr != mTimers.end()) mTimers.erase(itr);
}

void LooperImpl::dispatch(const std::shared_ptr<Message>& msg) {
  std::shared_ptr<Handler> handler = msg->Target().lock();
  if (handler) {
    handler->HandleMessage(msg);
  } else {
    Log::Info("dispatching message %u, found handler doesn't exit now\n", static_cast<unsigned>(msg->What()));
  }
}

Looper::Looper() : impl(std::make_shared<LooperImpl>()) {}
Looper::~Looper() = default;
void Looper::run() { impl->run(); }
void Looper::quit() { impl->quit(); }
void Looper::sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms) {
  impl->sendMessageWithDelayMs(msg, ms);
}

void Message::SendToTarget(int delayMs) {
  std::shared_ptr<Handler> handler = target.lock();
  if (!handler) {
    Log::Info("post message %u, handler not exits now\n", static_cast<unsigned>(what));
    return;
  }
  std::shared_ptr<Looper> looper = handler->GetLooper().lock();
  if (!looper) {
    Log::Info("post message %u, looper not exits now\n", static_cast<unsigned>(what));
    return;
  }
  looper->sendMessageWithDelayMs(shared_from_this(), delayMs);
}

}  // namespace Kestrel
