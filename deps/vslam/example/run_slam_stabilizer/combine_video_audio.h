// The audio remux: the re-rendered video's stream and the clip's audio copied
// without re-encoding into the output, all audio packets before the video's,
// with the clip's stream side data and its camera trailer.
#pragma once

#include <string>

#include "stage_context.h"

namespace slam_stabilizer {

enum CombineResult : int { kCombineDone = 0, kCombineFailed = 4, kCombineSuspended = 5 };

int CombineVideoAudio(StageContext& context);
// Removes the temporary video after a failed start; always kCombineFailed.
int DoRemoveForCombineFailed(std::string path);
void LogError(int code);

}  // namespace slam_stabilizer
