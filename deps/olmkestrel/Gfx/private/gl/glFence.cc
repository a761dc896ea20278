/*
 * Keeps at most one sync object: Insert() replaces it and CpuWait() consumes it, so each wait
 * needs its own Insert().
 */
#include "Gfx/private/gl/glFence.h"

#include "Core/Assertion.h"

namespace Kestrel {
namespace _priv {

void glFence::Clear() {
  if (glSync_) glDeleteSync(glSync_);
  glSync_ = nullptr;
}

GLsync glFence::Insert() {
  Clear();
  glSync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  return glSync_;
}

SyncWaitState::Code glFence::CpuWait(int64_t timeoutNs) {
  o_assert(glSync_ != nullptr);
  // Without the flush bit the fence could still sit unsubmitted in the command queue and the wait
  // would time out.
  const GLenum result = glClientWaitSync(glSync_, GL_SYNC_FLUSH_COMMANDS_BIT, static_cast<GLuint64>(timeoutNs));
  Clear();
  switch (result) {
    case GL_CONDITION_SATISFIED: return SyncWaitState::ConditionSatisfied;
    case GL_TIMEOUT_EXPIRED: return SyncWaitState::TimeoutExpired;
    case GL_ALREADY_SIGNALED: return SyncWaitState::AlreadySignaled;
    default: return SyncWaitState::WaitFailed;
  }
}

}  // namespace _priv
}  // namespace Kestrel
