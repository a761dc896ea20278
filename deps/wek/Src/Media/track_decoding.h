// What the export's decoding stages share: the decoder settings a track
// gives, opening with one retry without hardware decoding, and stamping a
// decoded frame with what its packet carried.
#pragma once

#include <functional>
#include <memory>

#include "av_toolbox/media_error.h"
#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"
#include "editor2/SettingKeys.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/reader/PacketInfoCache.h"

namespace wek {

// The caller's settings with the track's codec, extradata, picture size and
// (unless the caller set one) frame rate.
cvn::OutputSettings TrackDecoderSettings(const cvn::MediaAssetTrack& track, cvn::OutputSettings settings);

// Whether the settings ask that a frame's key flag follow its packet's.
bool KeyFlagFollowsPacket(const cvn::OutputSettings& settings);

// Opens `decoder`; when that fails and hardware decoding was not already
// off, turns it off in `settings` and opens a new decoder from `make`.
// `logFallbackFailure` adds a line of its own when that second open fails.
cvn::ErrorPtr OpenWithSoftwareRetry(std::unique_ptr<cvn::FFmpegDecoder>& decoder, cvn::OutputSettings& settings,
                                    const std::function<std::unique_ptr<cvn::FFmpegDecoder>()>& make,
                                    const char* owner, bool logFallbackFailure);

// One decode call of a stage: sends `packet` (null only asks for a frame
// the decoder holds) and takes at most one frame into `out`. A decoder that
// wants more input is no error unless the caller is at the end; any other
// failure is logged with `fatalMessage`.
struct DecodeStep {
  cvn::ErrorPtr error;
  bool fatal = false;     // the decoder failed: nothing more to do
  bool gotFrame = false;  // `out` holds the frame
};
DecodeStep DecodeOne(cvn::FFmpegDecoder& decoder, cvn::PacketInfoCache& cache, const cvn::MediaSamplePtr& packet,
                     bool sendEof, cvn::MediaSamplePtr& out, const char* fatalMessage);

// Gives a decoded sample the sample time of its packet and, when
// `fix_key_flag`, drops a key flag its packet did not carry (a frame
// without a packet record keeps the decoder's flag).
void StampFromPacket(cvn::PacketInfoCache& cache, const cvn::MediaSamplePtr& sample, bool fix_key_flag,
                     const char* owner);

}  // namespace wek
