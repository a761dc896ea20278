// One GL sync object: a CPU wait for the GPU commands issued before it.
#pragma once

#include "Gfx/GfxTypes.h"
#include "Gfx/private/gl/gl.h"

namespace Kestrel {
namespace _priv {

class glFence {
 public:
  glFence() = default;
  glFence(const glFence&) = delete;
  glFence& operator=(const glFence&) = delete;
  ~glFence() { Clear(); }

  void Clear();
  GLsync Insert();
  // Serves one wait: the sync object is deleted whatever the outcome.
  SyncWaitState::Code CpuWait(int64_t timeoutNs);
  bool IsValid() const { return glSync_ != nullptr; }

 private:
  GLsync glSync_ = nullptr;
};

}  // namespace _priv
}  // namespace Kestrel
