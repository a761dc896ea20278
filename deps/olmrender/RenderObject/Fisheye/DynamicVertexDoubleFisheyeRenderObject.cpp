/*
 * Draws a sphere whose vertices carry fixed coordinates in both lens images and a rotation that is
 * recomputed as frames, stabiliser or view change. InitRenderResource builds the grid, its two
 * meshes and the constant uniforms. ApplyRenderState then culls the triangles, asks the stabiliser
 * for a rotation at each visible vertex's capture time and uploads rotations and indices before it
 * binds anything. DrawMesh draws the indices that survived. A camera that is not a perspective
 * camera sets cameraRefused_, which the later steps check so that nothing is drawn.
 */
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "Foundation/Util/animation_util.h"
#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"
#include "RenderObject/Fisheye/FisheyeLensFrames.h"
#include "Source/texture_transform.h"
#include "Stabilization/sequence_stabilizer.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.1415927f;

// TexCoord0 holds the lens-1 coordinate and TexCoord1 the lens-2 one, in the order in which
// CreateSphereMesh is given the two vectors.
Kestrel::VertexLayout SphereLayout() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  layout.Add(Kestrel::VertexAttr::TexCoord1, Kestrel::VertexFormat::Float2);
  return layout;
}

// The export library's interpolation along the shorter arc, on (x, y, z, w).
glm::quat Slerp(const glm::quat& q0, const glm::quat& q1, float t) {
  // The library takes and returns x, y, z, w, while glm's constructor wants w first, hence q[3] in
  // front.
  const wek::Quat q = wek::SlerpQuat({q0.x, q0.y, q0.z, q0.w}, {q1.x, q1.y, q1.z, q1.w}, t);
  return glm::quat(q[3], q[0], q[1], q[2]);
}

// The third component is 1 so that the transform's translation takes part.
glm::vec2 Apply(const TextureTransform& t, float x, float y) {
  const Eigen::Vector3f r = t * Eigen::Vector3f(x, y, 1.0f);
  return {r.x(), r.y()};
}

// A vertex's sample, and for a vertex of the seam band its place in the band.
struct BandSample : VertexTimeSample {
  BandSample(uint16_t v, double t, uint8_t lensFlag, bool inBand, long partnerIndex, float zPos)
      : VertexTimeSample{v, t, lensFlag}, band(inBand), partner(partnerIndex), z(zPos) {}
  // True for a vertex near z = 0, which has one sample per lens instead of one in all.
  bool band;
  // Index of the lens-1 sample of the same band vertex, or -1.
  long partner;
  float z;
  glm::quat q{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace

DynamicVertexDoubleFisheyeRenderObject::DynamicVertexDoubleFisheyeRenderObject(const Setup& setup,
                                                                               const std::string& name)
    : FisheyeRenderObject(setup, name) {
  // The list {0, 4} matches the slots where SetMatrix later writes the vertex block's two
  // matrices.
  InitProgramBlocks(this, vsParam_, {0, 4}, fsParam_, texFormatParam_, setup_.imageLayout.value() == 2);
}

DynamicVertexDoubleFisheyeRenderObject::~DynamicVertexDoubleFisheyeRenderObject() = default;

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexDoubleFisheyeRenderObject::ShaderSetups() {
  return Setups(graphics_program::Sampling::Box);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexDoubleFisheyeRenderObject::SingleTexelShaderSetups() {
  return Setups(graphics_program::Sampling::SingleTexel);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexDoubleFisheyeRenderObject::Setups(graphics_program::Sampling sampling) {
  if (setup_.imageLayout.value() == 2) {
    return {{"RGB", DynamicVertexDoubleFisheye2TexturesRenderProgram::Setup(sampling)},
            {"NV12", DynamicVertexDoubleFisheye2TexturesRenderProgram_NV12::Setup(sampling)},
            {"YUV", DynamicVertexDoubleFisheye2TexturesRenderProgram_YUV::Setup(sampling)}};
  }
  return {{"RGB", DynamicVertexDoubleFisheyeRenderProgram::Setup(sampling)},
          {"NV12", DynamicVertexDoubleFisheyeRenderProgram_NV12::Setup(sampling)},
          {"YUV", DynamicVertexDoubleFisheyeRenderProgram_YUV::Setup(sampling)}};
}

bool DynamicVertexDoubleFisheyeRenderObject::SetupDynamicDoubleFisheyeSphere() {
  const FisheyeModel& model = *setup_.fisheyeModel;
  if (model.lenses_.size() < 2) {
    LLOG(ERROR) << "render model setup error, single fisheye offset but use double fisheye model";
    return false;
  }
  const int n = setup_.slices, m = setup_.stacks;
  // Triangles and culling hold vertex indices as uint16_t, so a grid that is too large is refused
  // before anything is built.
  if (GridVertexCount(n, m) == 0) {
    LLOG(ERROR) << "render model setup error, a sphere of " << n << " x " << m
                << " cells that 16-bit vertex indices cannot address";
    return false;
  }
  const float radius = setup_.radius;
  const glm::mat4 c1 = LensFrameMatrix(model.lenses_[0], false);
  const glm::mat4 c2 = LensFrameMatrix(model.lenses_[1], true);
  const TextureTransform t1 = MakeFisheyeLensTextureTransform(setup_.imageLayout, 0, model.horizontalFlipLeft_);
  const TextureTransform t2 = MakeFisheyeLensTextureTransform(setup_.imageLayout, 1, false);
  // Clearing first keeps a repeated setup from appending a second grid, which would put the vertex
  // numbers computed below out of step.
  positions_.clear();
  lens1Coords_.clear();
  lens2Coords_.clear();
  triangles_.clear();
  for (int i = 0; i <= m; ++i) {
    for (int j = 0; j <= n; ++j) {
      const glm::vec3 p = EquirectDirection(static_cast<float>(i) * kPi / static_cast<float>(m),
                                            static_cast<float>(j) * 2.0f * kPi / static_cast<float>(n)) *
                          radius;
      positions_.push_back(p);
      float x = 0.0f, y = 0.0f;
      // With w = 0 the lens frame only turns the point; a translation in the matrix would have no
      // effect.
      const glm::vec4 d1 = c1 * glm::vec4(p, 0.0f);
      model.SpherePosToLeftImagePos(d1.x, d1.y, d1.z, &x, &y);
      lens1Coords_.push_back(Apply(t1, x, y));
      const glm::vec4 d2 = c2 * glm::vec4(p, 0.0f);
      model.SpherePosToRightImagePos(d2.x, d2.y, d2.z, &x, &y);
      lens2Coords_.push_back(Apply(t2, x, y));
    }
  }
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      // The stride is n + 1 because each row also stores the end column j = n, although the
      // triangles close onto column 0. For n = 4, i = 0, j = 3 this gives a = 3, b = 8, a1 = 0, b1
      // = 5 and the triangles (3, 0, 8) and (0, 5, 8).
      const auto a = static_cast<uint16_t>(j + (n + 1) * i);
      const auto b = static_cast<uint16_t>((n + 1) * (i + 1) + j);
      // The last column closes onto column 0.
      const auto a1 = static_cast<uint16_t>(j == n - 1 ? (n + 1) * i : a + 1);
      const auto b1 = static_cast<uint16_t>(j == n - 1 ? (n + 1) * (i + 1) : b + 1);
      triangles_.push_back({a, a1, b});
      triangles_.push_back({a1, b1, b});
    }
  }
  drawState_.Mesh[0] = CreateSphereMesh(gfx(), SphereLayout(), positions_, {&lens1Coords_, &lens2Coords_}, triangles_);
  // Six indices per cell, the whole sphere, until the first update replaces the count with that of
  // the visible indices.
  drawCount_ = n * m * 6;
  if (!rotations_.Create(gfx(), positions_.size())) return false;
  drawState_.Mesh[1] = rotations_.Mesh();
  return true;
}

int32_t DynamicVertexDoubleFisheyeRenderObject::InitRenderResource() {
  if (!SetupDynamicDoubleFisheyeSphere()) return -1;
  const FisheyeModel& model = *setup_.fisheyeModel;
  float* fs = fsParam_.Active();
  fs[0] = model.optimizeBottomBlend_ ? 1.0f : 0.0f;
  // The two layouts place the blend angle differently: float 1 with a texture per lens, float 2
  // with one image, where float 1 tells layout 1 from the others.
  if (setup_.imageLayout.value() == 2) {
    fs[1] = static_cast<float>(model.blendAngle_);
  } else {
    fs[1] = setup_.imageLayout.value() == 1 ? 1.0f : 0.0f;
    fs[2] = static_cast<float>(model.blendAngle_);
  }
  vsParam_.SetMatrix(4, BlendSpaceMatrix(model.ToString()));
  SetupPipelineGroup(DynamicVertexPipeline(SphereLayout(), true, gfx().GfxSetup().SampleCount));
  return 0;
}

void DynamicVertexDoubleFisheyeRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  if (cameraRefused_) return;
  texFormatParam_.ApplyTextureFormat(mediaTexture);
}

void DynamicVertexDoubleFisheyeRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool newFrame) {
  glm::mat4 mv = camera->GetInverseWorldMatrix() * GetWorldMatrix() * sphereRotation_;
  SequenceStabilizer* s =
      HasActiveStabilizer() && setup_.dynamicVertex ? stabilizer_->AsSequenceStabilizer() : nullptr;
  // With a sequence stabiliser the rotation is applied per vertex, so the frame's single matrix
  // must stay out of mv or the sphere would be stabilised twice.
  if (!s) mv = mv * GetStabilizerRotationMatrix();
  // This has to come before ApplyDrawState and DrawMesh, since it fills the rotation and index
  // buffers and sets drawCount_.
  cameraRefused_ = !UpdateDynamicDoubleFisheyeSphere(s, frameInfo_, mv, camera, newFrame);
  if (cameraRefused_) return;
  gfx().ApplyDrawState(drawState_);
  vsParam_.SetMatrix(0, camera->GetProjectionMatrix() * mv);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, DynamicVertexBlocks::kSphereVSParam.hash, vsParam_.Active(),
                          DynamicVertexBlocks::kSphereVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicVertexBlocks::kFSParam.hash, fsParam_.Active(),
                          DynamicVertexBlocks::kFSParam.byteSize);
  drawnOrientation_ =
      glm::inverse(camera->GetQuaternion()) * glm::quat_cast(glm::mat3(sphereRotation_)) * GetStabilizerQuaternion();
}

void DynamicVertexDoubleFisheyeRenderObject::DrawMesh() {
  if (cameraRefused_ || drawCount_ == 0) return;
  gfx().Draw(Kestrel::PrimitiveGroup(0, drawCount_));
}

bool DynamicVertexDoubleFisheyeRenderObject::UpdateDynamicDoubleFisheyeSphere(SequenceStabilizer* s,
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
  const double t1 = s ? s->ToGyroTimeMs(frameTime, 0) : frameTime.timelineMs;
  const double t2 = s ? s->ToGyroTimeMs(frameTime, 1) : frameTime.timelineMs;
  // A sweep of zero gives every vertex of a lens the same time.
  const double sweep = s ? s->GetSweepTime() : 0.0;
  // Culling uses one rotation for the whole sphere, the one at lens 1's time, because the
  // per-vertex rotations are not known yet.
  const glm::mat4 g = s ? glm::mat4_cast(s->GetStabilizerQuaternion(t1)) : glm::mat4(1.0f);
  const glm::mat4 clip = CullingProjection(*fovCamera, 0.0f) * mv * g;
  const std::vector<uint16_t> visible = VisibleIndices(triangles_, positions_, clip, frustumCulling_, 0.2f);
  // A vertex is shared by up to six triangles and so recurs in `visible`; the flags let it be
  // sampled once.
  std::vector<bool> met(positions_.size(), false);
  std::vector<BandSample> samples;
  for (uint16_t v : visible) {
    if (met[v]) continue;
    met[v] = true;
    const float z = positions_[v].z;
    // The image's y coordinate places the vertex within the sweep, which is centred on the frame
    // time: t1 = 1000, a sweep of 20 and y = 0.25 give 1000 - 10 + 5 = 995 ms.
    const double w1 = t1 - sweep / 2.0 + lens1Coords_[v].y * sweep;
    const double w2 = t2 - sweep / 2.0 + lens2Coords_[v].y * sweep;
    // Positive z belongs to lens 2 and negative z to lens 1. The limits are compared with
    // positions already scaled by the radius, so a larger sphere has a narrower band in angle.
    if (z > 0.05f) {
      samples.emplace_back(v, w2, 0, false, -1, z);
    } else if (z < -0.05f) {
      samples.emplace_back(v, w1, 1, false, -1, z);
    } else {
      samples.emplace_back(v, w1, 1, true, -1, z);
      // The lens-1 sample must be added first: size() - 1 is evaluated before this insertion and
      // so is its index.
      samples.emplace_back(v, w2, 0, true, static_cast<long>(samples.size() - 1), z);
    }
  }
  std::vector<double> times(samples.size());
  for (size_t k = 0; k < samples.size(); ++k) times[k] = samples[k].timeMs;
  const auto [order, quats] = QuaternionsInTimeOrder(s, times);
  if (quats.size() < order.size()) {
    LLOG(ERROR) << "expect quat list size: " << order.size() << ", got: " << quats.size();
    // The rotations, index buffer and drawCount_ keep their earlier values here, and true lets the
    // draw go on with them.
    return true;
  }
  // `order` lists sample indices by time, so each quaternion has to be carried back to its own
  // sample before the pairs can be blended.
  for (size_t k = 0; k < order.size(); ++k) samples[order[k]].q = quats[k];
  for (const BandSample& sample : samples) {
    // The lens-1 half of a band pair is skipped because its partner reads it and writes the
    // vertex.
    if (sample.band && sample.partner < 0) continue;
    // The weight runs from 0 at z = -0.05, all lens 1, to 1 at z = 0.05, all lens 2; z = 0.02
    // gives 0.7.
    const glm::quat q =
        sample.band ? Slerp(samples[sample.partner].q, sample.q, (sample.z + 0.05f) * 10.0f) : sample.q;
    rotations_[sample.vertex] = glm::mat3_cast(q);
  }
  rotations_.Upload(gfx());
  // The size is in bytes, two per index. Vertices outside this list may hold old rotations, which
  // no drawn triangle uses.
  gfx().UpdateIndices(drawState_.Mesh[0], visible.data(), static_cast<int32_t>(visible.size() * sizeof(uint16_t)));
  drawCount_ = static_cast<int32_t>(visible.size());
  return true;
}

}  // namespace olmrender
