// The CPU re-render: every equirectangular frame of the clip turned by the
// inverse of its camera orientation from the trajectory, written as an MP4
// without audio.
#pragma once

#include "stage_context.h"

namespace slam_stabilizer {

enum VideoStabilizeResult : int { kStabilizeDone = 0, kStabilizeFailed = 3, kStabilizeSuspended = 5 };

int RunVideoStabilize(StageContext& context);

}  // namespace slam_stabilizer
