// The first output-side filter: denoises every rendered frame of a clip with
// the block denoiser (per-frame radius and strength from the clip's noise
// curve) or the sequence denoiser, as the clip's data ask, and pairs each
// denoised frame with the oldest unit still held, in arrival order. A clip
// too short for the denoiser leaves undenoised; every unit leaves once.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/Filter/block_denoise_data.h"
#include "Media/RenderExport/Filter/frame_mapper_manager.h"
#include "Media/RenderExport/render_output_base.h"

struct AVFrame;

namespace wek {

class AlgoBlockDenoise;
class AlgoSequenceDenoise;

// The denoisers' image format for a frame mapper's colour type: 0 (RGBA) -> 3, 1 (I420) -> 6.
int GetPixelFormat(int colorType);

class BlockDenoiseFilter : public ExportFilter<OutputUnit>, public FrameMapperManager {
 public:
  struct UnitInfo {
    bool overlay = false;
    int32_t frameInsertCnt = -1;
    std::shared_ptr<AVFrame> frameToWR;  // the undenoised frame, for the first units of a stream
    std::shared_ptr<InsertInfo> insertInfo;
    std::shared_ptr<cvn::MediaSampleMeta> meta;
  };

  BlockDenoiseFilter(int width, int height, int queueSize);
  ~BlockDenoiseFilter() override;

  void SetNextFilter(std::shared_ptr<ExportFilter<OutputUnit>> next);
  void SetForceCpu(std::shared_ptr<bool> forceCpu);
  // Between clips, block first; an empty record drops that denoiser.
  FErrorPtr SetClipBlockDenoiseData(int clipIndex, std::shared_ptr<ClipBlockDenoiseData> data);
  FErrorPtr SetClipSequenceDenoiseData(int clipIndex, std::shared_ptr<ClipSequenceDenoiseData> data);

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  // Wait for the queue; the first stored error.
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

  static const char* const kDomain;  // "renderExport2"

 private:
  void UnitTask(const std::shared_ptr<OutputUnit>& unit);
  FErrorPtr DenoiseUnit(const std::shared_ptr<OutputUnit>& unit);
  // The block denoiser's radius and strength for a frame at `meta`'s source time;
  // a frame outside the firmware's time table gives code -1 and writes neither.
  FErrorPtr ChooseBlockValues(const cvn::MediaSampleMeta& meta, int& radius, int& strength);
  FErrorPtr SendResults(const std::vector<cv::Mat>& images);
  FErrorPtr SendUnit(const std::shared_ptr<AVFrame>& frame, const UnitInfo& info);
  // Flushes the stream: the denoiser's last frames, or the undenoised frames
  // of a stream too short for it; then reopens (reset) or drops the denoiser.
  FErrorPtr SendEof(bool reset);

  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::shared_ptr<AlgoBlockDenoise> algoBlockDenoise_;
  std::shared_ptr<AlgoSequenceDenoise> algoSequenceDenoise_;
  std::list<std::shared_ptr<UnitInfo>> insertInfoList_;
  std::shared_ptr<ClipBlockDenoiseData> clipBlockDenoiseData_;
  std::shared_ptr<ClipSequenceDenoiseData> clipSequenceDenoiseData_;
  std::vector<double> curveTimes_;
  uint64_t curveCursor_ = 0;
  std::shared_ptr<bool> forceCpu_;
  std::vector<double> levelKeys_;
  int32_t width_;
  int32_t height_;
  int32_t denoiseCount_ = 0;
};

}  // namespace wek
