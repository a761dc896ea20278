// The stitch maps of one frame: those the frame carries, or else those the
// dynamic stitcher makes for it, which are added to the frame (with the
// stabilisation quaternion) for later consumers.
#pragma once

#include <memory>

#include "Algo/StitchInfo.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class DynamicStitcher;
class FrameTextureData;

// False (logged) when the frame has no maps and external maps are required,
// no stitcher is set, or the stitcher makes none.
bool FrameStitchInfo(const std::shared_ptr<FrameTextureData>& frame, const cvn::MediaSampleTime& frameInfo,
                     DynamicStitcher* stitcher, bool useExternalMap, StitchInfo& stitchInfo);

}  // namespace olmrender
