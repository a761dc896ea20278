// The Core's handler: runs a posted closure once (kind 0) or at a fixed rate
// (kind 1, "interval" milliseconds).
#pragma once

#include <functional>

#include "Core/Looper/Handler.h"

namespace Kestrel {

using Closure = std::function<void()>;

class CoreHandler : public Handler {
 public:
  enum What : int32_t { RunOnce = 0, RunInterval = 1 };

  using Handler::Handler;
  ~CoreHandler() override = default;
  void HandleMessage(const std::shared_ptr<Message>& msg) override;
};

}  // namespace Kestrel
