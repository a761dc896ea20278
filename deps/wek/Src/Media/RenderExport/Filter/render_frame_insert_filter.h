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
#include "Media/RenderExport/Filter/water_mark_info.h"
#include "Media/RenderExport/exporter_info2.h"
#include "Media/RenderExport/render_output_base.h"

namespace wek {

class RenderFrameInsertFilter : public ExportFilter<OutputUnit>, public FrameMapperManager, public FilterPostProcess {
 public:
  using DashBoardCallback =
      std::function<bool(double srcMs, double progressSrcMs, double mediaMs, std::vector<uint8_t>& board)>;
  // The watermark prepared for I420 frames: its planes, its alpha and the
  // alpha at the chroma planes' size.
  struct YUVChannels {
    std::shared_ptr<cv::Mat> y, u, v, alpha, alphaHalf;
  };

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
  // resized, converted and split once for the mapper's colour type (0 RGBA,
  // else I420, whose rectangle is made even in the caller's record).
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

  // The overlays, on the worker: each maps the unit's frame to a matrix,
  // draws into it and sets the frame mapped back on the unit's sample. An
  // error when the frame cannot be mapped either way.
  FErrorPtr FusionDashBoardRGBA(const std::shared_ptr<OutputUnit>& unit, const std::vector<uint8_t>& board);
  FErrorPtr FusionDashBoardYUV(const std::shared_ptr<OutputUnit>& unit, const std::vector<uint8_t>& board);
  FErrorPtr FusionWatermarkRGBA(const std::shared_ptr<OutputUnit>& unit);
  FErrorPtr FusionWatermarkYUV(const std::shared_ptr<OutputUnit>& unit);
  // Pixel by pixel: colour := (1 - a / 255) * colour + board colour, truncated.
  static void MixRGBAData(cv::Mat& rgba, const std::vector<uint8_t>& board);
  // Inside rect: p := N(p * (255 - a) / 255) + N(w * a / 255), saturated.
  static void BlendPlane(cv::Mat& plane, const cv::Mat& watermark, const cv::Mat& alpha, const cv::Rect& rect);

  const std::vector<cv::Mat>& GetRgbaWaterMarkChannels() const { return rgbaWaterMarkChannels_; }
  const std::shared_ptr<YUVChannels>& GetYuvWaterMarkChannels() const { return yuvWaterMarkChannels_; }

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
  FErrorPtr MapUnit(const OutputUnit& unit, cv::Mat& mat) const;
  FErrorPtr SetUnitFrame(const OutputUnit& unit, const cv::Mat& mat) const;
  // The watermark's rectangle inside a frame of cols x rows; logs when it
  // is not.
  bool WaterMarkFits(int cols, int rows) const;

  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::shared_ptr<FrameInsert> renderFrameInsert_;  // the open run, if any
  const bool isPano_;
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<WaterMarkInfo> waterMarkInfo_;
  std::shared_ptr<EdgeInsets_s2<int>> edgeInsets_;
  std::shared_ptr<YUVChannels> yuvWaterMarkChannels_;
  DashBoardCallback dashBoardCallback_;
  std::vector<cv::Mat> rgbaWaterMarkChannels_;
  const int32_t width_;
  const int32_t height_;
};

}  // namespace wek
