/*
 * Draws one fisheye lens on a sphere whose vertices each carry a stabiliser rotation for the
 * capture time of their image row. InitRenderResource builds the mesh once, with fixed lens
 * coordinates, a rotation buffer and the lens's angle range. On each draw, ApplyRenderState calls
 * UpdateDynamicSingleFisheyeSphere, which culls triangles, refreshes rotations of the remaining
 * vertices and uploads their indices; DrawMesh then draws that many. cameraRefused_ and drawCount_
 * carry the outcome between these steps.
 */
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeRenderObject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Algo/MeshImporter.h"
#include "Filters/RenderStaticTables.h"
#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"
#include "RenderObject/Fisheye/FisheyeLensFrames.h"
#include "RenderObject/Fisheye/ProgramVariantPair.h"
#include "Stabilization/sequence_stabilizer.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.1415927f;

Kestrel::VertexLayout SphereLayout() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  return layout;
}

}  // namespace

DynamicVertexSingleFisheyeRenderObject::DynamicVertexSingleFisheyeRenderObject(const Setup& setup,
                                                                               int32_t fisheyeIndex,
                                                                               const std::string& name)
    : FisheyeRenderObject(setup, name), fisheyeIndex_(fisheyeIndex) {
  // Identity matrices, 64 bytes or 16 floats each, hold until the first real values arrive;
  // texFormatParam_ holds two of them back to back.
  std::memcpy(vsParam_.data(), glm::value_ptr(glm::mat4(1.0f)), 64);
  std::memcpy(texFormatParam_.data(), glm::value_ptr(glm::mat4(1.0f)), 64);
  std::memcpy(texFormatParam_.data() + 16, glm::value_ptr(glm::mat4(1.0f)), 64);
}

DynamicVertexSingleFisheyeRenderObject::~DynamicVertexSingleFisheyeRenderObject() = default;

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexSingleFisheyeRenderObject::ShaderSetups() {
  return Setups(graphics_program::Sampling::Box);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexSingleFisheyeRenderObject::SingleTexelShaderSetups() {
  return Setups(graphics_program::Sampling::SingleTexel);
}

// Both samplings return the same three keys, so a variant is looked up the same way in either map.
std::map<std::string, Kestrel::ShaderSetup> DynamicVertexSingleFisheyeRenderObject::Setups(graphics_program::Sampling sampling) {
  return {{"RGB", DynamicVertexSingleFisheyeRenderProgram::Setup(sampling)},
          {"NV12", DynamicVertexSingleFisheyeRenderProgram_NV12::Setup(sampling)},
          {"YUV", DynamicVertexSingleFisheyeRenderProgram_YUV::Setup(sampling)}};
}

bool DynamicVertexSingleFisheyeRenderObject::SetupDynamicSingleFisheyeSphere() {
  cvn::PerformanceTrackingObj timer("setup dynamic single");
  const auto& lenses = setup_.fisheyeModel->lenses_;
  // Also rejects a model without lenses, so lenses[0] below exists.
  if (fisheyeIndex_ < 0 || static_cast<size_t>(fisheyeIndex_) >= lenses.size()) {
    LLOG(ERROR) << "render model setup error, fisheye index " << fisheyeIndex_ << " but the model has "
                << lenses.size() << " lens models";
    return false;
  }
  // In whole-frame coordinates: the lens's half-frame model would spread its
  // half of a side-by-side frame over the whole texture.
  const FisheyeImageModel& lens = lenses[static_cast<size_t>(fisheyeIndex_)];
  // The flag is false only for the second lens of a model whose first lens has type 32; the test
  // reads lenses[0], not the lens being drawn. lensFrame_ keeps the rotation for the angle range
  // in InitRenderResource.
  const glm::mat4 r = LensFrameMatrix(lens, !(lenses[0].lensType_ == 32 && fisheyeIndex_ == 1));
  lensFrame_ = glm::mat3(r);
  const auto start = std::chrono::steady_clock::now();
  positions_.clear();
  triangles_.clear();
  if (setup_.useIcoSphere) {
    const std::vector<uint8_t>& blob = IcoSphereMeshForLevel(setup_.icoSphereKind);
    auto importer = MeshImporter::FromMeshBuffer(
        awl::ReadOnlyBufferRef(awl::WritableBufferRef(blob.data(), static_cast<int>(blob.size()))));
    // The program's own mesh: one that does not parse is a build fault.
    CHECK(importer->Parse());
    for (const auto& v : importer->Vertices()) positions_.emplace_back(v[0], v[1], v[2]);
    // Indices are narrowed to 16 bits, so an ico mesh has to stay within 65536 vertices.
    for (const auto& t : importer->Triangles())
      triangles_.push_back({static_cast<uint16_t>(t[0]), static_cast<uint16_t>(t[1]), static_cast<uint16_t>(t[2])});
    LLOG(INFO) << "use ico sphere, vertex count: " << positions_.size() << ", face count: " << triangles_.size();
  } else {
    const int n = setup_.slices, m = setup_.stacks;
    if (GridVertexCount(n, m) == 0) {
      LLOG(ERROR) << "render model setup error, a sphere of " << n << " x " << m
                  << " cells that 16-bit vertex indices cannot address";
      return false;
    }
    const float radius = setup_.radius;
    for (int i = 0; i <= m; ++i) {
      // Runs to n inclusive: the last column repeats the positions of the first, and each pole is
      // a full row of equal points, so there are (n + 1) * (m + 1) vertices.
      for (int j = 0; j <= n; ++j) {
        const float phi = static_cast<float>(i) * kPi / static_cast<float>(m);
        const float theta = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(n);
        positions_.push_back(EquirectDirection(phi, theta) * radius);
      }
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        // a is the cell's corner in row i and b the one in the next row. With n = 4, cell i = 1, j
        // = 2 gives a = 7 and b = 12, hence triangles 7, 8, 12 and 8, 13, 12.
        const auto a = static_cast<uint16_t>((n + 1) * i + j);
        const auto b = static_cast<uint16_t>((n + 1) * (i + 1) + j);
        triangles_.push_back({a, static_cast<uint16_t>(a + 1), b});
        triangles_.push_back({static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1), b});
      }
    }
    LLOG(INFO) << "use uv sphere, vertex count: " << positions_.size() << ", face count: " << triangles_.size();
  }
  lensCoords_.resize(positions_.size());
  for (size_t k = 0; k < positions_.size(); ++k) {
    // w = 0 leaves out any translation, so only the direction is turned into the lens frame. The
    // resulting coordinates never change afterwards: stabilising moves the vertex, not the spot it
    // samples. Their y later also serves as the row position for the capture time.
    const glm::vec4 d = r * glm::vec4(positions_[k], 0.0f);
    lens.SpherePosToImagePos(d.x, d.y, d.z, &lensCoords_[k].x, &lensCoords_[k].y);
  }
  drawState_.Mesh[0] = CreateSphereMesh(gfx(), SphereLayout(), positions_, {&lensCoords_}, triangles_);
  // Nothing is drawn until an update has uploaded a culled index list.
  drawCount_ = 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  LLOG(INFO) << "mesh build cost: " << ms.count() << "ms";
  if (!rotations_.Create(gfx(), positions_.size())) return false;
  drawState_.Mesh[1] = rotations_.Mesh();
  return true;
}

// Returns 0 on success and -1 on failure. The sphere comes first because it checks the lens index
// and sets lensFrame_, both needed for the angle range below.
int32_t DynamicVertexSingleFisheyeRenderObject::InitRenderResource() {
  if (!SetupDynamicSingleFisheyeSphere()) return -1;
  SetupPipelineGroup(DynamicVertexPipeline(SphereLayout(), true, gfx().GfxSetup().SampleCount));
  if (pipelineGroup_.empty()) return -1;
  // From the lens's own axis: the index alone would put the second lens of
  // a two-lens offset on the side its lens frame does not look at.
  const auto range = LensAngleRange(lensFrame_, setup_.fisheyeModel->lenses_[static_cast<size_t>(fisheyeIndex_)].fov_);
  fsParam_[0] = range.first;
  fsParam_[1] = range.second;
  return 0;
}

void DynamicVertexSingleFisheyeRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  // Set by ApplyRenderState; a refused camera leaves this object's draw state unapplied, so there
  // is nothing to give uniforms to.
  if (cameraRefused_) return;
  ApplyTexFormatParam(*this, mediaTexture, texFormatParam_.data());
}

void DynamicVertexSingleFisheyeRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool newFrame) {
  glm::mat4 mv = camera->GetInverseWorldMatrix() * GetWorldMatrix() * sphereRotation_;
  SequenceStabilizer* s =
      HasActiveStabilizer() && setup_.dynamicVertex ? stabilizer_->AsSequenceStabilizer() : nullptr;
  // With a sequence stabiliser the rotation reaches the shader per vertex, and multiplying it in
  // here as well would apply it twice. Without one, a single rotation serves the whole sphere.
  if (!s) mv = mv * GetStabilizerRotationMatrix();
  cameraRefused_ = !UpdateDynamicSingleFisheyeSphere(s, frameInfo_, mv, camera, newFrame);
  if (cameraRefused_) return;
  gfx().ApplyDrawState(drawState_);
  const glm::mat4 c = camera->GetProjectionMatrix() * mv;
  std::memcpy(vsParam_.data(), glm::value_ptr(c), 64);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, DynamicVertexBlocks::kSingleSphereVSParam.hash,
                          vsParam_.data(), DynamicVertexBlocks::kSingleSphereVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicVertexBlocks::kFSParam.hash, fsParam_.data(),
                          DynamicVertexBlocks::kFSParam.byteSize);
}

void DynamicVertexSingleFisheyeRenderObject::DrawMesh() {
  if (cameraRefused_ || drawCount_ == 0) return;
  gfx().Draw(Kestrel::PrimitiveGroup(0, drawCount_));
}

// Returns false only for a camera that is not a perspective one. Keeping the previous rotations
// and indices counts as success, and the old mesh is drawn again.
bool DynamicVertexSingleFisheyeRenderObject::UpdateDynamicSingleFisheyeSphere(SequenceStabilizer* s,
                                                                              const cvn::MediaSampleTime& frameTime,
                                                                              const glm::mat4& mv,
                                                                              Kestrel::Camera* camera, bool newFrame) {
  auto* fovCamera = dynamic_cast<Kestrel::PerspectiveCamera*>(camera);
  if (!fovCamera) {
    LLOG(ERROR) << "fisheye sphere " << Name() << " needs a perspective camera, nothing drawn";
    return false;
  }
  // A new frame with a stabiliser updates without asking for a change.
  if (!(newFrame && s) && !CheckStabilizerChanged() && culledView_.Unchanged(mv, *fovCamera)) return true;
  const double t = s ? s->ToGyroTimeMs(frameTime, 0) : frameTime.timelineMs;
  double sweep = 0.0;
  // Left at 0 when the frame is reported out of bounds; every vertex then gets the same time t.
  if (s && !s->CheckIfOutofBoundry(frameTime, true)) sweep = s->GetSweepTime();
  const glm::mat4 g = s ? glm::mat4_cast(s->GetStabilizerQuaternion(t)) : glm::mat4(1.0f);
  bool culling = true;
  if (s && std::fabs(sweep) > 1e-6) {
    const double a = std::fabs(sweep);
    // Samples the sweep every 0.5 ms: with a = 16, k is 32 and the times run from t - 8 to t +
    // 7.5.
    const int k = static_cast<int>(std::ceil(2.0 * a));
    std::vector<double> times;
    for (int i = 0; i < k; ++i) times.push_back(t - a / 2.0 + 0.5 * i);
    const std::vector<glm::quat> q = s->GetMultipleStabilizerQuaternions(times);
    for (size_t i = 0; i + 1 < q.size(); ++i) {
      const float w = (glm::inverse(q[i]) * q[i + 1]).w;
      // w is the cosine of half the angle between neighbouring samples, so the limit is about
      // 0.0055 rad or 0.32 degrees per 0.5 ms, some 630 degrees per second. Culling uses the one
      // rotation g, taken at t; in faster motion other rows differ too much from it, and a
      // triangle that should show could be dropped. The clamp matters because rounding can push w
      // just past 1, where acos gives NaN.
      if (std::acos(std::clamp(w, -1.0f, 1.0f)) > 0.002762f) culling = false;
    }
  }
  const glm::mat4 clip = CullingProjection(*fovCamera, 0.17453292f) * mv * g;
  const std::vector<uint16_t> visible = VisibleIndices(triangles_, positions_, clip, culling, 0.0f);
  std::vector<bool> met(positions_.size(), false);
  std::vector<VertexTimeSample> samples;
  std::vector<double> times;
  for (uint16_t v : visible) {
    // Neighbouring triangles share vertices, so an index recurs in visible; each vertex needs one
    // sample only.
    if (met[v]) continue;
    met[v] = true;
    // t belongs to the middle row. With sweep = 16, y = 0 gives t - 8, y = 0.25 gives t - 4 and y
    // = 1 gives t + 8; a negative sweep reverses the direction. samples and times grow together,
    // so one index fits both.
    samples.push_back({v, t - sweep / 2.0 + lensCoords_[v].y * sweep, 1});
    times.push_back(samples.back().timeMs);
  }
  const auto [order, quats] = QuaternionsInTimeOrder(s, times);
  // Leaves before anything is written, so the previous rotations, indices and drawCount_ still
  // belong together.
  if (quats.size() < order.size()) {
    LLOG(ERROR) << "expect quat list size: " << order.size() << ", got: " << quats.size();
    return true;
  }
  // order[k] leads from the k-th quaternion back to its sample. Vertices outside visible keep old
  // rotations, which is harmless as no uploaded index refers to them.
  for (size_t k = 0; k < order.size(); ++k) rotations_[samples[order[k]].vertex] = glm::mat3_cast(quats[k]);
  rotations_.Upload(gfx());
  gfx().UpdateIndices(drawState_.Mesh[0], visible.data(), static_cast<int32_t>(visible.size() * sizeof(uint16_t)));
  // Counts indices, not triangles, and must match the list just uploaded. An empty list gives 0,
  // and DrawMesh then skips the draw.
  drawCount_ = static_cast<int32_t>(visible.size());
  return true;
}

}  // namespace olmrender
