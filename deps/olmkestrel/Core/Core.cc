#include "Core/Core.h"

#include <new>

#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Kestrel {

namespace {
RunLoop* newRunLoop() { return new (Memory::Alloc(sizeof(RunLoop))) RunLoop(); }

void deleteRunLoop(RunLoop* loop) {
  loop->~RunLoop();
  Memory::Free(loop);
}
}  // namespace

Core::~Core() {
  // A Core left set up still frees its run loops.
  if (preRunLoop) deleteRunLoop(preRunLoop);
  if (postRunLoop) deleteRunLoop(postRunLoop);
}

void Core::Setup() {
  preRunLoop = newRunLoop();
  postRunLoop = newRunLoop();
  looper = std::make_shared<Looper>();
  handler = std::make_shared<CoreHandler>(std::weak_ptr<Looper>(looper));
}

void Core::Discard() {
  o_assert(IsValid());
  o_assert(preRunLoop);
  o_assert(postRunLoop);
  deleteRunLoop(preRunLoop);
  deleteRunLoop(postRunLoop);
  preRunLoop = nullptr;
  postRunLoop = nullptr;
  looper.reset();
}

RunLoop* Core::PreRunLoop() {
  o_assert(preRunLoop);
  return preRunLoop;
}

RunLoop* Core::PostRunLoop() {
  o_assert(postRunLoop);
  return postRunLoop;
}

void Core::PostClosure(Closure closure, int delayMs) {
  std::shared_ptr<Message> msg = handler->ObtainMessage(CoreHandler::RunOnce);
  msg->Set<Closure>("closure", closure);
  msg->SendToTarget(delayMs);
}

std::shared_ptr<Message> Core::PostInterval(Closure closure, double intervalMs) {
  std::shared_ptr<Message> msg = handler->ObtainMessage(CoreHandler::RunInterval);
  msg->Set<Closure>("closure", closure);
  msg->Set<double>("interval", intervalMs);
  msg->SendToTarget(0);
  return msg;
}

void Core::PostAfterEvent(const std::string& name, Closure closure) {
  std::shared_ptr<Message> msg = handler->ObtainMessage(CoreHandler::RunOnce);
  msg->Set<Closure>("closure", closure);
  std::unique_lock<std::mutex> guard(lock);
  if (signalledEvents.count(name)) {
    guard.unlock();
    msg->SendToTarget(0);
    return;
  }
  pendingEvents[name].push_back(msg);
}

void Core::SignalEvent(const std::string& name) {
  PostClosure(
      [this, name] {
        std::lock_guard<std::mutex> guard(lock);
        if (signalledEvents.count(name)) return;
        auto it = pendingEvents.find(name);
        if (it != pendingEvents.end()) {
          for (const std::shared_ptr<Message>& msg : it->second) msg->SendToTarget(0);
          pendingEvents.erase(it);
        }
        signalledEvents.insert(name);
      },
      0);
}

}  // namespace Kestrel
