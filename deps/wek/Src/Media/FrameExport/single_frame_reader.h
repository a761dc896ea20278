// The frame exporter's reader over one file.
#pragma once

#include <memory>

#include "Media/FrameExport/frame_reader.h"
#include "Media/FrameExport/frame_reader_internal.h"

namespace wek {

// A reader for a single file that keeps no read state of its own: calls go to the engine, and
// frames are wrapped on the way back. The decoder callback and the cache folder must be set before
// Init, because the engine reads them there.
class SingleFrameReader : public FrameReader {
 public:
  SingleFrameReader(const std::string& url, uint64_t userData);
  ~SingleFrameReader() override;

  cvn::ErrorPtr Init() override { return engine_->Init(); }
  cvn::ErrorPtr Seek(double timeMs, bool accurate) override {
    return engine_->Seek(timeMs, accurate);
  }
  cvn::ErrorPtr NextVideoFrame(FrameExporterSamplePtr& outSample) override;
  cvn::ErrorPtr NextVideoKeyFrame(FrameExporterSamplePtr& outSample) override;
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) override {
    engine_->SetConfigurationVideoDecodeSettingCallBack(std::move(callback));
  }
  void SetFormatCacheDir(const std::string& folder) override { engine_->SetFormatCacheDir(folder); }
  // False until Init has found the video track, because the engine reports a cycle of 0 before
  // that.
  bool IsIntraRefreshVideo() override { return engine_ && engine_->IntraRefreshCycle() > 0; }

 private:
  std::shared_ptr<FrameReaderInternal> engine_;
};

}  // namespace wek
