// Index lookups the file asset and the playlist asset share.
#pragma once

#include <cstdint>

#include "av_toolbox/demuxer.h"
#include "editor2/MediaSampleTime.h"

namespace cvn {

// The first video stream (in stream order) that has index entries, or null.
AVStream* FirstIndexedVideoStream(Demuxer& demuxer);

// The key-frame index entry at or before `ts` (in stream `streamIndex`'s time
// base), searched in the first indexed video stream when there is one, so a
// search from audio lands on a video key frame: {searched stream, entry
// timestamp in its time base}. {-1, AV_NOPTS_VALUE} when the stream does not
// exist or has no index, or no such entry exists.
IdxTimestamp FindKeyframeEntryBackward(Demuxer& demuxer, int streamIndex, int64_t ts);

}  // namespace cvn
