// An equirectangular frame turned on the CPU, straight from its decoded
// planes into NV12: the picture the plane model draws for a sphere turned
// by a rotation, where drawing it on a software rasteriser costs several
// times more. Output pixel (c, r) looks along the direction of its centre
// turned by the rotation and reads the frame there bilinearly, across the
// panorama's seam and clamped at the poles; chroma is read for the centre of
// each 2 x 2 block. The colours are the frame's own (no trip through RGB).
#pragma once

#include <vector>

#include <glm/mat4x4.hpp>

struct AVFrame;

namespace slam_stabilizer {

class EquirectTurn {
 public:
  // Whether Apply takes this frame and target: YUV420P, YUVJ420P or NV12
  // into NV12, every size even.
  static bool CanTurn(const AVFrame& frame, const AVFrame& nv12);
  // Writes `nv12` (its own size) from `frame`; `turn` maps an output
  // direction to the direction it shows. The rows are spread over the
  // machine's cores; the result does not depend on how many there are.
  // False, touching nothing, when CanTurn refuses.
  bool Apply(const AVFrame& frame, const glm::mat4& turn, AVFrame& nv12);

 private:
  // Per output column and per chroma column: sin and cos of its longitude.
  void Columns(int width);

  int width_ = 0;
  std::vector<float> sinLon_, cosLon_, sinLonChroma_, cosLonChroma_;
};

// The turn the plane model gives its sphere for a sphere rotation and a
// facing matrix with no stabiliser: the inverse of their product.
glm::mat4 EquirectTurnOf(const glm::mat4& sphereRotation, const glm::mat4& facing);

}  // namespace slam_stabilizer
