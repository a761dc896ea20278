/*
 * Prepares decoder settings from a track, opens the decoder, feeds it one packet per call and
 * copies packet data onto the decoded frames. The packet info cache links the last two jobs:
 * DecodeOne records a packet before decoding, and StampFromPacket later takes the record out by
 * the frame's pts. Both therefore have to be given the same cache.
 */
#include "Media/track_decoding.h"

#include <vector>

#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {

using cvn::OutputSettingKey;

cvn::OutputSettings TrackDecoderSettings(const cvn::MediaAssetTrack& track, cvn::OutputSettings settings) {
  settings[OutputSettingKey::kCodecID] = track.codecId;
  if (track.codecId == AV_CODEC_ID_HEVC) LLOG(INFO) << " h265 reader frameoutput";
  const int extradataSize = static_cast<int>(track.extradata.size());
  if (extradataSize > 0) {
    settings[OutputSettingKey::kExtradata] = cvn::Extradata(track.extradata.data(), extradataSize);
  }
  if (track.width != 0 && track.height != 0) {
    settings[OutputSettingKey::kVideoWidth] = track.width;
    settings[OutputSettingKey::kVideoHeight] = track.height;
  }
  // Both halves of the fraction must be non-zero, so an unset rate such as 0/1 or 25/0 is never
  // stored.
  if (track.frameRate.num != 0 && track.frameRate.den != 0 &&
      settings.count(OutputSettingKey::kVideoFramerate) == 0) {
    settings[OutputSettingKey::kVideoFramerate] = track.frameRate;
  }
  return settings;
}

bool KeyFlagFollowsPacket(const cvn::OutputSettings& settings) {
  auto fix = settings.find(OutputSettingKey::kOutputKeyFrameFlagAccordingPacket);
  if (fix == settings.end()) return false;
  const bool follows = cvn::any_cast<bool>(fix->second);
  LLOG(INFO) << "fix output key frame field: " << (follows ? "yes" : "no");
  return follows;
}

cvn::ErrorPtr OpenWithSoftwareRetry(std::unique_ptr<cvn::FFmpegDecoder>& decoder, cvn::OutputSettings& settings,
                                    const std::function<std::unique_ptr<cvn::FFmpegDecoder>()>& make,
                                    const char* owner, bool logFallbackFailure) {
  cvn::ErrorPtr result = decoder->Open(settings);
  if (result == nullptr) return result;
  LLOG(ERROR) << " " << owner << " decoder open fail";
  auto hw = settings.find(OutputSettingKey::kEnableVideoHwaccel);
  // Only an explicit false stops the retry; a missing key counts as hardware decoding being on.
  if (hw != settings.end() && !cvn::any_cast<bool>(hw->second)) return result;
  LLOG(WARNING) << "init hwaccel decoder failed, retry with disabling hwaccel";
  // `settings` is the caller's own object, so the switch stays off after this call, whether or not
  // the retry succeeds.
  settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  decoder = make();
  result = decoder->Open(settings);
  if (result != nullptr && logFallbackFailure) LLOG(ERROR) << " " << owner << " fallback sw decoder open fail";
  return result;
}

DecodeStep DecodeOne(cvn::FFmpegDecoder& decoder, cvn::PacketInfoCache& cache, const cvn::MediaSamplePtr& packet,
                     bool sendEof, cvn::MediaSamplePtr& out, const char* fatalMessage) {
  std::shared_ptr<AVPacket> avPacket;
  if (packet == nullptr) {
    LLOG(WARNING) << " DecodePacket packet nullptr";
  } else {
    // Recorded before the decode, since the frame may come out of this very call and be looked up
    // by its pts.
    cache.Put(packet);
    avPacket = packet->GetPacket();
  }
  std::vector<cvn::MediaSamplePtr> frames;
  DecodeStep step;
  step.error = decoder.DecodePacket(avPacket, frames, 1);
  // EAGAIN never sets `fatal`. With `sendEof` the error stays in the step for the caller to see,
  // and frames are still collected below.
  if (step.error != nullptr && step.error->code == AVERROR(EAGAIN)) {
    LLOG(ERROR) << " DecodePacket eagain ";
    if (!sendEof) {
      LLOG(INFO) << " force error egain to no error when sendEof false";
      step.error = nullptr;
    }
  } else if (step.error != nullptr) {
    LLOG(ERROR) << fatalMessage;
    step.fatal = true;
    return step;
  }
  if (!frames.empty()) {
    if (sendEof) LLOG(ERROR) << " get packet from DecodePacket, mjpeg?";
    out = frames.front();
    step.gotFrame = true;
  }
  return step;
}

void StampFromPacket(cvn::PacketInfoCache& cache, const cvn::MediaSamplePtr& sample, bool fix_key_flag,
                     const char* owner) {
  cvn::PacketInfo info;
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  const bool found = cache.Take(frame->pts, &info);
  if (!found) LLOG(WARNING) << owner << " video framePts: " << frame->pts << " not found in cache";
  sample->GetMeta()->sampleTime = info.sampleTime;
  // The flag is only ever cleared, never raised, and the frame and its meta are changed together
  // so that they agree.
  if (fix_key_flag && found && frame->key_frame && !info.keyFrame) {
    frame->key_frame = 0;
    sample->GetMeta()->keyFrame = 0;
  }
}

}  // namespace wek
