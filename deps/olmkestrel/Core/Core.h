// The engine's core module of one application context: the pre- and
// post-run loops, a looper with its core handler, and named events.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Core/Looper/CoreHandler.h"
#include "Core/Looper/Looper.h"
#include "Core/RunLoop.h"

namespace Kestrel {

class Core {
 public:
  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();

  void Setup();
  void Discard();
  bool IsValid() const { return preRunLoop && postRunLoop; }

  RunLoop* PreRunLoop();
  RunLoop* PostRunLoop();
  std::shared_ptr<Looper> GetLooper() const { return looper; }
  std::shared_ptr<CoreHandler> GetHandler() const { return handler; }

  void PostClosure(Closure closure, int delayMs);
  std::shared_ptr<Message> PostInterval(Closure closure, double intervalMs);
  void PostAfterEvent(const std::string& name, Closure closure);
  void SignalEvent(const std::string& name);

 private:
  RunLoop* preRunLoop = nullptr;
  RunLoop* postRunLoop = nullptr;
  std::shared_ptr<Looper> looper;
  std::shared_ptr<CoreHandler> handler;
  std::map<std::string, std::vector<std::shared_ptr<Message>>> pendingEvents;
  std::set<std::string> signalledEvents;
  std::mutex lock;
};

}  // namespace Kestrel
