/*
 * Decodes one file's video in software and hands out the times of the pictures that came out
 * undamaged. Prepare opens a fresh exporter and reads the duration; Seek and NextVideoFrame work
 * on that exporter, and give false or no time while there is none. NextVideoFrame steps over
 * refused packets and damaged pictures within a bounded number of attempts, and its count of
 * refusals carries on across calls and a new Prepare.
 */
#include "file_repair/frame_exporter_extractor.h"

#include <cstring>

#include "Media/FrameExport/frame_exporter.h"
#include "av_toolbox/media_error.h"
#include "editor2/MediaAsset.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace repair {

namespace {
// Attempts for one frame before giving up: enough to pass a long group of
// pictures, bounded so a file of garbage cannot hold the check.
constexpr int kMaxAttemptsPerFrame = 600;

void SoftwareStrictDecoding(cvn::OutputSettings& settings) {
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kCopyVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kDecodeThreads] = 0;
  settings[cvn::OutputSettingKey::kStrictDecoding] = true;
}

// A packet the decoder refused, as opposed to the end of the file or a read
// that failed.
bool IsPacketDecodeFailure(const wek::FError& error) {
  return error.domain == cvn::kAVDecoderDomain && error.code != AVERROR_EOF;
}

// A sample without frames is not clean, and one missing or flagged frame spoils the whole sample.
bool IsClean(const wek::FrameExporterSample& sample) {
  for (const std::shared_ptr<AVFrame>& frame : sample.frames) {
    if (!frame || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) return false;
  }
  return !sample.frames.empty();
}
}  // namespace

FrameExporterExtractor::FrameExporterExtractor(std::string utf8_path) : path_(std::move(utf8_path)) {}

FrameExporterExtractor::~FrameExporterExtractor() { Release(); }

bool FrameExporterExtractor::Prepare() {
  Release();
  exporter_ = std::make_unique<wek::FrameExporter>(std::vector<std::string>{path_}, 0);
  exporter_->SetConfigurationVideoDecodeSettingCallBack(SoftwareStrictDecoding);
  if (exporter_->Prepare() != wek::kWekNoError) {
    exporter_.reset();
    return false;
  }
  cvn::MediaAsset asset(path_, 0);
  // A file whose asset does not load still prepares, with a duration of 0.
  duration_ms_ = asset.Load() == nullptr ? asset.GetDuration() : 0.0;
  return true;
}

bool FrameExporterExtractor::Seek(double time_ms, bool) {
  return exporter_ && exporter_->Seek(time_ms, false) == wek::kWekNoError;
}

std::optional<double> FrameExporterExtractor::NextVideoFrame() {
  if (!exporter_) return std::nullopt;
  for (int attempt = 0; attempt < kMaxAttemptsPerFrame; ++attempt) {
    wek::FrameExporterSamplePtr sample;
    const wek::FErrorPtr error = exporter_->NextVideoFrame(sample);
    if (error == wek::kWekNoError) {
      if (sample && IsClean(*sample)) return sample->meta->srcTimeMs;
      // A damaged picture uses up an attempt as a refused packet does, but is not added to
      // decode_failures_.
      continue;
    }
    // The end of the file or a failed read ends the search at once; only a refused packet is worth
    // another attempt.
    if (!IsPacketDecodeFailure(*error)) return std::nullopt;
    ++decode_failures_;
    LLOG(WARNING) << "packet failed to decode (" << decode_failures_ << " so far): " << error->desc
                  << " path: " << path_;
  }
  return std::nullopt;
}

void FrameExporterExtractor::Release() {
  if (exporter_) exporter_->Release();
  exporter_.reset();
}

}  // namespace repair
