/*
 * Opens a file, decodes its first audio track and hands out the frames between two source times,
 * stamped in milliseconds. Init has to succeed before Seek or NextSample, which use the track,
 * reader and output it creates. Seek finds its target by pulling frames through NextSample and
 * parks the match for the next call.
 */
#include "Media/RenderExport/Audio/audio_reader.h"

#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wek {

namespace {
// Going through nanoseconds keeps the fraction of a millisecond: pts 1024 at 1/48000 becomes
// 21333333 ns, or 21.333333 ms.
constexpr AVRational kNanoseconds{1, 1000000000};
}  // namespace

AudioReader::AudioReader(std::string url, double srcStartMs, double srcEndMs)
    : url_(std::move(url)), srcStartMs_(srcStartMs), srcEndMs_(srcEndMs) {}

AudioReader::~AudioReader() {
  pendingSample_.reset();
  output_.reset();
  audioTrack_.reset();
  reader_.reset();
  asset_.reset();
  url_.clear();
}

AVRational AudioReader::GetTimeBase() const {
  return audioTrack_ ? audioTrack_->timeBase : AVRational{0, 1};
}

FErrorPtr AudioReader::Init() {
  asset_ = std::make_shared<cvn::MediaAsset>(url_, 0);
  if (cvn::ErrorPtr error = asset_->Load()) {
    LLOG(ERROR) << "asset load failed ~~~~";
    return ToFError(error);
  }
  const std::vector<cvn::MediaAssetTrackPtr> tracks = asset_->GetTracksByMediaType(AVMEDIA_TYPE_AUDIO);
  if (tracks.empty()) {
    LLOG(INFO) << "asset can not find audio track ~~~~";
    return NewFError(0, "no audio tracks", "AudioReader");
  }
  audioTrack_ = tracks.front();
  reader_ = std::make_shared<cvn::MediaAssetReader>(asset_);
  output_ = std::make_shared<cvn::MediaAssetReaderFrameOutput>(audioTrack_, cvn::OutputSettings{});
  reader_->AddOutput(output_);
  if (cvn::ErrorPtr error = reader_->StartReading()) {
    LLOG(ERROR) << "start reader audio failed ~~~~";
    return ToFError(error);
  }
  return Seek(srcStartMs_, true);
}

FErrorPtr AudioReader::Seek(double srcMs, bool accurate) {
  const int64_t pts = MsToPts(srcMs, audioTrack_->timeBase);
  if (cvn::ErrorPtr error = reader_->Seek(audioTrack_->streamIndex, pts, 1)) {
    LLOG(ERROR) << "seek audio failed ~~~~";
    return ToFError(error);
  }
  if (!accurate) return kWekNoError;
  // NextSample also applies the source end, so a target beyond it ends the search as the end of
  // the file does: no error and nothing parked.
  while (true) {
    cvn::MediaSamplePtr sample;
    if (FErrorPtr error = NextSample(sample)) return error;
    if (!sample) {
      LLOG(ERROR) << std::fixed << " seek acurrate eof srcMs " << srcMs;
      return kWekNoError;
    }
    // For a target of 1000 ms, a frame at 981.33 is discarded and the next, at 1002.67, is kept.
    if (greateEqual(GetSrcTimeMs(sample), srcMs)) {
      pendingSample_ = std::move(sample);
      return kWekNoError;
    }
  }
}

FErrorPtr AudioReader::NextSample(cvn::MediaSamplePtr& out) {
  if (pendingSample_) {
    out = std::move(pendingSample_);
    pendingSample_.reset();
    return kWekNoError;
  }
  out.reset();
  if (cvn::ErrorPtr error = output_->NextSample(out)) {
    LLOG(ERROR) << "next audio sample fail";
    out.reset();
    return ToFError(error);
  }
  if (!out) return kWekNoError;
  const double ms =
      static_cast<double>(av_rescale_q(GetFramePts(out), audioTrack_->timeBase, kNanoseconds)) / 1000000;
  // Only the frame's start is compared. With an end of 2000 ms, a frame from 1984 to 2005.33 is
  // delivered whole and the next one ends the clip.
  if (greate(srcEndMs_, 0) && greate(ms, srcEndMs_)) {
    out.reset();
    return kWekNoError;
  }
  SetMediaTimeMs(out, ms);
  SetSrcTimeMs(out, ms);
  SetProgressSrcTimeMs(out, ms);
  return kWekNoError;
}

}  // namespace wek
