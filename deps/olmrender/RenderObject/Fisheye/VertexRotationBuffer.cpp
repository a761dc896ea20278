/*
 * Keeps one 3x3 rotation per mesh vertex on the CPU and mirrors the array into a stream mesh bound
 * as the second vertex input. Create fixes the size of both copies; after that, writes through
 * operator[] reach the GPU when Upload sends the whole array. The time helpers sort capture times
 * before the stabiliser sees them and hand back the order, so that results can be matched to their
 * samples.
 */
#include "RenderObject/Fisheye/VertexRotationBuffer.h"

#include <algorithm>
#include <numeric>

#include "Gfx/Gfx.h"
#include "Gfx/Setup/MeshSetup.h"
#include "Stabilization/sequence_stabilizer.h"

namespace olmrender {

const Kestrel::VertexLayout& VertexRotationBuffer::Layout() {
  static const Kestrel::VertexLayout layout = [] {
    Kestrel::VertexLayout l;
    // The three attributes take columns 0, 1 and 2 of a glm::mat3, 12 bytes each, so the matrices
    // upload without repacking.
    l.Add(Kestrel::VertexAttr::Instance0, Kestrel::VertexFormat::Float3);
    l.Add(Kestrel::VertexAttr::Instance1, Kestrel::VertexFormat::Float3);
    l.Add(Kestrel::VertexAttr::Instance2, Kestrel::VertexFormat::Float3);
    return l;
  }();
  return layout;
}

bool VertexRotationBuffer::Create(Kestrel::Gfx& gfx, size_t count) {
  // Filled before the mesh is made, because the mesh's first contents are read from this array.
  rotations_.assign(count, glm::mat3(1.0f));
  Kestrel::MeshSetup setup = Kestrel::MeshSetup::FromData(Kestrel::Usage::Stream, Kestrel::Usage::Immutable);
  setup.Layout = Layout();
  setup.NumVertices = static_cast<int32_t>(count);
  setup.IndicesType = Kestrel::IndexType::None;
  static_assert(sizeof(glm::mat3) == 36, "three packed float columns");
  mesh_ = gfx.CreateMeshResource(setup, rotations_.data(), static_cast<int32_t>(count * sizeof(glm::mat3)));
  return mesh_.IsValid();
}

void VertexRotationBuffer::Upload(Kestrel::Gfx& gfx) const {
  // Sends as many bytes as Create reserved, since nothing else here resizes the array.
  gfx.UpdateVertices(mesh_, rotations_.data(), static_cast<int32_t>(rotations_.size() * sizeof(glm::mat3)));
}

size_t GridVertexCount(int cols, int rows) {
  constexpr int64_t kMaxVertices = 65536;
  if (cols < 1 || rows < 1) return 0;
  // Widened before adding and multiplying, so large int arguments cannot overflow. 255 x 255 cells
  // give 256 * 256 = 65536 vertices and pass; 256 x 255 give 65792 and return 0.
  const int64_t count = (int64_t{cols} + 1) * (int64_t{rows} + 1);
  return count > kMaxVertices ? 0 : static_cast<size_t>(count);
}

Kestrel::PipelineSetup DynamicVertexPipeline(const Kestrel::VertexLayout& meshLayout, bool sphere,
                                             int32_t sampleCount) {
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(meshLayout, Kestrel::Id());
  ps.Layouts[1] = VertexRotationBuffer::Layout();
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  ps.DepthStencilState.DepthCmpFunc = sphere ? Kestrel::CompareFunc::LessEqual : Kestrel::CompareFunc::Always;
  ps.DepthStencilState.DepthWriteEnabled = sphere;
  ps.RasterizerState.CullFaceEnabled = sphere;
  ps.RasterizerState.CullFace = Kestrel::Face::Back;
  ps.RasterizerState.SampleCount = sampleCount;
  return ps;
}

std::vector<size_t> OrderByTime(const std::vector<double>& timesMs) {
  std::vector<size_t> order(timesMs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The times must not be NaN, which would break the strict ordering the sort relies on.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return timesMs[a] < timesMs[b]; });
  return order;
}

std::vector<glm::quat> StabilizerQuaternions(SequenceStabilizer* stabilizer, const std::vector<double>& timesMs) {
  // glm::quat takes w first, so this is the identity.
  if (!stabilizer) return std::vector<glm::quat>(timesMs.size(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  return stabilizer->GetMultipleStabilizerQuaternions(timesMs);
}

TimeOrderedQuaternions QuaternionsInTimeOrder(SequenceStabilizer* stabilizer, const std::vector<double>& timesMs) {
  TimeOrderedQuaternions result;
  result.order = OrderByTime(timesMs);
  std::vector<double> sorted(result.order.size());
  // Times {30, 10, 20} give order {1, 2, 0} and sorted {10, 20, 30}; quats[0] then belongs to
  // sample 1.
  for (size_t k = 0; k < result.order.size(); ++k) sorted[k] = timesMs[result.order[k]];
  result.quats = StabilizerQuaternions(stabilizer, sorted);
  return result;
}

}  // namespace olmrender
