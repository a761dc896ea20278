// The per-level views of one super frame: one level frame per pyramid level,
// pointed into the super frame's buffers at the offsets of its layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "block_search/level_frame.h"

namespace ulv::block_flow {

// The size of the level below one of `size` samples, for a chroma ratio and
// the padding in that direction: r x ((size / r + (padding >= r)) / 2).
int32_t ReducedLevelSize(int32_t size, int32_t ratio, int32_t padding);

class FrameLevels {
 public:
  // Level 0 of (width, height, pel), every level i >= 1 of the reduced sizes and pel 1.
  FrameLevels(int32_t levels, int32_t width, int32_t height, int32_t pel,
              int32_t horizontalPadding, int32_t verticalPadding, int32_t planeMask,
              int32_t xRatio, int32_t yRatio);

  // Points every level's planes into the buffers (pitches in elements); a null
  // chroma pointer leaves that plane unattached.
  void attach(int32_t planeMask, uint8_t* y, int32_t yPitch, uint8_t* u, int32_t uPitch,
              uint8_t* v, int32_t vPitch);
  // Null when the index is negative or not below the level count.
  LevelFrame* level(int index) const;

  // These act on level 0.
  void copySource(const uint8_t* plane, int32_t pitch, int32_t planeBit);
  void setFilters(int32_t planeMask, int32_t reductionFilter, int32_t subPelFilter);
  void refine(int32_t planeMask);
  void pad(int32_t planeMask);
  // Every level into the next, each new level padded.
  void reduce(int32_t planeMask);

  int32_t levelCount() const { return levelCount_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pel() const { return pel_; }

 private:
  int32_t levelCount_;
  std::vector<std::unique_ptr<LevelFrame>> levels_;
  int32_t width_;
  int32_t height_;
  int32_t pel_;
  int32_t horizontalPadding_;
  int32_t verticalPadding_;
  int32_t xRatio_;
  int32_t yRatio_;
};

}  // namespace ulv::block_flow
