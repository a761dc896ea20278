/*
 * Gives the export one front over the pair, single-file and still-image readers, and enforces the
 * order of calls. The constructor picks the implementation, Prepare unlocks the guarded calls, and
 * Release ends them. Seeks are checked for a usable time here, then forwarded like the rest.
 * Interrupt and Noop skip the guard and do nothing once the reader is released.
 */
#include "Media/RenderExport/Reader/media_frame_reader.h"

#include <iomanip>

#include "Media/RenderExport/Reader/couple_media_frame_reader.h"
#include "Media/RenderExport/Reader/single_image_frame_reader.h"
#include "Media/RenderExport/Reader/single_media_frame_reader.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

namespace {

constexpr int kSeekTimeInvalid = -20010;

// A seek to a time no timestamp holds would land anywhere.
FErrorPtr SeekTimeError(double timeMs) {
  LLOG(ERROR) << std::fixed << " media frame reader seek to " << timeMs << " refused";
  return NewFError(kSeekTimeInvalid, "seek to a time no timestamp holds", "com.corvana.wek.MediaFrameReader");
}

}  // namespace

MediaFrameReader::MediaFrameReader(const std::vector<std::string>& urls, uint64_t userData) {
  CHECK(!urls.empty()) << " urls empty ";
  // Exactly two urls make a pair. With three, only the first is read.
  if (urls.size() == 2) {
    reader_ = std::make_shared<CoupleMediaFrameReader>(urls, userData);
  } else {
    reader_ = std::make_shared<SingleMediaFrameReader>(urls.front(), userData);
  }
}

MediaFrameReader::MediaFrameReader(AVRational frameRate, double durationMs, uint64_t /*userData*/)
    : reader_(std::make_shared<SingleImageFrameReader>(frameRate, durationMs)) {}

void MediaFrameReader::SetConfigurationVideoDecodeSettingCallBack(
    VideoDecodeSettingCallBack callback) {
  // The file readers call it while opening their decoders, so a later one would miss the settings
  // it is meant to change.
  CHECK(!prepared_) << " SetConfigurationVideoDecodeSettingCallBack need set before prepare";
  reader_->SetConfigurationVideoDecodeSettingCallBack(std::move(callback));
}

void MediaFrameReader::SetDecodeCallback(DecodeCallback callback) {
  reader_->SetDecodeCallback(std::move(callback));
}

FErrorPtr MediaFrameReader::Prepare(bool disableAudio, bool async, bool hwDecode) {
  CHECK(!prepared_) << " prepared twice ";
  FErrorPtr result = reader_->Prepare(disableAudio, async, hwDecode);
  // Set on success only, so guarded calls keep failing their check after an error. An asynchronous
  // file reader succeeds here before its file is opened; an open error then arrives through
  // NextSample.
  if (result == kWekNoError) prepared_ = true;
  return result;
}

void MediaFrameReader::CheckPrepare(const char* call) const {
  // prepared_ stays true after Release, so the two checks tell a call made too early from one made
  // too late.
  CHECK(prepared_) << " not prepared when " << call;
  CHECK(reader_ != nullptr) << " released when " << call;
}

FErrorPtr MediaFrameReader::Seek(double timeMs, bool accurate) {
  CheckPrepare("Seek");
  // Refused before the implementation sees it, so the current position and any read-ahead are
  // kept. For files, Seek also rounds down to a whole frame, while SeekExact takes the time as
  // given.
  if (!IsTimestampMs(timeMs)) return SeekTimeError(timeMs);
  return reader_->Seek(timeMs, accurate);
}

FErrorPtr MediaFrameReader::SeekExact(double timeMs, bool accurate) {
  CheckPrepare("Seek");
  if (!IsTimestampMs(timeMs)) return SeekTimeError(timeMs);
  return reader_->SeekExact(timeMs, accurate);
}

void MediaFrameReader::StartAsync() {
  CheckPrepare("StartAsync");
  reader_->StartAsync();
}

std::shared_ptr<cvn::MediaAssetTrack> MediaFrameReader::GetVideoTrack() {
  CheckPrepare("GetVideoTrack");
  return reader_->GetVideoTrack();
}

std::shared_ptr<cvn::MediaAssetTrack> MediaFrameReader::GetAudioTrack() {
  CheckPrepare("GetAudioTrack");
  return reader_->GetAudioTrack();
}

FErrorPtr MediaFrameReader::NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) {
  CheckPrepare("NextSample");
  FErrorPtr result = reader_->NextSample(outSamples);
  // Just a log line: the caller still has to test for the empty list itself.
  if (result == kWekNoError && outSamples.empty()) LLOG(INFO) << " media frame reader decode eof";
  return result;
}

void MediaFrameReader::Interrupt() {
  if (reader_) reader_->Interrupt();
}

void MediaFrameReader::Noop() {
  if (reader_) reader_->Noop();
}

void MediaFrameReader::Release() { reader_.reset(); }

}  // namespace wek
