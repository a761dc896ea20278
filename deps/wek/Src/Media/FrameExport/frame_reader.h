// The frame exporter's reader: one file, or the two lens files of a pair.
#pragma once

#include <string>

#include "Media/FrameExport/frame_exporter_sample.h"
#include "Media/FrameExport/video_decode_setting_callback.h"
#include "av_toolbox/media_error.h"

namespace wek {

class FrameReader {
 public:
  virtual ~FrameReader() = default;
  virtual cvn::ErrorPtr Init() = 0;
  virtual cvn::ErrorPtr Seek(double timeMs, bool accurate) = 0;
  virtual cvn::ErrorPtr NextVideoFrame(FrameExporterSamplePtr& outSample) = 0;
  virtual cvn::ErrorPtr NextVideoKeyFrame(FrameExporterSamplePtr& outSample) = 0;
  virtual void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) = 0;
  virtual void SetFormatCacheDir(const std::string& folder) = 0;
  virtual bool IsIntraRefreshVideo() = 0;
};

}  // namespace wek
