// Single decoded video frames out of one file, or out of the two lens files
// of a pair, at chosen times: open, seek, next frame or key frame, release.
// Used from one thread; it has no threads of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Media/FrameExport/frame_exporter_sample.h"
#include "Media/FrameExport/frame_reader.h"
#include "Media/FrameExport/video_decode_setting_callback.h"
#include "Media/RenderExport/ferror.h"

namespace wek {

class FrameExporter {
 public:
  // Two urls read as a lens pair; any other count reads the first url. An
  // empty list (or url) gives an exporter whose Prepare fails.
  FrameExporter(const std::vector<std::string>& urls, uint64_t userData);
  ~FrameExporter();
  FrameExporter(const FrameExporter&) = delete;
  FrameExporter& operator=(const FrameExporter&) = delete;

  // Both setters before Prepare.
  void SetFormatCacheDir(const std::string& folder);
  void SetConfigurationVideoDecodeSettingCallBack(const VideoDecodeSettingCallBack& callback);

  FErrorPtr Prepare();
  FErrorPtr Seek(double timeMs, bool accurate);
  FErrorPtr NextVideoFrame(FrameExporterSamplePtr& outSample);
  FErrorPtr NextVideoKeyFrame(FrameExporterSamplePtr& outSample);
  bool IsIntraRefreshVideo();
  void Release();

 private:
  void CheckPrepare(const char* call) const;
  void CheckNotReleased(const char* call) const;

  bool prepared_ = false;
  bool released_ = false;
  std::shared_ptr<FrameReader> reader_;
};

}  // namespace wek
