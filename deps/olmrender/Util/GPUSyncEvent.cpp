/*
 * Hands GPU completion from a drawing thread to a waiting one in two stages: a condition variable
 * announces that a fence exists, then the fence itself is waited on. A signal lets a waiter
 * through without the fence. One mutex guards fence, flag and owner id. It is released while
 * waiting for a submission but held during the fence wait, so a submission or signal from another
 * thread blocks until that wait ends.
 */
#include "Util/GPUSyncEvent.h"

#include <algorithm>
#include <chrono>

#include "llog/llog.h"

namespace olmrender {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kUnlimitedFenceWaitNs = 60'000'000'000;

int64_t FenceTimeoutNs(int timeoutMs, Clock::time_point deadline) {
  if (timeoutMs < 0) return kUnlimitedFenceWaitNs;
  if (timeoutMs == 0) return 0;
  // The fence gets what the wait for a submission left over: of 100 ms, 30 ms spent leave
  // 70,000,000 ns. A passed deadline gives 0, a mere poll.
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
  return std::max<int64_t>(left, 0);
}

}  // namespace

GPUSyncEvent::GPUSyncEvent(bool initiallySignaled) : signaled_(initiallySignaled) {}

void GPUSyncEvent::SubmitDraw(Kestrel::Gfx* /*gfx*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
  fence_.Insert();
  // The first submitter stays the owner; later submissions from other threads and Reset leave the
  // id as it is.
  if (ownerThread_ == std::thread::id()) ownerThread_ = std::this_thread::get_id();
  condition_.notify_all();
}

void GPUSyncEvent::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  condition_.notify_all();
}

void GPUSyncEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  fence_.Clear();
  signaled_ = false;
}

bool GPUSyncEvent::IsOwnerThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ownerThread_ == std::this_thread::get_id();
}

// Called with the lock held; the fence's sync object is gone afterwards.
bool GPUSyncEvent::WaitFence(int64_t timeoutNs) {
  switch (fence_.CpuWait(timeoutNs)) {
    case Kestrel::SyncWaitState::TimeoutExpired:
      LLOG(VERBOSE) << "wait sync time out";
      return false;
    case Kestrel::SyncWaitState::WaitFailed:
      LLOG(ERROR) << "wait sync failed";
      return false;
    default:
      signaled_ = false;
      return true;
  }
}

bool GPUSyncEvent::Wait(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [this] { return signaled_ || fence_.IsValid(); };
  if (!fence_.IsValid()) {
    if (timeoutMs > 0)
      condition_.wait_until(lock, deadline, ready);
    else if (timeoutMs < 0)
      condition_.wait(lock, ready);
  }
  if (fence_.IsValid()) {
    // The signal is used up but the fence stays, so the next Wait goes on to the fence.
    if (signaled_) {
      signaled_ = false;
      return true;
    }
    return WaitFence(FenceTimeoutNs(timeoutMs, deadline));
  }
  if (signaled_) {
    signaled_ = false;
    return true;
  }
  LLOG(VERBOSE) << "wait finish false";
  return false;
}

bool GPUSyncEvent::WaitSubmitedDraw(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::lock_guard<std::mutex> lock(mutex_);
  if (fence_.IsValid() && !signaled_) return WaitFence(FenceTimeoutNs(timeoutMs, deadline));
  signaled_ = false;
  return true;
}

}  // namespace olmrender
