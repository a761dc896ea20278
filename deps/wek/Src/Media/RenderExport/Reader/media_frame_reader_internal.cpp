/*
 * Reads one media file packet by packet and returns decoded, time-stamped frames, either directly
 * or through a queue. Queued, the first Produce call opens the file, and each call applies a
 * waiting seek before it decodes the next sample. NextSampleInternal takes what an accurate seek
 * left over, then cached packets, then new ones, and finally drains the decoders. Tracks are
 * shared with the consumer under trackMutex_; seek requests and counters cross over as atomics.
 * Packets that fail to decode are counted and stepped over unless the reader was interrupted.
 */
#include "Media/RenderExport/Reader/media_frame_reader_internal.h"

#include <chrono>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "av_toolbox/ffmpeg_util.h"
#include "editor2/MediaSampleTime.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace wek {

using cvn::OutputSettingKey;

namespace {
constexpr int kQueueSize = 3;
// Only the threshold for a log line; the packet caches keep growing past it.
constexpr size_t kCacheWarning = 100;
// Frames a frame-threaded decoder still holds at the end whose failures the
// drain steps over before it gives up.
constexpr int kDrainRetries = 64;
}  // namespace

MediaFrameReaderInternal::MediaFrameReaderInternal(std::string url, uint64_t userData)
    : url_(url), userData_(userData) {
  // Tests the parameter, which is why the initializer copies it: after a move it could be empty
  // here.
  CHECK(!url.empty());
}

MediaFrameReaderInternal::~MediaFrameReaderInternal() {
  LLOG(INFO) << " MediaFrameReaderInternal destruct " << static_cast<const void*>(this);
  // The queue's producer captures this and works on the members, so the queue goes before them.
  queue_.reset();
  if (droppedPackets_.load() > 0) {
    LLOG(WARNING) << " " << droppedPackets_.load() << " undecodable packets dropped from " << url_;
  }
  LLOG(INFO) << " MediaFrameReaderInternal destruct suc " << static_cast<const void*>(this);
}

FErrorPtr MediaFrameReaderInternal::Init(bool disableAudio, bool async, bool hwDecode) {
  // Direct mode opens the file now and returns its error. Queued mode only stores the arguments,
  // so an open error comes out of the first NextSample.
  if (!async) return InitInternal(disableAudio, hwDecode);
  queue_ = std::make_shared<awl::AutoQueue<std::shared_ptr<Data>>>(
      kQueueSize, [this, disableAudio, hwDecode](bool* last) {
        return Produce(last, disableAudio, hwDecode);
      });
  return kWekNoError;
}

std::shared_ptr<MediaFrameReaderInternal::Data> MediaFrameReaderInternal::Produce(
    bool* last, bool disableAudio, bool hwDecode) {
  auto data = std::make_shared<Data>();
  if (!init_) {
    if (FErrorPtr error = InitInternal(disableAudio, hwDecode)) {
      *last = true;
      data->err = error;
      return data;
    }
  }
  // A negative time means no seek is waiting, so 0 is a real request for the start. It is handled
  // after the init above because SeekInternal requires open decoders.
  if (greateEqual(pendingSeekMs_.load(), 0)) {
    const bool accurate = pendingSeekAccurate_.load();
    const double ms = pendingSeekMs_.load();
    FErrorPtr error = SeekInternal(ms, accurate);
    pendingSeekMs_.exchange(-1.0);
    pendingSeekAccurate_.exchange(false);
    if (error) {
      *last = true;
      data->err = error;
      return data;
    }
  }
  if (FErrorPtr error = NextSampleInternal(data->sample, -1)) {
    LLOG(ERROR) << " media frame reader next error not abort" << error->code;
    *last = true;
    data->err = error;
    data->sample.reset();
  }
  // A snapshot travels with the sample, so the consumer's count matches what it has received and
  // not what was read ahead. At the end of the file the sample is null and last stays unset, so a
  // later call can still take up a seek.
  data->dropped = droppedPackets_.load();
  return data;
}

FErrorPtr MediaFrameReaderInternal::InitInternal(bool disableAudio, bool hwDecode) {
  cvn::PerformanceTrackingObj tracking("MediaFrameReaderInternal::InitInternal");
  CHECK(decoders_.empty()) << " init when error decoders_ cnt " << decoders_.size();
  cvn::InitFFmpeg();
  packetReader_ = std::make_shared<MediaPacketReader>();
  if (FErrorPtr error = packetReader_->Init(url_, userData_)) return error;
  {
    // The consumer's track getters read them under the lock.
    std::lock_guard<std::mutex> lock(trackMutex_);
    videoTrack_ = packetReader_->GetVideoTrack();
    // With audio disabled the track stays null and gets no decoder, which makes NextPacket skip
    // its packets.
    if (!disableAudio) audioTrack_ = packetReader_->GetAudioTrack();
  }
  const AVRational rate = videoTrack_->realFrameRate;
  if (rate.num != 0 && rate.den != 0) {
    // A rate of 30000/1001 gives 33.37 ms per frame and a largest expected gap of 35.37 ms.
    // Without a usable rate both members keep the values they had.
    frameDurationMs_ = 1000.0 / (static_cast<double>(rate.num) / rate.den);
    maxFrameIntervalMs_ = frameDurationMs_ + 2.0;
  } else {
    LLOG(ERROR) << " no real base frame rate";
  }
  videoTrackId_ = videoTrack_->streamIndex;
  if (!hwDecode) LLOG(ERROR) << " force sw decode in media frame reader";
  cvn::OutputSettings settings;
  settings[OutputSettingKey::kEnableVideoHwaccel] = hwDecode;
  settings[OutputSettingKey::kCopyVideoHwaccel] = false;
  settings[OutputSettingKey::kOutputKeyFrameFlagAccordingPacket] = true;
  // Called after the defaults are filled in and before the output takes them, so the callback can
  // override any of these settings.
  if (videoDecodeSettingCallBack_) videoDecodeSettingCallBack_(settings);
  videoOutput_ = std::make_shared<MediaFrameOutput>(videoTrack_, settings);
  // Set before Init so that reports made while the decoder opens are relayed too.
  videoOutput_->SetVideoDecoderInfoCallback(decodeCallback_);
  if (FErrorPtr error = videoOutput_->Init()) return error;
  decoders_[videoTrackId_] = std::make_shared<DecoderInfo>(DecoderInfo{videoOutput_, false});
  if (audioTrack_) {
    audioOutput_ = std::make_shared<MediaFrameOutput>(audioTrack_, cvn::OutputSettings{});
    if (FErrorPtr error = audioOutput_->Init()) {
      LLOG(ERROR) << " audio out put init error?";
      // Removes the video decoder already registered, leaving no half-built set; init_ is still
      // false.
      decoders_.clear();
      return error;
    }
    decoders_[audioTrack_->streamIndex] = std::make_shared<DecoderInfo>(DecoderInfo{audioOutput_, false});
    audioTrackId_ = audioTrack_->streamIndex;
  }
  // Set only once the decoders are in place, because Interrupt and SeekInternal rely on it before
  // touching them.
  init_ = true;
  {
    std::lock_guard<std::mutex> lock(trackMutex_);
    // Reached on success only. After a failed open, a track getter waits for its full timeout.
    trackReady_ = true;
    LLOG(INFO) << " improve track got ";
    trackReadyCond_.notify_one();
  }
  return kWekNoError;
}

FErrorPtr MediaFrameReaderInternal::SeekExact(double timeMs, bool accurate) {
  if (!queue_) return SeekInternal(timeMs, accurate);
  // The flag is stored before the time because Produce looks for the time first: once it sees the
  // new time, the matching flag is already there.
  pendingSeekAccurate_.exchange(accurate);
  pendingSeekMs_.exchange(timeMs);
  return kWekNoError;
}

FErrorPtr MediaFrameReaderInternal::Seek(double timeMs, bool accurate) {
  const double frame = frameDurationMs_.load();
  // Rounds down to a whole frame: with 40 ms frames, 95 becomes 2 frames, or 80 ms.
  return SeekExact(frame * static_cast<int32_t>(timeMs / frame), accurate);
}

FErrorPtr MediaFrameReaderInternal::NextSample(cvn::MediaSamplePtr& outSample) {
  if (!queue_) {
    FErrorPtr error = NextSampleInternal(outSample, -1);
    handedOutDropped_ = droppedPackets_.load();
    return error;
  }
  std::shared_ptr<Data> data = queue_->Next();
  // Taken before the error test, so the count is updated for a failed read as well.
  handedOutDropped_ = data->dropped;
  if (data->err) return data->err;
  outSample = data->sample;
  return kWekNoError;
}

std::shared_ptr<cvn::MediaAssetTrack> MediaFrameReaderInternal::GetVideoTrack() {
  // Returns at once when the file is already open. After a timeout the getter still answers,
  // possibly with a null track.
  WaitAsyncDecode(trackWaitMs_);
  std::lock_guard<std::mutex> lock(trackMutex_);
  return videoTrack_;
}

std::shared_ptr<cvn::MediaAssetTrack> MediaFrameReaderInternal::GetAudioTrack() {
  WaitAsyncDecode(trackWaitMs_);
  std::lock_guard<std::mutex> lock(trackMutex_);
  return audioTrack_;
}

void MediaFrameReaderInternal::WaitAsyncDecode(int timeoutMs) {
  cvn::PerformanceTrackingObj tracking("WaitAsyncDecode");
  std::unique_lock<std::mutex> lock(trackMutex_);
  // The predicate keeps a spurious wake-up from ending the wait, and the first test skips it when
  // the tracks came before the caller.
  if (!trackReady_ &&
      !trackReadyCond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return trackReady_; })) {
    LLOG(ERROR) << "GetVideoTrack wait timeout " << timeoutMs;
  }
}

void MediaFrameReaderInternal::StartAsync() {
  if (queue_) queue_->StartExecutor();
}

void MediaFrameReaderInternal::Interrupt() {
  // The packet reader and decoders exist only after init, so an earlier call has no effect.
  if (!init_) {
    LLOG(ERROR) << " interrupt when not init";
    return;
  }
  packetReader_->Interrupt();
  for (auto& [stream, info] : decoders_) info->output->Interrupt();
  // Tells Undecodable that a decoder error now comes from stopping and must be returned, not
  // counted as a lost packet.
  interrupt_.exchange(true);
}

FErrorPtr MediaFrameReaderInternal::NextSampleInternal(cvn::MediaSamplePtr& outSample, int trackId) {
  // The frame an accurate seek stopped at. It goes out before the audio cached during that seek.
  if (pendingSample_) {
    outSample = std::move(pendingSample_);
    pendingSample_.reset();
    return kWekNoError;
  }
  cvn::MediaSamplePtr frame;
  // Decodes cached packets until one gives a frame, and returns false when none did. The packet is
  // popped after Decode because Decode works on a reference to the list's front.
  auto drainCache = [&](std::list<cvn::MediaSamplePtr>& cache) {
    while (!cache.empty()) {
      frame.reset();
      FErrorPtr error = Decode(cache.front(), frame);
      cache.pop_front();
      if (error) return false;
      if (frame) return true;
    }
    return false;
  };
  // Cached audio was read from the file earlier than anything NextPacket can return now, so it
  // goes first.
  if ((trackId == -1 || trackId == audioTrackId_) && drainCache(audioPacketCache_)) {
    outSample = std::move(frame);
    return kWekNoError;
  }
  if ((trackId == -1 || trackId == videoTrackId_) && drainCache(videoPacketCache_)) {
    outSample = std::move(frame);
    return kWekNoError;
  }
  frame.reset();
  // A decoder may take several packets before its first frame, so the loop runs until a frame
  // appears or the file ends.
  while (!IsReaderEOF()) {
    cvn::MediaSamplePtr packet;
    if (FErrorPtr error = NextPacket(packet, trackId, -1.0)) return error;
    if (packet) {
      frame.reset();
      if (FErrorPtr error = Decode(packet, frame)) return error;
      if (frame) break;
    } else {
      CHECK(IsReaderEOF()) << " not eof but pkt null";
    }
  }
  // Each call takes at most one held frame. A drained decoder returns nothing and the loop moves
  // to the next; when none gives a frame, outSample stays unwritten and that marks the end.
  if (!frame && IsReaderEOF()) {
    if (trackId == -1) {
      for (auto& [stream, info] : decoders_) {
        frame.reset();
        if (FErrorPtr error = SendEOF(stream, frame)) return error;
        if (frame) break;
      }
    } else if (FErrorPtr error = SendEOF(trackId, frame)) {
      return error;
    }
  }
  if (frame) outSample = std::move(frame);
  return kWekNoError;
}

// Returns the next packet of the wanted track, or of either track for -1. Packets of the other
// track met on the way are cached, or dropped if too early. A limit of 0 or more means an accurate
// seek is running and holds audio back.
FErrorPtr MediaFrameReaderInternal::NextPacket(cvn::MediaSamplePtr& outPacket, int trackId,
                                               double limitMs) {
  // At the end already: the out packet stays as it came.
  if (IsReaderEOF()) return kWekNoError;
  while (!IsReaderEOF()) {
    outPacket.reset();
    // From here on the file position has moved, so a seek to the start has to be a real one.
    unread_ = false;
    if (FErrorPtr error = packetReader_->NextPacket(outPacket, -1)) {
      LLOG(ERROR) << " media packet next error " << error->code;
      return error;
    }
    if (!outPacket) return kWekNoError;
    const std::shared_ptr<AVPacket>& packet = outPacket->GetPacket();
    // Skips streams without a decoder, such as subtitles or disabled audio. What passes is video
    // or audio, so the code after the video branch can use audioTrack_ unchecked.
    if (decoders_.count(packet->stream_index) == 0) continue;
    if (packet->stream_index == videoTrackId_) {
      if (trackId == -1 || trackId == videoTrackId_) {
        // Noted in reading order, to be compared in SetMeta with the key frames that come out.
        if (packet->flags & AV_PKT_FLAG_KEY) keyframeCodingPts_.push_back(packet->pts);
        return kWekNoError;
      }
      videoPacketCache_.push_back(std::move(outPacket));
      if (videoPacketCache_.size() > kCacheWarning) {
        LLOG(ERROR) << " cache video pkt exceed " << videoPacketCache_.size() << " > " << kCacheWarning;
      }
      continue;
    }
    const double time = cvn::TimestampToMs(packet->pts, audioTrack_->timeBase);
    const double discardBefore = audioDiscardBeforeMs_.load();
    // After a seek to 1000 ms, a packet at 980 is decoded and its frame thrown away, since codecs
    // such as AAC build on the packet before. A negative start means no seek has set one.
    if (less(time, discardBefore) && greateEqual(discardBefore, 0)) {
      // Pre-roll: the decoder takes it, its frame is not handed out.
      cvn::MediaSamplePtr preRoll;
      if (FErrorPtr error = Decode(outPacket, preRoll)) return error;
      continue;
    }
    if (greateEqual(limitMs, 0)) {
      // Audio from the seek target on is kept for after the seek, as the caller is looking for a
      // video frame.
      if (!less(time, limitMs)) audioPacketCache_.push_back(std::move(outPacket));
      continue;
    }
    if (trackId == -1 || trackId == audioTrackId_) return kWekNoError;
    audioPacketCache_.push_back(std::move(outPacket));
    if (audioPacketCache_.size() > kCacheWarning) {
      LLOG(ERROR) << " cache audio pkt exceed " << audioPacketCache_.size() << " > " << kCacheWarning;
    }
  }
  // The last packet read was dropped and the file ended after it.
  outPacket.reset();
  return kWekNoError;
}

// Feeds one packet to its track's decoder. Success with a null frame is normal: the decoder wants
// more input, the packet was dropped, or the audio lies before the seek target.
FErrorPtr MediaFrameReaderInternal::Decode(const cvn::MediaSamplePtr& packet,
                                           cvn::MediaSamplePtr& outFrame) {
  const int stream = packet->GetPacket()->stream_index;
  auto itr = decoders_.find(stream);
  CHECK(itr != decoders_.end()) << " not found pkt dec cnt " << decoders_.size() << " for "
                                << (stream == videoTrackId_ ? " video " : " audio");
  DecoderInfo& info = *itr->second;
  // A drained decoder takes no more packets until FlushBuffer, so the packet is left out.
  if (info.output->IsEOF()) {
    LLOG(ERROR) << " decode meet eof already? interruput? " << interrupt_.load() << " decode size "
                << decoders_.size() << " for " << (stream == videoTrackId_ ? " video " : "audio");
    return kWekNoError;
  }
  FErrorPtr result = info.output->DecodePacket(packet, outFrame, false);
  // Set even when decoding failed, since the decoder has seen data and must be flushed at the next
  // seek.
  info.fed = true;
  if (result) return Undecodable(stream, result, outFrame);
  if (outFrame) {
    if (outFrame->GetFrame()) {
      // Must come before the audio test, which reads the source time written here.
      SetMeta(outFrame, info.output->IsVideo());
      if (!info.output->IsVideo() && BeforeAudioStart(*outFrame)) outFrame.reset();
    } else {
      LLOG(ERROR) << " output sample frame ??";
      outFrame.reset();
    }
  }
  return kWekNoError;
}

FErrorPtr MediaFrameReaderInternal::Undecodable(int stream, const FErrorPtr& error,
                                                cvn::MediaSamplePtr& outFrame) {
  // Only an interrupted reader passes the error on. Otherwise the packet is counted, its frame
  // cleared, and success lets the caller continue with the next one.
  if (interrupt_.load()) return error;
  outFrame.reset();
  ++droppedPackets_;
  const bool video = stream == videoTrackId_;
  bool& logged = video ? videoDropLogged_ : audioDropLogged_;
  // One log line per track, so a badly damaged file does not flood the log.
  if (!logged) {
    logged = true;
    LLOG(ERROR) << " undecodable " << (video ? "video" : "audio") << " packet dropped (code " << error->code
                << " " << error->desc << "), later ones of the track are counted only; url " << url_;
  }
  return kWekNoError;
}

bool MediaFrameReaderInternal::BeforeAudioStart(const cvn::MediaSample& frame) const {
  const double start = audioDiscardBeforeMs_.load();
  return greateEqual(start, 0) && less(frame.GetMeta()->srcTimeMs, start);
}

FErrorPtr MediaFrameReaderInternal::SendEOF(int trackId, cvn::MediaSamplePtr& outFrame) {
  auto itr = decoders_.find(trackId);
  CHECK(itr != decoders_.end()) << " not found pkt dec cnt " << decoders_.size() << " for audio";
  MediaFrameOutput& output = *itr->second->output;
  // Already drained: success without a frame lets NextSampleInternal ask the other decoder.
  if (output.IsEOF()) return kWekNoError;
  FErrorPtr result = output.SendEOF(outFrame);
  // A held frame that fails is lost like an undecodable packet; the drain
  // goes on with the next one.
  for (int retry = 0; result && retry < kDrainRetries; ++retry) {
    // Non-null only after an interrupt, which ends the drain early. If the retries run out, the
    // last error is returned below.
    if (Undecodable(trackId, result, outFrame)) return result;
    result = output.SendEOF(outFrame);
  }
  if (!result) {
    if (outFrame) {
      SetMeta(outFrame, output.IsVideo());
      if (!output.IsVideo() && BeforeAudioStart(*outFrame)) outFrame.reset();
    } else {
      LLOG(INFO) << " decode eof " << (trackId == videoTrackId_ ? " video " : "audio");
    }
  }
  return result;
}

void MediaFrameReaderInternal::SetMeta(const cvn::MediaSamplePtr& sample, bool isVideo) {
  if (!sample) return;
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  cvn::MediaSampleMeta& meta = *sample->GetMeta();
  double t = 0;
  if (isVideo) {
    // Timestamps count in units of the track's time base: with 1/90000, a pts of 90000 is 1000 ms.
    t = cvn::TimestampToMs(frame->pts, videoTrack_->timeBase);
    meta.rotate = videoTrack_->rotate;
    meta.values[kIsVideoSample] = true;
    // Each decoded key frame uses up one noted packet time, even on a mismatch. The comparison
    // only logs and does not change the frame.
    if (frame->key_frame == 1) {
      if (keyframeCodingPts_.empty()) {
        LLOG(ERROR) << " keyframeCodingPts_ empty";
      } else {
        if (frame->pts != keyframeCodingPts_.front()) {
          LLOG(ERROR) << " media key frame pts mismatch (" << frame->pts << " != "
                      << keyframeCodingPts_.front() << ") keyframeCodingPts_ size "
                      << keyframeCodingPts_.size();
        }
        keyframeCodingPts_.pop_front();
      }
    }
    // Negative after a seek, so the first frame is not compared with one from the old position.
    // Both checks only log: at 30 frames a second, a step of 66.7 ms exceeds the limit of 35.3 and
    // reveals a missing frame.
    if (greateEqual(lastSrcTimeMs_, 0)) {
      if (lessEqual(t, lastSrcTimeMs_)) {
        LLOG(ERROR) << std::fixed << " error decode src new less time " << t << " < "
                    << lastSrcTimeMs_ << " last src time url " << url_;
      } else if (greate(t - lastSrcTimeMs_, maxFrameIntervalMs_.load())) {
        LLOG(ERROR) << std::fixed << " error src time interval exceed " << t - lastSrcTimeMs_
                    << " > " << maxFrameIntervalMs_.load() << " url " << url_;
      }
    }
    lastSrcTimeMs_ = t;
  } else {
    CHECK(audioTrack_ != nullptr) << " audio track null?";
    t = cvn::TimestampToMs(frame->pts, audioTrack_->timeBase);
  }
  // All three times start out equal here.
  meta.srcTimeMs = t;
  meta.progressSrcTimeMs = t;
  meta.mediaTimeMs = t;
}

// Moves the file, clears what belongs to the old position and, for an accurate seek, decodes
// forward until a video frame reaches timeMs. That frame waits in pendingSample_ for the next
// read.
FErrorPtr MediaFrameReaderInternal::SeekInternal(double timeMs, bool accurate) {
  CHECK(init_) << " seek but not init";
  // A file not yet read already stands at its start, so a seek to 0 can skip the packet reader.
  if (!(unread_ && lessEqual(timeMs, 0))) {
    if (FErrorPtr error = packetReader_->Seek(timeMs)) return error;
  }
  // Set before the loop below, because NextPacket uses it to recognise audio that only warms up
  // the decoder.
  audioDiscardBeforeMs_ = timeMs;
  lastSrcTimeMs_ = -1.0;
  for (auto& [stream, info] : decoders_) {
    // A decoder that got no packet since its last flush holds nothing old, so it is not flushed
    // again.
    if (info->fed) {
      info->output->FlushBuffer();
      info->fed = false;
    }
  }
  audioPacketCache_.clear();
  pendingSample_.reset();
  keyframeCodingPts_.clear();
  // Without accuracy the next video frame is whatever decodes first from the new position, with no
  // comparison to timeMs.
  if (!accurate) return kWekNoError;
  cvn::MediaSamplePtr frame;
  // For a target of 95 with frames every 40 ms from 0, the frames at 0, 40 and 80 are decoded and
  // dropped, and 120 ends the loop. They cannot be skipped, as later frames may refer to them.
  while (!IsReaderEOF()) {
    cvn::MediaSamplePtr packet;
    if (FErrorPtr error = NextPacket(packet, videoTrackId_, timeMs)) {
      LLOG(WARNING) << " seek accurate next packet error";
      return error;
    }
    if (packet) {
      // Cleared for each packet, so after the loop frame is null or comes from the last packet
      // decoded.
      frame.reset();
      if (FErrorPtr error = Decode(packet, frame)) return error;
      if (frame && greateEqual(cvn::TimestampToMs(frame->GetFrame()->pts, videoTrack_->timeBase),
                               timeMs)) {
        break;
      }
    } else {
      LLOG(ERROR) << " interrupt? not eof but pkt null";
    }
  }
  auto beforeTarget = [&](const cvn::MediaSamplePtr& sample) {
    return less(cvn::TimestampToMs(sample->GetFrame()->pts, videoTrack_->timeBase), timeMs);
  };
  FErrorPtr result = kWekNoError;
  if (!frame || beforeTarget(frame)) {
    if (!frame) {
      LLOG(WARNING) << " seek accurate need send eof";
      if (!IsReaderEOF()) {
        LLOG(ERROR) << " interrupt?: not eof but accurate seek sample null interrupt_ value "
                    << interrupt_.load();
      }
    }
    // The file ended before the target: the frames the decoder still holds
    // (reordered ones, the target among them) come out first; the last one
    // stands when none reaches the target.
    while (true) {
      cvn::MediaSamplePtr drained;
      result = SendEOF(videoTrackId_, drained);
      // Stops on an error or when nothing more comes out, leaving the last frame found in place.
      if (result || !drained) break;
      frame = std::move(drained);
      if (!beforeTarget(frame)) break;
    }
  }
  // Nothing is stored after an error. Without any frame the seek still succeeds, and the next read
  // finds the end by itself.
  if (!result && frame) pendingSample_ = std::move(frame);
  return result;
}

}  // namespace wek
