// The engine's message loop over libev: messages are dispatched on the thread
// that runs it, at once or after a delay counted from sending.
#pragma once

#include <memory>

#include "Core/Looper/Message.h"

namespace Kestrel {

class LooperImpl;

class Looper {
 public:
  // Throws libev's ev::bad_loop when libev cannot create a loop.
  Looper();
  ~Looper();
  Looper(const Looper&) = delete;
  Looper& operator=(const Looper&) = delete;

  void run();
  // Must be called on the thread inside run.
  void quit();
  void sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms);

 private:
  std::shared_ptr<LooperImpl> impl;
};

}  // namespace Kestrel
