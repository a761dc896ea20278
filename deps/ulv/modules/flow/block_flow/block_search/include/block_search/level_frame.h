// One level of a frame pyramid: up to three planes (Y, U, V) of that level,
// present as the plane mask says (1 Y, 2 U, 4 V). Every operation that takes a
// mask acts, in the order Y, U, V, on the planes present in both masks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/super_plane.h"

namespace ulv::block_flow {

constexpr int32_t kPlaneY = 1;
constexpr int32_t kPlaneU = 2;
constexpr int32_t kPlaneV = 4;
constexpr int32_t kPlanesYUV = kPlaneY | kPlaneU | kPlaneV;

class LevelFrame {
 public:
  // Y of (width, height, paddings); U and V of the sizes and paddings divided
  // by the ratios (integer division).
  LevelFrame(int32_t width, int32_t height, int32_t pel, int32_t horizontalPadding,
             int32_t verticalPadding, int32_t planeMask, int32_t xRatio, int32_t yRatio);

  void attach(int32_t mask, uint8_t* y, int32_t yPitch, uint8_t* u, int32_t uPitch, uint8_t* v,
              int32_t vPitch);
  void copySource(const uint8_t* src, int32_t srcPitch, int32_t mask);
  // The reduction filter is not selectable and is ignored.
  void setFilters(int32_t mask, int32_t reductionFilter, int32_t subPelFilter);
  void refine(int32_t mask);
  void pad(int32_t mask);
  void reduceTo(LevelFrame& destination, int32_t mask) const;
  // Clears the padded, refined and filled marks of every present plane.
  void resetState();
  void writeTo(std::FILE* file) const;
  void exportPlanes(std::vector<cv::Mat>& planes, int32_t mask) const;

  // Plane 0 (Y), 1 (U) or 2 (V); null when absent.
  SuperPlane* plane(int index) const { return planes_[index].get(); }
  int32_t planeMask() const { return planeMask_; }
  int32_t xRatio() const { return xRatio_; }
  int32_t yRatio() const { return yRatio_; }

 private:
  template <typename Action>
  void forEach(int32_t mask, Action action) const;

  std::array<std::unique_ptr<SuperPlane>, 3> planes_;
  int32_t planeMask_;
  int32_t xRatio_;
  int32_t yRatio_;
};

}  // namespace ulv::block_flow
