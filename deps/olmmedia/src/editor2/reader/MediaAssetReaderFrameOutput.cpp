/*
 * Decodes the packets of one track and hands out frames, either one after another or the one that
 * fits a target time. DecodeNext is the core: it pulls packets from the base class, notes their
 * information in packetInfoCache_, feeds the decoder and queues the results in frames_. Each frame
 * then gets its packet's information back by pts. The NextSampleToTime path first lets packets be
 * dropped up to the target, then decodes forward until a frame matches the option. The decoder,
 * the frame queue, the information cache and eof_ describe one position in the stream and must be
 * reset together.
 */
#include "editor2/reader/MediaAssetReaderFrameOutput.h"

#include <sstream>

#include "av_toolbox/packet_util.h"
#include "llog/llog.h"

namespace cvn {

namespace {

constexpr const char* kFrameOutputDomain = "com.corvana.dyr.MediaAssetReaderFrameOutput";

// Shared by the video and audio searches, so a strict search before the target fails with the same
// code for both.
ErrorPtr NoSampleBeforeTarget() {
  return NewError(-57011102, kFrameOutputDomain, "no sample timestamp smaller than target");
}

}  // namespace

MediaAssetReaderFrameOutput::MediaAssetReaderFrameOutput(
    std::shared_ptr<MediaAssetTrack> track, OutputSettings settings,
    FFmpegDecoder::VideoDecoderInfoCallback decoderInfoCallback)
    : MediaAssetReaderOutput(std::move(track)),
      decoder_(std::make_shared<FFmpegDecoder>()),
      settings_(std::move(settings)),
      timeBase_(track_->timeBase) {
  isVideo_ = avcodec_get_type(track_->codecId) == AVMEDIA_TYPE_VIDEO;
  if (isVideo_) {
    if (auto it = settings_.find(OutputSettingKey::kOutputKeyFrameFlagAccordingPacket);
        it != settings_.end()) {
      keyFrameFlagFromPacket_ = any_cast<bool>(it->second);
      LLOG(INFO) << "fix output key frame field: " << (keyFrameFlagFromPacket_ ? "yes" : "no");
    }
  }
  const MediaAssetTrack& t = *track_;
  // The track's own description overwrites what the caller passed for these keys. The frame rate
  // below is the exception: a rate set by the caller wins.
  settings_[OutputSettingKey::kCodecID] = t.codecId;
  if (!t.extradata.empty()) {
    settings_[OutputSettingKey::kExtradata] =
        Extradata(t.extradata.data(), static_cast<int>(t.extradata.size()));
  }
  if (t.width != 0 && t.height != 0) {
    settings_[OutputSettingKey::kVideoWidth] = t.width;
    settings_[OutputSettingKey::kVideoHeight] = t.height;
  }
  if (t.frameRate.num != 0 && t.frameRate.den != 0 &&
      settings_.count(OutputSettingKey::kVideoFramerate) == 0) {
    settings_[OutputSettingKey::kVideoFramerate] = t.frameRate;
  }
  if (t.mediaType == AVMEDIA_TYPE_AUDIO) {
    settings_[OutputSettingKey::kPacketTimebase] = t.timeBase;
    settings_[OutputSettingKey::kAudioSampleRate] = t.sampleRate;
    settings_[OutputSettingKey::kAudioChannelLayout] = t.channelLayout;
    settings_[OutputSettingKey::kAudioChannels] = t.channels;
    settings_[OutputSettingKey::kAudioSampleFormat] = t.format;
    settings_[OutputSettingKey::kBitsPerCodedSample] = t.bitsPerCodedSample;
  }
  if (isVideo_) decoder_->videoDecoderInfoCallback_ = std::move(decoderInfoCallback);
}

// Opens once and remembers the outcome, so a failed opening is reported again by later calls
// without another attempt.
ErrorPtr MediaAssetReaderFrameOutput::Open() {
  if (opened_) return openError_;
  openError_ = decoder_->Open(settings_);
  opened_ = true;
  return openError_;
}

int MediaAssetReaderFrameOutput::GetFormat() {
  if (!decoder_ || openError_) return -1;
  return decoder_->GetPixelFormat();
}

ErrorPtr MediaAssetReaderFrameOutput::NextSample(std::shared_ptr<MediaSample>& sample) {
  return DecodeNext(sample, nullptr);
}

// Returns one frame per call. A null sample without an error means the end of the stream. The
// filter, if given, sees each packet before decoding, and returning true discards it.
ErrorPtr MediaAssetReaderFrameOutput::DecodeNext(std::shared_ptr<MediaSample>& sample,
                                                 const PacketFilter& filter) {
  sample.reset();
  if (!opened_ || openError_) {
    if (ErrorPtr error = Open()) return error;
  }
  for (;;) {
    // Queued frames go out before anything else is read, because one packet or drain step may have
    // yielded more than the caller took.
    if (!frames_.empty()) {
      sample = std::move(frames_.front());
      frames_.pop_front();
      return nullptr;
    }
    if (eof_) return nullptr;
    std::shared_ptr<MediaSample> packetSample;
    // While the decoder still holds input, no new packet is requested and DecodePacket is called
    // with a null packet to work through what is queued.
    const bool asked = decoder_->IsInputQueueEmpty();
    if (asked) {
      if (ErrorPtr error = MediaAssetReaderOutput::NextSample(packetSample)) return error;
      if (!packetSample) {
        std::shared_ptr<MediaSample> last;
        // The track has ended, but the decoder may still hold delayed frames. Each round drains
        // one of them, and eof_ is set only when none comes back.
        if (ErrorPtr error = decoder_->SendEOF(last)) return DecodeFailure(error);
        if (!last) {
          eof_ = true;
        } else {
          PostProcessOutSample(last);
          frames_.push_back(std::move(last));
        }
        continue;
      }
    }
    std::shared_ptr<AVPacket> packet;
    if (packetSample && packetSample->GetPacket()) {
      if (filter && filter(packetSample, timeBase_)) continue;
      packet = packetSample->GetPacket();
      // A damaged packet gives no frame to take its information back.
      if (!(packet->flags & kPacketFlagDamaged)) packetInfoCache_.Put(packetSample);
    }
    if (isVideo_ && packetSample) {
      if (ErrorPtr error = CheckPacketValidity(packetSample)) return DecodeFailure(error);
    }
    std::vector<std::shared_ptr<MediaSample>> decoded;
    ErrorPtr error = decoder_->DecodePacket(packet, decoded, 1);
    // EAGAIN is not a decode failure, so it is neither counted nor returned; the loop simply goes
    // round again.
    if (error && error->code == AVERROR(EAGAIN)) continue;
    if (error) return DecodeFailure(error);
    for (std::shared_ptr<MediaSample>& frame : decoded) {
      PostProcessOutSample(frame);
      frames_.push_back(std::move(frame));
    }
  }
}

// Counts and remembers the failure, then passes the same error on, so callers can return the
// result directly.
ErrorPtr MediaAssetReaderFrameOutput::DecodeFailure(ErrorPtr error) {
  ++decodeFailures_;
  lastDecodeFailure_ = error;
  LLOG(WARNING) << (isVideo_ ? "video" : "audio") << " packet failed to decode (" << decodeFailures_
                << " so far): " << *error;
  return error;
}

ErrorPtr MediaAssetReaderFrameOutput::NextSampleToTime(std::shared_ptr<MediaSample>& sample,
                                                       int64_t targetPts, NextSampleOption option,
                                                       SampleMatcher matcher) {
  if (!opened_) {
    if (ErrorPtr error = Open()) return error;
  }
  bool reached = false;
  bool dropped = false;
  // Only the two "after" options can be served by starting from a key packet beyond the target;
  // the "before" options need a frame at or ahead of it.
  const bool allowKeyAfterTarget = option == SAMPLE_AFTER_TIME || option == STRICT_SAMPLE_AFTER_TIME;
  if (ErrorPtr error = FeedAndDropPacketsForSample(targetPts, allowKeyAfterTarget, &reached, &dropped)) {
    return error;
  }
  // A target that was not reached is not an error: the caller gets a null sample.
  if (!reached) {
    sample.reset();
    return nullptr;
  }
  // Skipped packets break the decoder's references, and queued frames belong to the old position.
  // Clearing eof_ lets decoding resume after an earlier end.
  if (dropped) {
    LLOG(INFO) << "NextSampleToTime, flush decoder";
    decoder_->FlushBuffer();
    frames_.clear();
    packetInfoCache_.Clear();
    eof_ = false;
  }
  if (isVideo_) return NextVideoSampleToTime(sample, targetPts, option, matcher);
  return NextAudioSampleToTime(sample, targetPts, option);
}

// Decodes and discards frames until one matches the target or the caller's matcher accepts it.
// Running out of frames gives a null sample and no error.
ErrorPtr MediaAssetReaderFrameOutput::NextVideoSampleToTime(std::shared_ptr<MediaSample>& sample,
                                                            int64_t targetPts,
                                                            NextSampleOption option,
                                                            const SampleMatcher& matcher) {
  for (;;) {
    std::shared_ptr<MediaSample> frame;
    if (ErrorPtr error = NextSample(frame)) return error;
    if (!frame) {
      sample.reset();
      return nullptr;
    }
    const int64_t pts = frame->GetFrame()->pts;
    // Frames are examined going forward, so one already past the target means that no earlier one
    // is left to find. This is tested before the matcher, which therefore cannot accept such a
    // frame.
    if (option == STRICT_SAMPLE_BEFORE_TIME && pts > targetPts) {
      sample.reset();
      LLOG(ERROR) << "NextSampleToTime failed, option: STRICT_SAMPLE_BEFORE_TIME, target pts: "
                  << targetPts << " got pts: " << pts;
      return NoSampleBeforeTarget();
    }
    if ((matcher && matcher(frame, timeBase_)) || IsSampleTimeMatch(frame, targetPts, option)) {
      sample = std::move(frame);
      return nullptr;
    }
  }
}

// Decides from the frame and the timestamp of the packet after it, so no extra frame has to be
// decoded. With frames at 0, 40 and 80 and target 50, a "before" option takes 40, because the next
// is 80, and an "after" option takes 80. An exact hit matches whatever the option.
bool MediaAssetReaderFrameOutput::IsSampleTimeMatch(const std::shared_ptr<MediaSample>& frameSample,
                                                    int64_t targetPts, NextSampleOption option) {
  const int64_t pts = frameSample->GetFrame()->pts;
  if (pts == targetPts) return true;
  const std::optional<int64_t> next = GetNextVideoPacketTs(frameSample->GetMeta());
  bool lastFrame = false;
  // AV_NOPTS_VALUE here marks a frame with no successor. Otherwise the frame counts as the last
  // one only when no packet information is waiting, no first packet is known and the reader has
  // ended.
  if (next.has_value() && *next == AV_NOPTS_VALUE) {
    lastFrame = true;
  } else if (packetInfoCache_.Empty() && GetFirstPacketPts() == AV_NOPTS_VALUE) {
    lastFrame = IsReaderEnd();
  }
  switch (option) {
    case SAMPLE_AFTER_TIME:
    case STRICT_SAMPLE_AFTER_TIME:
      // The lenient option settles for the last frame although it lies before the target; the
      // strict one lets the search run out instead.
      return pts >= targetPts || (option == SAMPLE_AFTER_TIME && lastFrame);
    case SAMPLE_BEFORE_TIME:
    case STRICT_SAMPLE_BEFORE_TIME:
      if (targetPts < pts) {
        LLOG(WARNING) << "got sample pts: " << pts << " large than: " << targetPts
                      << " with option before";
        return true;
      }
      // The frame is the last one at or before the target when the next
      // frame lies beyond it.
      return lastFrame || (next.has_value() && *next != AV_NOPTS_VALUE && targetPts < *next);
    default:
      return false;
  }
}

// Keeps the last frame before the target and the first one at or after it, then lets the option
// choose. With frames at 0, 1024 and 2048 and target 1500, the candidates are 1024 and 2048.
ErrorPtr MediaAssetReaderFrameOutput::NextAudioSampleToTime(std::shared_ptr<MediaSample>& sample,
                                                            int64_t targetPts,
                                                            NextSampleOption option) {
  std::shared_ptr<MediaSample> before;
  std::shared_ptr<MediaSample> after;
  for (;;) {
    std::shared_ptr<MediaSample> frame;
    if (ErrorPtr error = NextSample(frame)) return error;
    if (!frame) break;
    if (frame->GetFrame()->pts >= targetPts) {
      after = std::move(frame);
      break;
    }
    before = std::move(frame);
  }
  if (!before && !after) {
    sample.reset();
    return nullptr;
  }
  if (after && after->GetFrame()->pts == targetPts) {
    sample = std::move(after);
    return nullptr;
  }
  switch (option) {
    case SAMPLE_AFTER_TIME:
      // The lenient options fall back to the frame on the other side of the target. Of the strict
      // ones, "after" gives a null sample when it has no candidate, while "before" gives an error.
      sample = after ? after : before;
      break;
    case STRICT_SAMPLE_AFTER_TIME:
      sample = after;
      break;
    case SAMPLE_BEFORE_TIME:
      sample = before ? before : after;
      break;
    case STRICT_SAMPLE_BEFORE_TIME:
      sample = before;
      if (!before) return NoSampleBeforeTarget();
      break;
    default:
      break;
  }
  return nullptr;
}

ErrorPtr MediaAssetReaderFrameOutput::CheckPacketValidity(const std::shared_ptr<MediaSample>& packetSample) {
  // Rounded down to multiples of 32, so 1920x1080 counts as 1920x1056 and packets above 6082560
  // bytes are refused. Sides below 32 round to 0, which skips the check. The 64-bit type keeps the
  // product from overflowing for large frames.
  const int64_t aw = track_->width / 32 * 32;
  const int64_t ah = track_->height / 32 * 32;
  const std::shared_ptr<AVPacket>& packet = packetSample->GetPacket();
  if (aw == 0 || ah == 0 || !packet || packet->size <= 3 * aw * ah) return nullptr;
  std::ostringstream text;
  text << "Invalid packet size " << packet->size << " pts " << packet->pts;
  LLOG(ERROR) << text.str();
  return NewError(-57011103, kFrameOutputDomain, text.str());
}

// Has to run before a frame is queued, since this is where it receives its packet's sample time
// and values.
void MediaAssetReaderFrameOutput::PostProcessOutSample(const std::shared_ptr<MediaSample>& frameSample) {
  if (!frameSample || !frameSample->GetFrame()) return;
  AVFrame* frame = frameSample->GetFrame().get();
  if (frame->format == AV_PIX_FMT_CUDA && track_->format == AV_PIX_FMT_YUVJ420P &&
      frame->color_range == AVCOL_RANGE_MPEG) {
    // YUVJ420P means full range, so the limited-range tag on the CUDA frame contradicts the track.
    // Only the tag changes, not the pixels.
    frame->color_range = AVCOL_RANGE_JPEG;
    if (!cudaColorRangeLogged_) {
      LLOG(INFO) << "fix cuda frame color range to AVCOL_RANGE_JPEG";
      cudaColorRangeLogged_ = true;
    }
  }
  const int64_t lastPts = packetInfoCache_.GetLastPts();
  if (lastPts != AV_NOPTS_VALUE && frame->pts < lastPts) {
    LLOG(WARNING) << static_cast<const void*>(this) << "!! Non-increasing "
                  << (isVideo_ ? "video" : " audio") << " frame: " << frame->pts
                  << ", it less than prev increased pts: " << lastPts;
  }
  PacketInfo info;
  if (packetInfoCache_.Take(frame->pts, &info)) {
    MediaSampleMeta& meta = *frameSample->GetMeta();
    meta.sampleTime = info.sampleTime;
    meta.values.insert(info.values.begin(), info.values.end());
    // The flag is only ever cleared: a frame counts as a key frame when both the decoder and the
    // packet say so.
    if (keyFrameFlagFromPacket_ && frame->key_frame && !info.keyFrame) {
      frame->key_frame = 0;
      meta.keyFrame = 0;
    }
  } else if (isVideo_) {
    LLOG(WARNING) << "video framePts: " << frame->pts << " not found in cache";
  }
}

// Does nothing before a successful opening. Queued frames and packet information go along with the
// decoder's buffers, so nothing from the old position can surface afterwards.
void MediaAssetReaderFrameOutput::Flush() {
  if (!opened_ || openError_) return;
  MediaAssetReaderOutput::Flush();
  decoder_->FlushBuffer();
  frames_.clear();
  eof_ = false;
  packetInfoCache_.Clear();
}

// Wraps the codec's device context on first request, and returns null while the codec has none.
// The decoder owns the result, so the pointer must not be used after Close.
const HwaccelContext* MediaAssetReaderFrameOutput::GetHwaccelContext() {
  if (!decoder_) return nullptr;
  if (!decoder_->hwaccelContext_ && decoder_->codecContext_ && decoder_->codecContext_->hw_device_ctx) {
    decoder_->hwaccelContext_ = std::make_shared<HwaccelContext>(decoder_->codecContext_->hw_device_ctx);
  }
  return decoder_->hwaccelContext_.get();
}

std::shared_ptr<VideoDecoderInfo> MediaAssetReaderFrameOutput::GetVideoDecoderInfo() {
  return decoder_ ? decoder_->GetVideoDecoderInfo() : nullptr;
}

// Final for this object: opened_ stays set, so Open will not set up another decoder and no samples
// may be requested afterwards.
void MediaAssetReaderFrameOutput::Close() {
  decoder_.reset();
  frames_.clear();
  // The base version is called directly because this class's own Flush uses the decoder, which is
  // already released.
  MediaAssetReaderOutput::Flush();
  packetInfoCache_.Clear();
}

}  // namespace cvn
