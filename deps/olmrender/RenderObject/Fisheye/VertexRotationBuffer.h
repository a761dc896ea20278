// The per-vertex rotations of a dynamic-vertex object: one 3x3 matrix per
// vertex of its mesh, kept on the CPU and in a second input mesh
// ("instance0".."instance2", the columns) that is rewritten at most once per
// frame; and the capture-time samples whose stabiliser quaternions set them.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "Gfx/Setup/PipelineSetup.h"
#include "Gfx/Setup/VertexLayout.h"
#include "Resource/Id.h"

namespace Kestrel {
class Gfx;
}

namespace olmrender {

class SequenceStabilizer;

struct VertexTimeSample {
  uint16_t vertex = 0;
  double timeMs = 0.0;
  // 1 lens 1, 0 lens 2.
  uint8_t lens = 1;
};

class VertexRotationBuffer {
 public:
  static const Kestrel::VertexLayout& Layout();

  // count identity rotations and their stream mesh.
  bool Create(Kestrel::Gfx& gfx, size_t count);
  void Upload(Kestrel::Gfx& gfx) const;
  const Kestrel::Id& Mesh() const { return mesh_; }
  size_t Size() const { return rotations_.size(); }
  glm::mat3& operator[](size_t i) { return rotations_[i]; }
  const glm::mat3& operator[](size_t i) const { return rotations_[i]; }

 private:
  std::vector<glm::mat3> rotations_;
  Kestrel::Id mesh_;
};

// The vertices of a grid of cols x rows cells, (cols + 1) * (rows + 1); 0
// when the grid has no cell or more vertices than 16-bit indices address.
size_t GridVertexCount(int cols, int rows);

// The pipeline of a dynamic-vertex object: its mesh as input 0, the
// rotations as input 1, triangles, 16-bit depth. Planes pass every depth and
// cull nothing; spheres test less-or-equal, write depth and cull back faces.
Kestrel::PipelineSetup DynamicVertexPipeline(const Kestrel::VertexLayout& meshLayout, bool sphere, int32_t sampleCount);

// Sample indices in ascending capture time (equal times keep their order).
std::vector<size_t> OrderByTime(const std::vector<double>& timesMs);
// One quaternion per time from the stabiliser in one call, identities without one.
std::vector<glm::quat> StabilizerQuaternions(SequenceStabilizer* stabilizer, const std::vector<double>& timesMs);

// The stabiliser's quaternions for the samples' times, asked for in ascending
// time order: quats[k] belongs to sample order[k]. Fewer quaternions than
// samples when the stabiliser could not give them all.
struct TimeOrderedQuaternions {
  std::vector<size_t> order;
  std::vector<glm::quat> quats;
};
TimeOrderedQuaternions QuaternionsInTimeOrder(SequenceStabilizer* stabilizer, const std::vector<double>& timesMs);

}  // namespace olmrender
