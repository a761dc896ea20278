// Tells one thread that the GPU finished the draws another thread submitted:
// the drawing thread places a GL fence, a waiter waits on it with a time-out.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Gfx/private/gl/glFence.h"

namespace Kestrel {
class Gfx;
}

namespace olmrender {

// Time-outs in milliseconds: positive limits the wait, 0 polls, negative waits
// without limit for a submission and up to 60 s for the fence.
class GPUSyncEvent {
 public:
  explicit GPUSyncEvent(bool initiallySignaled);
  ~GPUSyncEvent() = default;
  GPUSyncEvent(const GPUSyncEvent&) = delete;
  GPUSyncEvent& operator=(const GPUSyncEvent&) = delete;

  // Fences the GL commands issued so far on this thread's current context
  // (the context of the Gfx that drew) and wakes the waiters.
  void SubmitDraw(Kestrel::Gfx* gfx);
  void Signal();
  void Reset();
  bool IsOwnerThread() const;

  // Waits for a submission or a signal, then for the fence.
  bool Wait(int timeoutMs);
  // Waits only for the fence of a pending submission.
  bool WaitSubmitedDraw(int timeoutMs);

 private:
  bool WaitFence(int64_t timeoutNs);

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  Kestrel::_priv::glFence fence_;
  bool signaled_;
  std::thread::id ownerThread_;
};

}  // namespace olmrender
