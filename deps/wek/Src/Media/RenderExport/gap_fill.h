// Where a clip's decoded stream has holes (frames lost in a damaged or
// repaired file), the times of the frames that fill them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"

namespace wek {

// Audio pts (track time base) that fill up to endPts: from the end of the
// last real frame (its pts plus its duration), one track frame apart. With
// no real frame yet, back from the first frame to the clip start (a frame
// that starts there included).
// A frame size of 0 steps by the last frame's duration; nothing is filled
// without a step or a frame to fill from.
std::vector<int64_t> AudioGapFillPts(std::optional<int64_t> lastPts, int64_t lastDurationPts,
                                     int64_t frameSizePts, int64_t endPts, int64_t startPts,
                                     std::optional<int64_t> firstPts);

// Silent frames of the track's format (a track frame of samples each, 1024
// when the track gives no frame size) at the pts AudioGapFillPts gives, the
// last one cut where endPts begins; empty when the format makes no frame.
std::vector<cvn::MediaSamplePtr> SilentAudioFrames(const cvn::MediaAssetTrack& track, std::optional<int64_t> lastPts,
                                                   int64_t lastDurationPts, int64_t endPts, int64_t startPts,
                                                   std::optional<int64_t> firstPts);

// Video source times (ms) one frame interval apart: after the last decoded
// frame while one starts more than 2 ms before endMs, or, with no decoded
// frame yet, back from the first frame while one starts less than 2 ms
// before the clip start.
std::vector<double> VideoGapFillSrcTimes(std::optional<double> lastSrcMs, double endMs,
                                         double intervalMs, double startSrcMs,
                                         std::optional<double> firstSrcMs);

}  // namespace wek
