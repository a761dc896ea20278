/*
 * Merges two file readers into one stream of sample groups, with lens frames paired by source
 * time. NextSample first empties ready_, then takes a video frame from each reader and, when their
 * times lie too far apart, lets Rematch move the file behind forward. Matching can read too far:
 * groups wait in ready_, and one unpaired frame per file waits in kept0_ or kept1_. Both seeks
 * must drop this read-ahead before moving the readers.
 */
#include "Media/RenderExport/Reader/couple_media_frame_reader.h"

#include <cmath>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

CoupleMediaFrameReader::CoupleMediaFrameReader(std::vector<std::string> urls, uint64_t userData)
    : urls_(std::move(urls)), userData_(userData) {
  ResetReader();
}

void CoupleMediaFrameReader::ResetReader() {
  CHECK(urls_.size() == 2) << " error urls size " << urls_.size();
  firstReader_ = std::make_shared<MediaFrameReaderInternal>(urls_[0], userData_);
  secondReader_ = std::make_shared<MediaFrameReaderInternal>(urls_[1], 0);
}

FErrorPtr CoupleMediaFrameReader::Prepare(bool disableAudio, bool async, bool hwDecode) {
  if (FErrorPtr error = firstReader_->Init(disableAudio, async, hwDecode)) return error;
  // The second file is opened without audio whatever the caller asked, which is why
  // NextSecondVideo can take its next sample as video without looking.
  return secondReader_->Init(true, async, hwDecode);
}

void CoupleMediaFrameReader::Interrupt() {
  firstReader_->Interrupt();
  secondReader_->Interrupt();
}

FErrorPtr CoupleMediaFrameReader::SeekExact(double timeMs, bool accurate) {
  DropReadAhead();
  if (FErrorPtr error = firstReader_->SeekExact(timeMs, accurate)) return error;
  return secondReader_->SeekExact(timeMs, accurate);
}

FErrorPtr CoupleMediaFrameReader::Seek(double timeMs, bool accurate) {
  DropReadAhead();
  if (FErrorPtr error = firstReader_->Seek(timeMs, accurate)) return error;
  return secondReader_->Seek(timeMs, accurate);
}

FErrorPtr CoupleMediaFrameReader::NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) {
  // Holds audio met during an earlier rematch, followed by the pair it led to. It goes out before
  // new reads to keep the first file's order.
  if (!ready_.empty()) {
    outSamples = std::move(ready_.front());
    ready_.pop_front();
    return kWekNoError;
  }
  // A kept frame is known to be video, so the audio test applies only to a fresh read.
  cvn::MediaSamplePtr s0 = std::move(kept0_);
  FErrorPtr r = kWekNoError;
  if (!s0) {
    r = firstReader_->NextSample(s0);
    // At the end outSamples is not written, so the caller must pass an empty list to recognise it.
    if (r != kWekNoError || !s0) return r;
    if (!IsVideoSample(s0)) {
      outSamples = {s0};
      return r;
    }
  }
  cvn::MediaSamplePtr s1;
  r = NextSecondVideo(s1);
  if (r != kWekNoError) return r;
  if (!s1) {
    LLOG(ERROR) << " 5.7k lack one video frame?";
    return kWekNoError;
  }
  // Any difference is logged, but only a quarter of a frame or more is rematched. At 40 ms per
  // frame, 100 and 105 pair as they are, while 100 and 140 do not.
  if (notEqual(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
    LLOG(ERROR) << " couple media frame reader video frame src time mismatch (" << GetSrcTimeMs(s0)
                << "!= " << GetSrcTimeMs(s1) << ")";
    // Times a fraction of a frame apart are one slot: the pair as read.
    if (!SameSlot(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
      r = Rematch(s0, s1);
      if (r != kWekNoError) return r;
      // A file ended before the times met: the clip ends after what was held.
      if (!s0 || !s1) {
        LLOG(ERROR) << " couple media frame reader: a lens file ended without a partner frame";
        // Audio held on the way still goes out, one group per call, before the end is reported.
        if (ready_.empty()) return kWekNoError;
        outSamples = std::move(ready_.front());
        ready_.pop_front();
        return kWekNoError;
      }
      LLOG(INFO) << std::fixed << " couple media frame reader video frame src time rematch = " << GetSrcTimeMs(s0);
    }
  }
  // Queued behind audio that Rematch may have held, so the group returned here can be that audio
  // and the pair follows in a later call.
  ready_.push_back({s0, s1});
  outSamples = std::move(ready_.front());
  ready_.pop_front();
  return r;
}

FErrorPtr CoupleMediaFrameReader::Rematch(cvn::MediaSamplePtr& s0, cvn::MediaSamplePtr& s1) {
  const double quarter = firstReader_->FrameDurationMs() / 4;
  int left0 = 0, left1 = 0;
  // With 40 ms frames and times 0 and 80, the first file reads 40 and then 80, so two frames are
  // left out and 80 pairs with 80. With 0 and 20, the next frame at 40 is no nearer: 0 pairs with
  // 20 and 40 is kept.
  while (!SameSlot(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
    // Decided anew each round because the file behind can overtake: from 0 against 27, reading 40
    // puts the second file behind.
    const bool firstBehind = less(GetSrcTimeMs(s0), GetSrcTimeMs(s1));
    cvn::MediaSamplePtr& behind = firstBehind ? s0 : s1;
    const double other = GetSrcTimeMs(firstBehind ? s1 : s0);
    cvn::MediaSamplePtr next;
    // Both calls use up a kept frame before reading, so the slot filled below is empty by then.
    if (FErrorPtr r = firstBehind ? NextFirstVideo(next) : NextSecondVideo(next)) return r;
    if (!next) {
      // The file behind ended: its last frame pairs when it is the other's
      // within half a frame.
      if (std::fabs(GetSrcTimeMs(behind) - other) >= 2 * quarter) behind.reset();
      return kWekNoError;
    }
    // Nearer by more than a quarter of a frame: the frame behind has no
    // partner of its own and is left out. Otherwise it is the nearest.
    if (std::fabs(GetSrcTimeMs(next) - other) < std::fabs(GetSrcTimeMs(behind) - other) - quarter) {
      behind = std::move(next);
      ++(firstBehind ? left0 : left1);
      continue;
    }
    (firstBehind ? kept0_ : kept1_) = std::move(next);
    break;
  }
  if (left0 + left1 > 0) {
    LLOG(WARNING) << std::fixed << " frames without a partner left out before " << GetSrcTimeMs(s0) << ": " << left0
                  << " of the first lens file, " << left1 << " of the second";
  }
  return kWekNoError;
}

FErrorPtr CoupleMediaFrameReader::NextFirstVideo(cvn::MediaSamplePtr& s0) {
  if (kept0_) {
    s0 = std::move(kept0_);
    return kWekNoError;
  }
  while (true) {
    // The reader can report its end by success without writing the sample, so a leftover one would
    // be taken for a new frame.
    s0.reset();
    if (FErrorPtr r = firstReader_->NextSample(s0)) return r;
    if (!s0 || IsVideoSample(s0)) return kWekNoError;
    // Each audio sample becomes a group of its own. It stays queued even if a later read fails.
    ready_.push_back({s0});
  }
}

FErrorPtr CoupleMediaFrameReader::NextSecondVideo(cvn::MediaSamplePtr& s1) {
  if (kept1_) {
    s1 = std::move(kept1_);
    return kWekNoError;
  }
  s1.reset();
  return secondReader_->NextSample(s1);
}

void CoupleMediaFrameReader::DropReadAhead() {
  ready_.clear();
  kept0_.reset();
  kept1_.reset();
}

bool CoupleMediaFrameReader::SameSlot(double a, double b) const {
  return std::fabs(a - b) < firstReader_->FrameDurationMs() / 4;
}

void CoupleMediaFrameReader::SetConfigurationVideoDecodeSettingCallBack(
    VideoDecodeSettingCallBack callback) {
  firstReader_->SetConfigurationVideoDecodeSettingCallBack(callback);
  secondReader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void CoupleMediaFrameReader::SetDecodeCallback(DecodeCallback callback) {
  firstReader_->SetDecodeCallback(callback);
  secondReader_->SetDecodeCallback(callback);
}

void CoupleMediaFrameReader::StartAsync() {
  firstReader_->StartAsync();
  secondReader_->StartAsync();
}

}  // namespace wek
