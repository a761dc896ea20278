// The three-dimensional colour lookup table of one byte per channel: a grid
// of colour triples indexed by the three channel values of a pixel, loaded
// from the library's binary table file, blended with another table by a
// strength and applied with tetrahedral interpolation.
#pragma once

#include <array>
#include <string>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv {

class LUT3d {
 public:
  // An empty table: no node storage, range, step and size 0.
  LUT3d();
  // `range` input levels per channel, nodes `step` levels apart, every node 0.
  LUT3d(int range, int step);

  // Table file: int32 type code (16), int32 range, int32 step, size^3 nodes of
  // three bytes, then optionally a 128-byte title and an int32 version. The
  // title and version trailers are read only when `title` is given (and the
  // version only when `version` is given too).
  aError LoadFromFile(const std::string& path, std::string* title = nullptr,
                      int* version = nullptr);

  // Every node becomes its own grid coordinate (clamped to 255).
  void SetIdentity();

  // The table's value at one colour, tetrahedral, not clamped to 0..255.
  std::array<int, 3> Interpolate(int c0, int c1, int c2) const;

  // Node by node (1 - strength) * this + strength * other at this node's
  // coordinate; an empty table when the node counts differ.
  LUT3d MergeParallel(LUT3d other, float strength) const;

  // Every three-byte pixel of `src` through the table into `dst` (an existing
  // matrix of src's size; may be src).
  aError Apply(const cv::Mat& src, cv::Mat& dst) const;

  bool Empty() const { return table_.empty(); }
  int Range() const { return range_; }
  int Step() const { return step_; }
  int Size() const { return size_; }
  // size^2 rows by size columns of CV_8UC3; node (i0, i1, i2) at row
  // i0 * size + i1, column i2.
  const cv::Mat& Table() const { return table_; }
  cv::Mat& Table() { return table_; }

  // Nodes per axis for a range and step (step > 0); a step of any size, as
  // read from a file, is summed with the range without overflow.
  static int SizeFor(int range, int step) {
    return static_cast<int>((static_cast<long long>(range) + step - 2) / step + 1);
  }

 private:
  void Clear();

  cv::Mat table_;
  int range_ = 0;
  int step_ = 0;
  int size_ = 0;
};

}  // namespace ulv
