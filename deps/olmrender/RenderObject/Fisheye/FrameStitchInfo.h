// The stitch and fusion maps of one frame: those the frame carries, or else
// those the dynamic stitcher (the stitch fusion) makes for it, which are
// added to the frame (with the stabilisation quaternion) for later
// consumers.
#pragma once

#include <memory>

#include "Algo/FusionInfo.h"
#include "Algo/StitchInfo.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class DynamicStitcher;
class FrameTextureData;
class StitchFusion;

// False (logged) when the frame has no maps and external maps are required,
// no stitcher is set, or the stitcher makes none.
bool FrameStitchInfo(const std::shared_ptr<FrameTextureData>& frame, const cvn::MediaSampleTime& frameInfo,
                     DynamicStitcher* stitcher, bool useExternalMap, StitchInfo& stitchInfo);

// The lens gains of a frame whose stitch maps are known. False (logged) when
// external maps are required and the frame has none, or the fusion makes
// none; true with empty maps when there is no fusion to ask.
bool FrameFusionInfo(const std::shared_ptr<FrameTextureData>& frame, const StitchInfo& stitchInfo,
                     StitchFusion* fusion, bool useExternalMap, FusionInfo& fusionInfo);

}  // namespace olmrender
