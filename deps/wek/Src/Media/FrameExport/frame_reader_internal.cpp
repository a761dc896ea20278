/*
 * Reads packets of one video track, feeds them to the decoding stage and returns frames one at a
 * time; Init must succeed before a read or a seek. The pts of a key packet is queued when the
 * packet is read and dequeued when a key frame comes out, so the queue shows which key frames are
 * still inside the decoder. An accurate seek decodes up to the target and parks that frame for the
 * next read. At the end of the file the decoder is drained first, and only then does a read fail.
 */
#include "Media/FrameExport/frame_reader_internal.h"

#include <iomanip>
#include <string>

#include "Foundation/Util/float_util.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "editor2/MediaSampleTime.h"
#include "llog/llog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace wek {

using cvn::OutputSettingKey;

FrameReaderInternal::FrameReaderInternal(std::string url, uint64_t userData)
    : url_(std::move(url)), userData_(userData) {}

double FrameReaderInternal::PtsToMs(int64_t pts) const {
  return cvn::TimestampToMs(pts, videoTrack_->timeBase);
}

cvn::ErrorPtr FrameReaderInternal::Init() {
  if (url_.empty()) {
    LLOG(ERROR) << " frame reader without url";
    return cvn::NewError(kNoUrl, "wek::FrameReaderInternal::Init", "empty url");
  }
  asset_ = std::make_shared<cvn::MediaAsset>(url_, userData_);
  asset_->set_enable_mjpeg_demuxer(true);
  if (!formatCacheDir_.empty()) {
    cvn::IOSourceParam param(url_);
    param.enableFormatCache = true;
    param.cacheLocation = cvn::CacheLocation(formatCacheDir_, cvn::kFormatParse);
    asset_->SetIOSourceParam(param);
  }
  if (cvn::ErrorPtr error = asset_->Load()) {
    LLOG(ERROR) << "asset load failed ~~~~";
    return error;
  }
  const std::vector<cvn::MediaAssetTrackPtr> tracks = asset_->GetTracksByMediaType(AVMEDIA_TYPE_VIDEO);
  if (tracks.empty()) {
    LLOG(ERROR) << "asset can not find video track ~~~~";
    return cvn::NewError(kNoVideoTracks, "SingleVideoReader", "no video tracks");
  }
  videoTrack_ = tracks.front();

  cvn::OutputSettings settings;
  settings[OutputSettingKey::kEnableVideoHwaccel] = true;
  settings[OutputSettingKey::kCopyVideoHwaccel] = false;
  settings[OutputSettingKey::kOutputKeyFrameFlagAccordingPacket] = true;
  // The callback sees the defaults and can override them. It runs before the cycle lookup, so a
  // refresh count it sets is kept.
  if (videoDecodeSettingCallBack_) videoDecodeSettingCallBack_(settings);
  if (videoTrack_->cycle > 0 && settings.count(OutputSettingKey::kIntraRefreshCount) == 0) {
    const std::map<std::string, std::string> metadata = asset_->GetAllMetadata();
    auto cycle = metadata.find("cycle");
    if (cycle != metadata.end()) {
      // Leading decimal digits, as a string-to-integer parser reads them; 0 when none.
      settings[OutputSettingKey::kIntraRefreshCount] =
          static_cast<int>(std::strtol(cycle->second.c_str(), nullptr, 10));
    }
  }
  frameOutput_ = std::make_shared<SingleReaderFrameOutput>(videoTrack_, settings);
  if (cvn::ErrorPtr error = frameOutput_->Init()) {
    LLOG(ERROR) << "single reader frame output init error ~~~~";
    return error;
  }
  // Set once all steps have succeeded. The reads and Seek check it because they use videoTrack_
  // and frameOutput_ without a null test.
  init_ = true;
  return nullptr;
}

// At the end of the file a plain read returns no error and a null packet, which the decode call
// takes as a request for a held frame. With keyOnly, reaching the end is an error.
cvn::ErrorPtr FrameReaderInternal::NextVideoPacket(cvn::MediaSamplePtr& outPacket, bool keyOnly) {
  while (!readerEof_) {
    outPacket.reset();
    cvn::ErrorPtr error = asset_->ReadPacket(outPacket);
    if (error == nullptr) {
      const std::shared_ptr<AVPacket>& packet = outPacket->GetPacket();
      if (packet->stream_index != videoTrack_->streamIndex) continue;
      if (packet->flags & AV_PKT_FLAG_KEY) {
        keyframeCodingPts_.push_back(packet->pts);
        keyPacketReceived_ = true;
        return nullptr;
      }
      if (keyOnly) continue;
      // After opening or seeking, packets ahead of the first key packet are dropped: they may
      // refer to frames the decoder was never given.
      if (keyPacketReceived_) return nullptr;
      LLOG(ERROR) << " non-key packet before key packet";
      continue;
    }
    if (error->code != AVERROR_EOF) {
      LLOG(ERROR) << " NextVideoPacket error " << error->description;
      outPacket.reset();
      return error;
    }
    if (outPacket != nullptr) LLOG(ERROR) << " next packet not null when reader eof";
    outPacket.reset();
    readerEof_ = true;
    if (keyOnly) {
      return cvn::NewError(kNoKeyPacketTillEof, "wek::FrameReaderInternal::NextVideoPacket",
                           "no key packet till eof");
    }
  }
  return nullptr;
}

cvn::ErrorPtr FrameReaderInternal::NextVideoFrameInternal(cvn::MediaSamplePtr& outSample,
                                                          bool keyOnly) {
  if (pendingSample_ != nullptr) {
    cvn::MediaSamplePtr pending = std::move(pendingSample_);
    pendingSample_.reset();
    // A parked frame that is not a key frame is discarded by a key frame request; it has already
    // left pendingSample_ and will not come back.
    if (!keyOnly || pending->GetFrame()->key_frame) {
      outSample = std::move(pending);
      return nullptr;
    }
  }
  bool searchKey = keyOnly;
  if (keyOnly && !keyframeCodingPts_.empty()) {
    LLOG(WARNING) << std::fixed
                  << " next key frame force to not found key packet for still has old key frame "
                     "not decoded "
                  << keyframeCodingPts_.size() << " pts " << keyframeCodingPts_.front() << " src "
                  << PtsToMs(keyframeCodingPts_.front());
    // A queued pts means a key packet was sent but its frame is not out yet. Jumping to the next
    // key packet would skip packets the decoder may need to release that frame, so reading goes on
    // packet by packet.
    searchKey = false;
  }
  cvn::MediaSamplePtr result;
  while (!readerEof_) {
    cvn::MediaSamplePtr packet;
    if (cvn::ErrorPtr error = NextVideoPacket(packet, searchKey)) return error;
    cvn::MediaSamplePtr frame;
    if (cvn::ErrorPtr error = frameOutput_->DecodePacket(packet, frame, false)) return error;
    if (frame != nullptr && frame->GetFrame() != nullptr &&
        (!keyOnly || frame->GetFrame()->key_frame)) {
      SetMeta(frame);
      outSample = std::move(frame);
      return nullptr;
    }
    // The first packet may be searched for, but those after it are fed without gaps, since a
    // decoder can hold a key frame back until it has seen later packets.
    searchKey = false;
  }
  // Each pass takes one held frame. Later calls come straight here while readerEof_ is set, so the
  // remaining frames still arrive one per call.
  while (true) {
    cvn::MediaSamplePtr frame;
    if (cvn::ErrorPtr error = frameOutput_->SendEOF(frame)) return error;
    if (frame == nullptr) {
      LLOG(ERROR) << (keyOnly ? "eof with no key frame" : "eof with no frame");
      return cvn::NewError(kNoFrameAfterEof, "wek::FrameReaderInternal::NextVideoFrameInternal",
                           "no frame after send eof");
    }
    if (!keyOnly || frame->GetFrame()->key_frame) {
      SetMeta(frame);
      outSample = std::move(frame);
      return nullptr;
    }
  }
}

namespace {

// Success always comes with a sample.
cvn::ErrorPtr CheckSampleOfSuccess(cvn::ErrorPtr result, const cvn::MediaSamplePtr& outSample) {
  if (result == nullptr && outSample == nullptr) LLOG(ERROR) << " frame reader internal no error with null sample";
  return result;
}

}  // namespace

cvn::ErrorPtr FrameReaderInternal::NextVideoFrame(cvn::MediaSamplePtr& outSample) {
  CHECK(init_) << " NextVideoFrame but not init";
  // outSample is bound by reference in both places, so the check sees what the inner call stored,
  // whatever the order in which the arguments are evaluated.
  return CheckSampleOfSuccess(NextVideoFrameInternal(outSample, false), outSample);
}

cvn::ErrorPtr FrameReaderInternal::NextVideoKeyFrame(cvn::MediaSamplePtr& outSample) {
  CHECK(init_) << " NextVideoFrame but not init";
  // A cycle above 0 turns keyOnly off, so the next frame is returned whether or not it is a key
  // frame.
  return CheckSampleOfSuccess(NextVideoFrameInternal(outSample, videoTrack_->cycle <= 0), outSample);
}

void FrameReaderInternal::SetMeta(const cvn::MediaSamplePtr& sample) {
  if (sample == nullptr) return;
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  const double ms = PtsToMs(frame->pts);
  cvn::MediaSampleMeta& meta = *sample->GetMeta();
  meta.srcTimeMs = ms;
  meta.mediaTimeMs = ms;
  meta.progressSrcTimeMs = ms;
  meta.rotate = videoTrack_->rotate;
  if (!frame->key_frame) return;
  if (keyframeCodingPts_.empty()) {
    LLOG(ERROR) << " keyframeCodingPts_ empty";
    return;
  }
  if (frame->pts != keyframeCodingPts_.front()) {
    LLOG(ERROR) << " key frame pts mismatch (" << frame->pts << " != " << keyframeCodingPts_.front()
                << ")";
  }
  // Removed even after a mismatch, so that one entry goes for each key frame. With 0 and 2000
  // queued, the first key frame leaves 2000 at the front.
  keyframeCodingPts_.pop_front();
}

cvn::ErrorPtr FrameReaderInternal::Seek(double timeMs, bool accurate) {
  CHECK(init_) << " seek but not init";
  const int64_t target = cvn::MsToTimestamp(timeMs, videoTrack_->timeBase);
  // The backward flag lands at or before the target, which lets the accurate mode decode forward
  // to it.
  if (cvn::ErrorPtr error = asset_->Seek(videoTrack_->streamIndex, target, AVSEEK_FLAG_BACKWARD)) {
    LLOG(ERROR) << std::fixed << "seek " << timeMs << " failed ~~~~";
    return error;
  }
  // The old position's state is dropped only after the file seek has worked. A stale queue would
  // be compared with the new key frames, and a stale parked frame would be returned first.
  readerEof_ = false;
  keyPacketReceived_ = false;
  frameOutput_->FlushBuffer();
  pendingSample_.reset();
  keyframeCodingPts_.clear();
  if (!accurate) return nullptr;
  while (true) {
    cvn::MediaSamplePtr sample;
    if (cvn::ErrorPtr error = CheckSampleOfSuccess(NextVideoFrameInternal(sample, false), sample)) {
      if (sample != nullptr) LLOG(ERROR) << " NextVideoFrameInternal error but out sample not null";
      LLOG(ERROR) << std::fixed << " Seek accurate error srcTime" << timeMs;
      return error;
    }
    if (sample == nullptr) {
      LLOG(ERROR) << "Seek accurate outSample null when no error";
      return cvn::NewError(kSeekNoOutSample, "wek::FrameReaderInternal::Seek", "no outSample");
    }
    // With frames at 0, 40 and 80 ms and a target of 50, the first two are dropped and 80 is
    // parked; a target of 40 parks 40.
    if (greateEqual(PtsToMs(sample->GetFrame()->pts), timeMs)) {
      pendingSample_ = std::move(sample);
      return nullptr;
    }
  }
}

}  // namespace wek
