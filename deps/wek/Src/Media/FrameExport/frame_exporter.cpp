#include "Media/FrameExport/frame_exporter.h"

#include "Media/FrameExport/couple_frame_reader.h"
#include "Media/FrameExport/single_frame_reader.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "av_toolbox/ffmpeg_util.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace wek {

FrameExporter::FrameExporter(const std::vector<std::string>& urls, uint64_t userData) {
  if (urls.empty()) {
    LLOG(ERROR) << " urls empty ";
    return;
  }
  if (urls.size() == 2) {
    reader_ = std::make_shared<CoupleFrameReader>(urls, userData);
  } else {
    reader_ = std::make_shared<SingleFrameReader>(urls.front(), userData);
  }
}

FrameExporter::~FrameExporter() {
  LLOG(INFO) << " FrameExporter destruct " << static_cast<const void*>(this);
  reader_.reset();
}

void FrameExporter::SetFormatCacheDir(const std::string& folder) {
  CHECK(!prepared_) << " SetFormatCacheDir need set before prepare";
  if (reader_) reader_->SetFormatCacheDir(folder);
}

void FrameExporter::SetConfigurationVideoDecodeSettingCallBack(
    const VideoDecodeSettingCallBack& callback) {
  CHECK(!prepared_) << " SetConfigurationVideoDecodeSettingCallBack need set before prepare";
  if (reader_) reader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

FErrorPtr FrameExporter::Prepare() {
  CHECK(!prepared_) << " prepared twice ";
  cvn::PerformanceTrackingObj tracking("Prepare");
  if (reader_ == nullptr) {
    LLOG(ERROR) << " prepare without urls";
    return NewFError(kNoUrl, "no url", "wek::FrameExporter::Prepare");
  }
  cvn::InitFFmpeg();
  cvn::ErrorPtr error = reader_->Init();
  if (error == nullptr) prepared_ = true;
  return ToFError(error);
}

void FrameExporter::CheckPrepare(const char* call) const {
  CHECK(prepared_) << " not prepared when " << call;
}

void FrameExporter::CheckNotReleased(const char* call) const {
  CHECK(!released_) << " released when " << call;
}

FErrorPtr FrameExporter::Seek(double timeMs, bool accurate) {
  CheckPrepare("Seek");
  CheckNotReleased("Seek");
  // A time no timestamp holds would land anywhere in the file.
  if (!IsTimestampMs(timeMs)) {
    LLOG(ERROR) << " frame exporter seek to " << timeMs << " refused";
    return NewFError(kSeekTimeInvalid, "seek to a time no timestamp holds", "wek::FrameExporter::Seek");
  }
  return ToFError(reader_->Seek(timeMs, accurate));
}

FErrorPtr FrameExporter::NextVideoFrame(FrameExporterSamplePtr& outSample) {
  CheckPrepare("NextVideoFrame");
  CheckNotReleased("NextVideoFrame");
  return ToFError(reader_->NextVideoFrame(outSample));
}

FErrorPtr FrameExporter::NextVideoKeyFrame(FrameExporterSamplePtr& outSample) {
  CheckPrepare("NextVideoKeyFrame");
  CheckNotReleased("NextVideoKeyFrame");
  return ToFError(reader_->NextVideoKeyFrame(outSample));
}

bool FrameExporter::IsIntraRefreshVideo() { return reader_ != nullptr && reader_->IsIntraRefreshVideo(); }

void FrameExporter::Release() {
  reader_.reset();
  released_ = true;
}

}  // namespace wek
