// The overlay step of the render frame insert filter.
#include "Media/RenderExport/Filter/render_frame_insert_filter.h"

#include "llog/llog.h"

namespace wek {

void RenderFrameInsertFilter::SetWaterMarkInfo(const std::shared_ptr<WaterMarkInfo>& info) {
  CHECK(frameMapper_ != nullptr) << " SetWaterMarkInfo before the frame mapper";
  overlay_.SetWaterMarkInfo(info, frameMapper_->GetCVMatColorType());
}

FErrorPtr RenderFrameInsertFilter::OverlayUnit(const std::shared_ptr<OutputUnit>& unit) {
  std::vector<uint8_t> board;
  const bool boardDrawn =
      dashBoardCallback_ && dashBoardCallback_(unit->GetSample()->GetMeta()->srcTimeMs, unit->GetProgressSrcTimeMs(),
                                               unit->GetMediaTimeMs(), board);
  if (!boardDrawn && !overlay_.HasWaterMark()) return kWekNoError;
  if (!frameMapper_) return NewFError(-1, "no frame mapper to draw the overlay with", kDomain);
  const int type = frameMapper_->GetCVMatColorType();
  if (type != 0 && type != 1) return kWekNoError;
  cv::Mat m = frameMapper_->MapAVFrame2CVMat(unit->GetSample()->GetFrame());
  if (m.empty()) return NewFError(-1, "the rendered frame cannot be mapped for its overlay", kDomain);
  if (boardDrawn) {
    if (type == 0) {
      WatermarkFusion::FusionDashBoardRGBA(m, board);
    } else {
      WatermarkFusion::FusionDashBoardYUV(m, board);
    }
  }
  if (overlay_.HasWaterMark()) {
    if (type == 0) {
      overlay_.FusionWatermarkRGBA(m);
    } else {
      overlay_.FusionWatermarkYUV(m);
    }
  }
  const std::shared_ptr<AVFrame> frame = frameMapper_->MapCVMat2AVFrame(m);
  if (!frame) return NewFError(-1, "the overlaid frame cannot be mapped back", kDomain);
  if (frame != unit->GetSample()->GetFrame()) unit->GetSample()->SetFrame(frame);
  return kWekNoError;
}

}  // namespace wek
