#include "Media/RenderExport/Reader/couple_media_frame_reader.h"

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
  return secondReader_->Init(true, async, hwDecode);
}

void CoupleMediaFrameReader::Interrupt() {
  firstReader_->Interrupt();
  secondReader_->Interrupt();
}

FErrorPtr CoupleMediaFrameReader::SeekExact(double timeMs, bool accurate) {
  if (FErrorPtr error = firstReader_->SeekExact(timeMs, accurate)) return error;
  return secondReader_->SeekExact(timeMs, accurate);
}

FErrorPtr CoupleMediaFrameReader::Seek(double timeMs, bool accurate) {
  if (FErrorPtr error = firstReader_->Seek(timeMs, accurate)) return error;
  return secondReader_->Seek(timeMs, accurate);
}

FErrorPtr CoupleMediaFrameReader::NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) {
  cvn::MediaSamplePtr s0;
  FErrorPtr r = firstReader_->NextSample(s0);
  if (r != kWekNoError || !s0) return r;
  if (!IsVideoSample(s0)) {
    outSamples = {s0};
    return r;
  }
  cvn::MediaSamplePtr s1;
  r = secondReader_->NextSample(s1);
  if (r != kWekNoError) return r;
  if (!s1) {
    LLOG(ERROR) << " 5.7k lack one video frame?";
    return kWekNoError;
  }
  if (notEqual(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
    LLOG(ERROR) << " couple media frame reader video frame src time mismatch (" << GetSrcTimeMs(s0)
                << "!= " << GetSrcTimeMs(s1) << ")";
    if (rematchEnabled_ && less(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
      firstReader_->SeekExact(GetSrcTimeMs(s1), true);
      s0.reset();
      r = firstReader_->NextSample(s0);
    } else if (rematchEnabled_ && greate(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
      secondReader_->SeekExact(GetSrcTimeMs(s0), true);
      s1.reset();
      r = secondReader_->NextSample(s1);
    }
    if (r != kWekNoError) return r;
    // The re-read reached the end of its file: the clip ends.
    if (!s0 || !s1) return kWekNoError;
    if (equal(GetSrcTimeMs(s0), GetSrcTimeMs(s1))) {
      LLOG(INFO) << std::fixed << " couple media frame reader video frame src time rematch = "
                 << GetSrcTimeMs(s0);
    } else {
      LLOG(ERROR) << " couple media frame reader video frame src time mismatch";
      rematchEnabled_ = false;
    }
  }
  outSamples = {s0, s1};
  return r;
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
