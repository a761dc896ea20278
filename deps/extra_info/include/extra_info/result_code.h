// Result codes shared by the byte sources, the trailer readers and writers and IOTool.
#pragma once

namespace extra_info {

constexpr int kResultOk = 0;
// Missing frame, out-of-range read, refused write.
constexpr int kResultFrameError = -1;
// The source ends in neither a version-3 nor a version-2 block.
constexpr int kResultNoExtraInfo = -5000;
// A block tail with a wrong tag, version or size.
constexpr int kResultBadTail = -50000;

}  // namespace extra_info
