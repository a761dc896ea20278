// The probe's tasks: their types, statuses and the list the worker runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvn {

using ProbeTaskType = int32_t;

constexpr ProbeTaskType kCheckOpenGL = 10;
constexpr ProbeTaskType kCheckCodecCapacity = 20;
constexpr ProbeTaskType kCheckHwaccelDecoder = 21;
constexpr ProbeTaskType kCheckHwaccelEncoder = 22;
constexpr ProbeTaskType kCheckHwaccelDecoderH265 = 23;
constexpr ProbeTaskType kCheckHwaccelEncoderH265 = 24;
constexpr ProbeTaskType kCheckZeroCopyRender = 30;
constexpr ProbeTaskType kCheckVulkanAccelSupport = 32;
constexpr ProbeTaskType kTestNullCrash = 200;
constexpr ProbeTaskType kTestNullCrash2 = 201;
constexpr ProbeTaskType kTestCppException = 202;
constexpr ProbeTaskType kTestDeadLoop = 203;

enum ProbeTaskStatus : int32_t {
  kPending = 0,
  kRunning = 1,  // found later: the worker died inside the task
  kPassed = 2,
  kFailed = 3,
};

struct ProbeTask {
  ProbeTaskType type = 0;
  int32_t status = kPending;
};

// The task's name, "unknown-<n>" for other values.
std::string ProbeTaskTypeToString(ProbeTaskType type);

// Running and failed tasks count as failed.
bool IsFailedStatus(int32_t status);

// The eight checks, all pending, in the order the worker runs them.
std::vector<ProbeTask> StandardProbeTasks();

}  // namespace cvn
