/*
 * Builds super frames: one tall matrix per plane, holding the padded full-size frame, its half-pel
 * planes when pel is 2, and the smaller levels. The constructor works out how many levels fit and
 * how large the matrices must be. GetFrame allocates them, attaches the level views and fills them
 * by copying, reducing, padding and refining. The views are shared by all calls on one object, so
 * calls must not overlap.
 */
#include "block_search/super.h"

#include <stdexcept>

#include "llog/llog.h"

namespace ulv::block_flow {

Super::Super(int32_t width, int32_t height, bool chroma, int32_t horizontalPadding,
             int32_t verticalPadding, int32_t levels, int32_t pel, int32_t subPelFilter,
             int32_t reductionFilter)
    : horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding),
      pel_(pel),
      subPelFilter_(subPelFilter),
      reductionFilter_(reductionFilter),
      width_(width),
      height_(height),
      yRatio_(chroma ? 2 : 1),
      xRatio_(chroma ? 2 : 1),
      chroma_(chroma),
      planeMask_(chroma ? kPlanesYUV : kPlaneY) {
  if (pel != 1 && pel != 2) throw std::invalid_argument("pel has to be 1 or 2");
  const int32_t r = yRatio_;
  int32_t allowed = 0;
  // A level counts only if it measures at least 2 samples each way, or 4 with chroma.
  for (int32_t w = width, h = height; w >= 2 * r && h >= 2 * r; ++allowed) {
    w = ReducedLevelSize(w, r, horizontalPadding);
    h = ReducedLevelSize(h, r, verticalPadding);
  }
  if (allowed == 0) throw std::invalid_argument("frame too small for a super frame");
  // Zero, a negative number or more levels than fit all select the largest possible count.
  levelCount_ = levels <= 0 || levels > allowed ? allowed : levels;

  const int32_t chromaPadding = 2 * (verticalPadding / r);
  superWidth_ = width + 2 * horizontalPadding;
  chromaSuperWidth_ = width / r + 2 * (horizontalPadding / r);
  // Level 0 takes pel * pel padded planes: 360 rows with padding 8 and pel 2 need 4 * 376 = 1504
  // rows. Each further level adds one padded plane.
  superHeight_ = pel * pel * (height + 2 * verticalPadding);
  chromaSuperHeight_ = pel * pel * (height / r + chromaPadding);
  for (int32_t i = 1, h = height; i < levelCount_; ++i) {
    h = ReducedLevelSize(h, r, verticalPadding);
    superHeight_ += h + 2 * verticalPadding;
    chromaSuperHeight_ += h / r + chromaPadding;
  }
  if (r == 2 && superHeight_ % 2 == 1) ++superHeight_;

  // Views for all three planes are created even without chroma; planeMask_ limits the work done on
  // them.
  levels_ = std::make_unique<FrameLevels>(levelCount_, width, height, pel, horizontalPadding,
                                          verticalPadding, kPlanesYUV, r, r);
  levels_->setFilters(planeMask_, reductionFilter_, subPelFilter_);
}

void Super::GetFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) {
  // A refused frame leaves `out` as it was.
  if (!frame.data || frame.total() == 0 || frame.dims == 0 || frame.channels() > 1) {
    LLOG(ERROR) << "input image is empty or input channel is not equal to 1!";
    return;
  }
  // With chroma, the three planes arrive in one matrix of 3/2 the height: 540 rows stand for 360
  // luma rows.
  const bool sized = chroma_ ? frame.cols == width_ && 2 * frame.rows / 3 == height_
                             : frame.cols == width_ && frame.rows == height_;
  if (!sized) {
    LLOG(ERROR) << "input image size error!";
    return;
  }
  out.resize(chroma_ ? 3 : 1);
  out[0] = cv::Mat::zeros(superHeight_, superWidth_, CV_8UC1);
  if (chroma_) {
    out[1] = cv::Mat::zeros(chromaSuperHeight_, chromaSuperWidth_, CV_8UC1);
    out[2] = cv::Mat::zeros(chromaSuperHeight_, chromaSuperWidth_, CV_8UC1);
  }

  const int32_t pitch = static_cast<int32_t>(frame.step1());
  const uint8_t* y = frame.data;
  const uint8_t* u = chroma_ ? y + static_cast<std::ptrdiff_t>(height_) * pitch : nullptr;
  // A chroma plane takes a quarter of the luma bytes. At 640x360 with pitch 640, U starts at byte
  // 230400 and V 57600 bytes later.
  const uint8_t* v = chroma_ ? u + static_cast<std::ptrdiff_t>(height_) * pitch / 4 : nullptr;

  levels_->attach(kPlanesYUV, out[0].data, superWidth_, chroma_ ? out[1].data : nullptr,
                  chromaSuperWidth_, chroma_ ? out[2].data : nullptr, chromaSuperWidth_);
  levels_->copySource(y, pitch, kPlaneY);
  if (chroma_) {
    levels_->copySource(u, pitch / 2, kPlaneU);
    levels_->copySource(v, pitch / 2, kPlaneV);
  }
  // The order matters: reduction needs the copied source and writes into the target's right
  // border, so padding follows it, and the half-pel filters read the padded planes.
  levels_->reduce(planeMask_);
  levels_->pad(planeMask_);
  levels_->refine(planeMask_);
}

}  // namespace ulv::block_flow
