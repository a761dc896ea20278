// The frame exporter's reader over the two lens files of a pair: each call
// reads one frame of each file, first file first.
#pragma once

#include <memory>
#include <vector>

#include "Media/FrameExport/frame_reader.h"
#include "Media/FrameExport/frame_reader_internal.h"

namespace wek {

class CoupleFrameReader : public FrameReader {
 public:
  // Needs exactly two urls; the second file's asset gets user data 0.
  CoupleFrameReader(const std::vector<std::string>& urls, uint64_t userData);
  ~CoupleFrameReader() override;

  cvn::ErrorPtr Init() override;
  cvn::ErrorPtr Seek(double timeMs, bool accurate) override;
  cvn::ErrorPtr NextVideoFrame(FrameExporterSamplePtr& outSample) override;
  cvn::ErrorPtr NextVideoKeyFrame(FrameExporterSamplePtr& outSample) override;
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) override;
  void SetFormatCacheDir(const std::string& folder) override;
  bool IsIntraRefreshVideo() override { return first_ && first_->IntraRefreshCycle() > 0; }

 private:
  std::shared_ptr<FrameReaderInternal> first_;
  std::shared_ptr<FrameReaderInternal> second_;
};

}  // namespace wek
