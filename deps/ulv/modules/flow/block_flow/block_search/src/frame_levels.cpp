/*
 * Keeps one frame as a chain of shrinking levels, stacked from top to bottom in one caller's
 * buffer per colour plane. attach has to come first, as it hands each level its place in those
 * buffers. Source samples, filters and sub-sample refinement then go to level 0 only, while reduce
 * derives every later level from the one before it.
 */
#include "block_search/frame_levels.h"

#include <cstddef>

namespace ulv::block_flow {

int32_t ReducedLevelSize(int32_t size, int32_t ratio, int32_t padding) {
  // Halves the size in units of ratio, so the result stays a multiple of it. With ratio 2, a size
  // of 50 gives 2 * ((25 + 1) / 2) = 26 when the padding is at least 2, and 2 * (25 / 2) = 24
  // without padding.
  return ratio * ((size / ratio + (padding >= ratio ? 1 : 0)) / 2);
}

FrameLevels::FrameLevels(int32_t levels, int32_t width, int32_t height, int32_t pel,
                         int32_t horizontalPadding, int32_t verticalPadding, int32_t planeMask,
                         int32_t xRatio, int32_t yRatio)
    : levelCount_(levels),
      width_(width),
      height_(height),
      pel_(pel),
      horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding),
      xRatio_(xRatio),
      yRatio_(yRatio) {
  int32_t w = width, h = height;
  for (int i = 0; i < levels; ++i) {
    levels_.push_back(std::make_unique<LevelFrame>(w, h, i == 0 ? pel : 1, horizontalPadding,
                                                   verticalPadding, planeMask, xRatio, yRatio));
    w = ReducedLevelSize(w, xRatio, horizontalPadding);
    h = ReducedLevelSize(h, yRatio, verticalPadding);
  }
}

void FrameLevels::attach(int32_t planeMask, uint8_t* y, int32_t yPitch, uint8_t* u,
                         int32_t uPitch, uint8_t* v, int32_t vPitch) {
  auto at = [](uint8_t* base, std::ptrdiff_t rows, int32_t pitch) {
    // A null base stays null at every level instead of turning into a bare offset.
    return base ? base + rows * pitch : nullptr;
  };
  // Rows from the top of the buffers: level 0 holds pel x pel planes, every
  // later level one, each of its padded height.
  std::ptrdiff_t lumaRow = 0, chromaRow = 0;
  // Divided before doubling, to match the padding that LevelFrame gives its chroma planes.
  const int32_t chromaPadding = 2 * (verticalPadding_ / yRatio_);
  int32_t h = height_;
  for (int i = 0; i < levelCount_; ++i) {
    levels_[i]->attach(planeMask, at(y, lumaRow, yPitch), yPitch, at(u, chromaRow, uPitch),
                       uPitch, at(v, chromaRow, vPitch), vPitch);
    const int32_t planes = i == 0 ? pel_ * pel_ : 1;
    // Height 100, padding 8 and pel 2 put level 1 at row 4 * (100 + 16) = 464.
    lumaRow += static_cast<std::ptrdiff_t>(planes) * (h + 2 * verticalPadding_);
    chromaRow += static_cast<std::ptrdiff_t>(planes) * (h / yRatio_ + chromaPadding);
    // Has to follow the constructor's size formula, or the offsets would no longer match the
    // planes.
    h = ReducedLevelSize(h, yRatio_, verticalPadding_);
  }
}

LevelFrame* FrameLevels::level(int index) const {
  return index >= 0 && index < levelCount_ ? levels_[index].get() : nullptr;
}

void FrameLevels::copySource(const uint8_t* plane, int32_t pitch, int32_t planeBit) {
  levels_[0]->copySource(plane, pitch, planeBit);
}

void FrameLevels::setFilters(int32_t planeMask, int32_t reductionFilter, int32_t subPelFilter) {
  levels_[0]->setFilters(planeMask, reductionFilter, subPelFilter);
}

void FrameLevels::refine(int32_t planeMask) { levels_[0]->refine(planeMask); }

void FrameLevels::pad(int32_t planeMask) { levels_[0]->pad(planeMask); }

void FrameLevels::reduce(int32_t planeMask) {
  for (int i = 0; i + 1 < levelCount_; ++i) {
    levels_[i]->reduceTo(*levels_[i + 1], planeMask);
    // The new level is padded before the next pass reads it as its source.
    levels_[i + 1]->pad(planeMask);
  }
}

}  // namespace ulv::block_flow
