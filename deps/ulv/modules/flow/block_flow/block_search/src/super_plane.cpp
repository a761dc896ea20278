/*
 * Manages one image plane of one level in a buffer supplied from outside: a padded full-pel
 * sub-plane, followed at pel 2 by three half-pel ones of the same size. AttachBuffer comes first;
 * then the visible area is filled by a copy or by reducing a larger plane, its borders are padded,
 * and the half-pel planes are computed. Flags let each of these steps run once per attachment, and
 * later requests are ignored until a buffer is attached again. Free functions at the end copy, pad
 * and fill rectangles in pitched memory.
 */
#include "block_search/super_plane.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "block_search/half_pel_filters.h"
#include "block_search/reduce_filters.h"

namespace ulv::block_flow {

SuperPlane::SuperPlane(int32_t width, int32_t height, int32_t pel, int32_t horizontalPadding,
                       int32_t verticalPadding)
    : width_(width),
      height_(height),
      horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding),
      horizontalPaddingSubPel_(horizontalPadding * pel),
      verticalPaddingSubPel_(verticalPadding * pel),
      paddedWidth_(width + 2 * horizontalPadding),
      paddedHeight_(height + 2 * verticalPadding),
      pel_(pel) {
  if (pel != 1 && pel != 2) throw std::invalid_argument("pel has to be 1 or 2");
  // One entry for pel 1, four for pel 2, all null until a buffer is attached.
  subPlanes_.assign(static_cast<size_t>(pel * pel), nullptr);
}

void SuperPlane::AttachBuffer(uint8_t* base, int32_t pitch) {
  pitch_ = pitch;
  // With pitch 656 and padding 8 on all sides, the first visible sample is at 656 * 8 + 8 = 5256.
  visibleOffset_ = pitch * verticalPadding_ + horizontalPadding_;
  const std::ptrdiff_t subPlaneBytes = static_cast<std::ptrdiff_t>(pitch) * paddedHeight_;
  // A null base makes every sub-plane null instead of an offset from null.
  for (size_t i = 0; i < subPlanes_.size(); ++i)
    subPlanes_[i] = base ? base + static_cast<std::ptrdiff_t>(i) * subPlaneBytes : nullptr;
  // The new buffer's content is unknown, so all steps are due again.
  padded_ = refined_ = filled_ = false;
}

void SuperPlane::FillFromSource(const uint8_t* src, int32_t srcPitch) {
  // The flag does not look at the source: another frame is ignored until the next attachment.
  if (filled_) return;
  CopyPlaneRect(visible(), pitch_, src, srcPitch, width_, height_);
  filled_ = true;
}

void SuperPlane::PadBorders() {
  if (padded_) return;
  PadPlaneBorders(subPlanes_[0], pitch_, horizontalPadding_, verticalPadding_, width_, height_);
  padded_ = true;
}

void SuperPlane::BuildSubPelPlanes() {
  if (refined_) return;
  // At pel 1 there is nothing to compute, yet the step still counts as done.
  if (pel_ == 2) RebuildSubPelPlanes();
  refined_ = true;
}

void SuperPlane::RebuildSubPelPlanes() {
  uint8_t* full = subPlanes_[0];
  // The filters cover the padded size, so the borders get half-pel samples too and must be padded
  // beforehand.
  const int32_t w = paddedWidth_, h = paddedHeight_, p = pitch_;
  switch (subPelFilter_) {
    case kSubPelBilinear:
      HalfPelBilinearH(subPlanes_[1], full, p, p, w, h);
      HalfPelBilinearV(subPlanes_[2], full, p, p, w, h);
      HalfPelBilinearD(subPlanes_[3], full, p, p, w, h);
      break;
    case kSubPelCubic:
      HalfPelCubicH(subPlanes_[1], full, p, p, w, h);
      HalfPelCubicV(subPlanes_[2], full, p, p, w, h);
      // Sub-plane 3 is filtered from sub-plane 2, not from the full plane, so the vertical filter
      // has to run first.
      HalfPelCubicH(subPlanes_[3], subPlanes_[2], p, p, w, h);
      break;
    // Any other filter value gets the six-tap filter.
    default:
      HalfPelSixTapH(subPlanes_[1], full, p, p, w, h);
      HalfPelSixTapV(subPlanes_[2], full, p, p, w, h);
      HalfPelSixTapH(subPlanes_[3], subPlanes_[2], p, p, w, h);
      break;
  }
}

void SuperPlane::DownscaleInto(SuperPlane& target) const {
  if (target.filled_) return;
  // The kernel first writes rows of 2 * target.width_ samples, which run past the visible area. A
  // target 320 wide with padding 8 has its right border overwritten, so it may only be padded
  // afterwards.
  ReduceBy2Kernel1331(target.visible(), visible(), target.pitch_, pitch_, target.width_,
                      target.height_, 0, target.height_);
  target.filled_ = true;
}

void SuperPlane::WriteRows(std::FILE* file) const {
  // Writes the visible samples only, without padding or gaps between rows.
  for (int y = 0; y < height_; ++y)
    std::fwrite(visible() + static_cast<std::ptrdiff_t>(y) * pitch_, 1, width_, file);
}

void SuperPlane::ExportSubPlanes(std::vector<cv::Mat>& planes) const {
  planes.resize(subPlanes_.size());
  for (size_t i = 0; i < subPlanes_.size(); ++i) {
    // The matrices are a full pitch wide, so one copy per sub-plane suffices, and bytes right of
    // the padded area come along.
    planes[i] = cv::Mat::zeros(paddedHeight_, pitch_, CV_8UC1);
    std::memcpy(planes[i].data, subPlanes_[i], static_cast<size_t>(pitch_) * paddedHeight_);
  }
}

cv::Mat SuperPlane::ExportStacked() const {
  cv::Mat stacked(paddedHeight_ * static_cast<int>(subPlanes_.size()), pitch_, CV_8UC1);
  // AttachBuffer places the sub-planes back to back, so a single copy from the first one takes
  // them all.
  std::memcpy(stacked.data, subPlanes_[0], stacked.total());
  return stacked;
}

void PadPlaneBorders(uint8_t* subPlaneStart, int32_t pitch, int32_t horizontalPadding,
                     int32_t verticalPadding, int32_t width, int32_t height) {
  const int32_t paddedWidth = width + 2 * horizontalPadding;
  auto row = [&](int y) { return subPlaneStart + static_cast<std::ptrdiff_t>(y) * pitch; };
  // The sides go first, because the rows copied above and below must already have theirs.
  for (int y = verticalPadding; y < verticalPadding + height; ++y) {
    uint8_t* r = row(y);
    // Repeats the edge samples outwards: with padding 2, a row 5 6 7 becomes 5 5 5 6 7 7 7.
    std::memset(r, r[horizontalPadding], horizontalPadding);
    std::memset(r + horizontalPadding + width, r[horizontalPadding + width - 1],
                horizontalPadding);
  }
  // Whole padded rows above and below: the corners come with them.
  for (int y = 0; y < verticalPadding; ++y) {
    std::memcpy(row(y), row(verticalPadding), paddedWidth);
    std::memcpy(row(verticalPadding + height + y), row(verticalPadding + height - 1),
                paddedWidth);
  }
}

void CopyPlaneRect(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                   int32_t bytesPerRow, int32_t rows) {
  if (rows == 0 || bytesPerRow == 0) return;
  // One copy is enough for a single row or for rows without gaps on both sides. Otherwise the
  // bytes between rows must stay untouched, as they may belong to borders.
  if (rows == 1 || (dstPitch == bytesPerRow && srcPitch == bytesPerRow)) {
    std::memcpy(dst, src, static_cast<size_t>(bytesPerRow) * rows);
    return;
  }
  for (int y = 0; y < rows; ++y)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstPitch,
                src + static_cast<std::ptrdiff_t>(y) * srcPitch, bytesPerRow);
}

void FillRect8(uint8_t* start, uint8_t value, int32_t width, int32_t height, int32_t left,
               int32_t top, int32_t pitch) {
  for (int y = top; y < top + height; ++y)
    std::memset(start + static_cast<std::ptrdiff_t>(y) * pitch + left, value, width);
}

void FillRect16(uint16_t* start, uint16_t value, int32_t width, int32_t height, int32_t left,
                int32_t top, int32_t pitch) {
  // The pitch counts bytes while `left` and `width` count 16-bit samples, so rows are stepped
  // through a byte pointer.
  auto* bytes = reinterpret_cast<uint8_t*>(start);
  for (int y = top; y < top + height; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(bytes + static_cast<std::ptrdiff_t>(y) * pitch) + left;
    for (int x = 0; x < width; ++x) row[x] = value;
  }
}

}  // namespace ulv::block_flow
