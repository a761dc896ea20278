/*
 * Holds the fixed task list of the probe and the rules for naming and judging tasks. The functions
 * keep no state; the worker changes the status in its own copies of the tasks.
 */
#include "hwaccel_probe/probe_task.h"

namespace cvn {

std::string ProbeTaskTypeToString(ProbeTaskType type) {
  switch (type) {
    case kCheckOpenGL: return "CheckOpenGL";
    case kCheckCodecCapacity: return "CheckCodecCapacity";
    case kCheckHwaccelDecoder: return "CheckHwaccelDecoder";
    case kCheckHwaccelEncoder: return "CheckHwaccelEncoder";
    case kCheckHwaccelDecoderH265: return "CheckHwaccelDecoderH265";
    case kCheckHwaccelEncoderH265: return "CheckHwaccelEncoderH265";
    case kCheckZeroCopyRender: return "CheckZeroCopyRender";
    case kCheckVulkanAccelSupport: return "CheckVulkanAccelSupport";
    case kTestNullCrash: return "TestNullCrash";
    case kTestNullCrash2: return "TestNullCrash2";
    case kTestCppException: return "TestCppException";
    case kTestDeadLoop: return "TestDeadLoop";
    default: return "unknown-" + std::to_string(type);
  }
}

// A task is stored as running before its check starts, so finding that status in a later process
// means the check never returned.
bool IsFailedStatus(int32_t status) { return status == kRunning || status == kFailed; }

std::vector<ProbeTask> StandardProbeTasks() {
  std::vector<ProbeTask> tasks;
  // This is the run order, not the numeric one: both decoder checks (21, 23) come before the
  // encoder checks (22, 24). The kTest types are left out, so a standard run never meets them.
  for (ProbeTaskType type : {kCheckOpenGL, kCheckCodecCapacity, kCheckHwaccelDecoder,
                             kCheckHwaccelDecoderH265, kCheckHwaccelEncoder,
                             kCheckHwaccelEncoderH265, kCheckZeroCopyRender,
                             kCheckVulkanAccelSupport})
    tasks.push_back({type, kPending});
  return tasks;
}

}  // namespace cvn
