/*
 * Groups the luma plane and the two chroma planes of one level and passes each operation on to
 * those chosen by a bit mask. Bit i stands for plane i in Y, U, V order. A bit for a plane that
 * was not created is silently ignored, so callers may pass a full mask.
 */
#include "block_search/level_frame.h"

namespace ulv::block_flow {

LevelFrame::LevelFrame(int32_t width, int32_t height, int32_t pel, int32_t horizontalPadding,
                       int32_t verticalPadding, int32_t planeMask, int32_t xRatio,
                       int32_t yRatio)
    : planeMask_(planeMask), xRatio_(xRatio), yRatio_(yRatio) {
  if (planeMask & kPlaneY)
    planes_[0] =
        std::make_unique<SuperPlane>(width, height, pel, horizontalPadding, verticalPadding);
  // Chroma sizes and paddings are the luma ones divided by the ratios, remainders dropped: a width
  // of 51 at ratio 2 gives 25.
  for (int i = 1; i < 3; ++i)
    if (planeMask & (1 << i))
      planes_[i] = std::make_unique<SuperPlane>(width / xRatio, height / yRatio, pel,
                                                horizontalPadding / xRatio,
                                                verticalPadding / yRatio);
}

template <typename Action>
void LevelFrame::forEach(int32_t mask, Action action) const {
  // Planes are visited in rising index order, which also fixes the Y, U, V order of writeTo.
  for (int i = 0; i < 3; ++i)
    if ((mask & planeMask_ & (1 << i)) && planes_[i]) action(i, *planes_[i]);
}

void LevelFrame::attach(int32_t mask, uint8_t* y, int32_t yPitch, uint8_t* u, int32_t uPitch,
                        uint8_t* v, int32_t vPitch) {
  uint8_t* const bases[3] = {y, u, v};
  const int32_t pitches[3] = {yPitch, uPitch, vPitch};
  forEach(mask, [&](int i, SuperPlane& p) { p.AttachBuffer(bases[i], pitches[i]); });
}

void LevelFrame::copySource(const uint8_t* src, int32_t srcPitch, int32_t mask) {
  // Every selected plane is filled from the same src, so planes with different content need one
  // call each.
  forEach(mask, [&](int, SuperPlane& p) { p.FillFromSource(src, srcPitch); });
}

// The unnamed middle argument, the reduction filter handed down by FrameLevels, has no effect
// here.
void LevelFrame::setFilters(int32_t mask, int32_t, int32_t subPelFilter) {
  forEach(mask, [&](int, SuperPlane& p) { p.SetSubPelFilter(subPelFilter); });
}

void LevelFrame::refine(int32_t mask) {
  forEach(mask, [](int, SuperPlane& p) { p.BuildSubPelPlanes(); });
}

void LevelFrame::pad(int32_t mask) {
  forEach(mask, [](int, SuperPlane& p) { p.PadBorders(); });
}

void LevelFrame::reduceTo(LevelFrame& destination, int32_t mask) const {
  forEach(mask, [&](int i, SuperPlane& p) {
    // A plane that the destination does not have is skipped.
    if (SuperPlane* target = destination.plane(i)) p.DownscaleInto(*target);
  });
}

void LevelFrame::resetState() {
  // Re-attaching at the same place clears the marks and changes nothing else.
  forEach(kPlanesYUV, [](int, SuperPlane& p) { p.AttachBuffer(p.subPlane(0), p.pitch()); });
}

void LevelFrame::writeTo(std::FILE* file) const {
  forEach(kPlanesYUV, [&](int, SuperPlane& p) { p.WriteRows(file); });
}

void LevelFrame::exportPlanes(std::vector<cv::Mat>& planes, int32_t mask) const {
  forEach(mask, [&](int, SuperPlane& p) { p.ExportSubPlanes(planes); });
}

}  // namespace ulv::block_flow
