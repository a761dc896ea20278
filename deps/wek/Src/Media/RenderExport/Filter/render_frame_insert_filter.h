// The output-side filter after the render stage: fills slowed-down runs with
// frames interpolated between their rendered units, crops frames rendered
// larger than the output by the export's edge insets, lets the per-clip
// transition and frame-limit callbacks take units over, and hands the rest
// to the next filter, one unit after the other on its queue. A frame that
// is smaller than the output is an error: it never reaches the encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Media/RenderExport/Algorithm/frame_insert.h"
#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/Filter/filter_post_process.h"
#include "Media/RenderExport/Filter/frame_mapper_manager.h"
#include "Media/RenderExport/Filter/watermark_fusion.h"
#include "Media/RenderExport/exporter_info2.h"
#include "Media/RenderExport/render_output_base.h"

namespace wek {

class RenderFrameInsertFilter : public ExportFilter<OutputUnit>, public FrameMapperManager, public FilterPostProcess {
 public:
  using DashBoardCallback =
      std::function<bool(double srcMs, double progressSrcMs, double mediaMs, std::vector<uint8_t>& board)>;

  RenderFrameInsertFilter(bool isPano, int width, int height, int maxPending);
  ~RenderFrameInsertFilter() override;

  void SetNextFiler(std::shared_ptr<ExportFilter<OutputUnit>> next);
  // Where rendered transition frames go on.
  const std::shared_ptr<ExportFilter<OutputUnit>>& GetNextFilter() const { return nextFilter_; }
  // Columns cut on the left and right, rows at the bottom and the top;
  // empty: larger frames go on uncropped.
  void SetEdgeInsets(std::shared_ptr<EdgeInsets_s2<int>> insets) { edgeInsets_ = std::move(insets); }
  // Set per clip by the export loop, between clips; may be empty.
  void SetDashBoardCallback(DashBoardCallback callback) { dashBoardCallback_ = std::move(callback); }
  // Before the first unit and after the frame mapper: the watermark is
  // prepared for the mapper's colour type.
  void SetWaterMarkInfo(const std::shared_ptr<WaterMarkInfo>& info);

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  // Waits for the queue; the first stored error.
  FErrorPtr FilterClipEnd(int clipIndex) override;
  // Ends the next filter; the first stored error.
  FErrorPtr End() override;
  void FilterCancel() override;

  FErrorPtr PrevCutsceneRender(const std::shared_ptr<OutputUnit>& unit, bool& rendered, bool& interrupt, bool& drop);
  FErrorPtr CutsceneRender(const std::shared_ptr<OutputUnit>& unit, bool& rendered, bool& interrupt, bool& drop);

  // An I420 matrix (one channel, rows = height * 3 / 2) into its planes and
  // back.
  static void SplitI420(const cv::Mat& i420, cv::Mat& y, cv::Mat& u, cv::Mat& v);
  static cv::Mat MergeI420(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v);

  static const char* const kDomain;  // "com.corvana.wek.RenderFrameInsertFilter"

 private:
  void UnitTask(const std::shared_ptr<OutputUnit>& unit);
  // Drains an open run with the last unit's repetitions, then ends the clip
  // behind.
  void ClipEndTask(int clipIndex);
  FErrorPtr NextFilterInternal(const std::shared_ptr<OutputUnit>& unit, bool overlay);
  FErrorPtr ClipOutputUnit(const std::shared_ptr<OutputUnit>& unit);
  // Dash-board, then watermark, of a unit with the overlay flag.
  FErrorPtr OverlayUnit(const std::shared_ptr<OutputUnit>& unit);

  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::shared_ptr<FrameInsert> renderFrameInsert_;  // the open run, if any
  const bool isPano_;
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<EdgeInsets_s2<int>> edgeInsets_;
  DashBoardCallback dashBoardCallback_;
  WatermarkFusion overlay_;
  const int32_t width_;
  const int32_t height_;
};

}  // namespace wek
