/*
 * Draws both lenses as a flat equirectangular plane, stabilised per vertex. InitRenderResource
 * builds the plane, stores the sphere direction of each vertex and writes the lens parameters that
 * the vertex stage needs. For each frame ApplyRenderState first has
 * UpdateDynamicDoubleFisheyePlane work out which lens row a vertex falls on, turn that into a
 * capture time and upload the rotation for that time. It then binds the meshes and sends the
 * uniforms. Without a sequence stabiliser one matrix for the whole frame takes over.
 */
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"
#include "RenderObject/Fisheye/FisheyeLensFrames.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Util/geometry_builder.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.1415927f;

Kestrel::VertexLayout PlaneLayout() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  return layout;
}

}  // namespace

DynamicVertexDoubleFisheyeStitchObject::DynamicVertexDoubleFisheyeStitchObject(const Setup& setup,
                                                                               const std::string& name)
    : FisheyeRenderObject(setup, name) {
  // The listed slots are those written with SetMatrix. Slots 16 to 19 are left out because they
  // hold the plain lens numbers, floats 64 to 79.
  InitProgramBlocks(this, vsParam_, {0, 4, 8, 12, 20, 24}, fsParam_, texFormatParam_,
                    setup_.imageLayout.value() == 2);
}

DynamicVertexDoubleFisheyeStitchObject::~DynamicVertexDoubleFisheyeStitchObject() = default;

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexDoubleFisheyeStitchObject::ShaderSetups() {
  return Setups(graphics_program::Sampling::Box);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexDoubleFisheyeStitchObject::SingleTexelShaderSetups() {
  return Setups(graphics_program::Sampling::SingleTexel);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexDoubleFisheyeStitchObject::Setups(graphics_program::Sampling sampling) {
  if (setup_.imageLayout.value() == 2) {
    return {{"RGB", DynamicVertexDoubleFisheye2TexturesStitchProgram::Setup(sampling)},
            {"NV12", DynamicVertexDoubleFisheye2TexturesStitchProgram_NV12::Setup(sampling)},
            {"YUV", DynamicVertexDoubleFisheye2TexturesStitchProgram_YUV::Setup(sampling)}};
  }
  return {{"RGB", DynamicVertexDoubleFisheyeStitchProgram::Setup(sampling)},
          {"NV12", DynamicVertexDoubleFisheyeStitchProgram_NV12::Setup(sampling)},
          {"YUV", DynamicVertexDoubleFisheyeStitchProgram_YUV::Setup(sampling)}};
}

bool DynamicVertexDoubleFisheyeStitchObject::SetupDynamicDoubleFisheyePlane() {
  const auto& lenses = setup_.fisheyeModel->lenses_;
  if (lenses.size() < 2) {
    LLOG(ERROR) << "render model setup error, single fisheye offset but use double fisheye model";
    return false;
  }
  // Cutting to 3 x 3 keeps the rotation alone, which the update later converts to a quaternion.
  lens1Rotation_ = glm::mat3(LensFrameMatrix(lenses[0], false));
  lens2Rotation_ = glm::mat3(LensFrameMatrix(lenses[1], true));
  const int cols = setup_.slices, rows = setup_.stacks;
  const size_t count = GridVertexCount(cols, rows);
  if (count == 0) {
    LLOG(ERROR) << "render model setup error, a plane of " << cols << " x " << rows
                << " cells that 16-bit vertex indices cannot address";
    return false;
  }
  auto mesh = BuildPlane(cols, rows, PlaneLayout());
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  if (!rotations_.Create(gfx(), count)) return false;
  drawState_.Mesh[1] = rotations_.Mesh();
  // Filled only after the buffers exist, so an empty directions_ tells the update that setup did
  // not finish.
  directions_.resize(count);
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= cols; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(cols);
      const float v = static_cast<float>(i) / static_cast<float>(rows);
      // The index runs row by row with a stride of cols + 1 and is also the index into rotations_,
      // so it must agree with the plane mesh's vertex order. For 4 x 2 cells, i = 1 and j = 1 give
      // index 6, u = 0.25, v = 0.5 and both angles pi / 2. The polar angle is zero at v = 1.
      directions_[static_cast<size_t>(i) * (cols + 1) + j] = EquirectDirection((1.0f - v) * kPi, 2.0f * kPi * u);
    }
  }
  return true;
}

int32_t DynamicVertexDoubleFisheyeStitchObject::InitRenderResource() {
  if (!SetupDynamicDoubleFisheyePlane()) return -1;
  const FisheyeModel& model = *setup_.fisheyeModel;
  const FisheyeImageModel& l1 = model.lenses_[0];
  const FisheyeImageModel& l2 = model.lenses_[1];
  vsParam_.SetMatrix(0, glm::mat4(lens1Rotation_));
  vsParam_.SetMatrix(4, glm::mat4(lens2Rotation_));
  vsParam_.SetMatrix(8, sphereRotation_);
  float* vs = vsParam_.Active();
  // The distortion values have floats 64 to 68 to themselves; a sixth would be overwritten by the
  // field of view. Distortion, field of view and image size come from lens 1, while centre and
  // radius are given for each lens.
  std::copy(l1.distortion_.begin(), l1.distortion_.end(), vs + 64);
  vs[69] = l1.fov_;
  vs[70] = static_cast<float>(model.blendAngle_);
  vs[71] = static_cast<float>(l1.width_);
  vs[72] = static_cast<float>(l1.height_);
  vs[73] = l1.centerX_;
  vs[74] = l1.centerY_;
  vs[75] = l1.radius_;
  vs[76] = l2.centerX_;
  vs[77] = l2.centerY_;
  vs[78] = l2.radius_;
  vs[79] = 1.0f;
  vsParam_.SetMatrix(24, BlendSpaceMatrix(model.ToString()));
  float* fs = fsParam_.Active();
  // These floats mean something else than in the sphere object, though the block is the same:
  // float 0 here is the left lens's horizontal flip.
  fs[0] = model.horizontalFlipLeft_ ? 1.0f : 0.0f;
  fs[1] = 1.0f;
  fs[2] = static_cast<float>(model.blendAngle_);
  SetupPipelineGroup(DynamicVertexPipeline(PlaneLayout(), false, gfx().GfxSetup().SampleCount));
  // Success is 1 here and failure -1.
  return 1;
}

void DynamicVertexDoubleFisheyeStitchObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  texFormatParam_.ApplyTextureFormat(mediaTexture);
}

void DynamicVertexDoubleFisheyeStitchObject::ApplyRenderState(Kestrel::Camera* camera, bool newFrame) {
  SequenceStabilizer* s =
      HasActiveStabilizer() && setup_.dynamicVertex ? stabilizer_->AsSequenceStabilizer() : nullptr;
  const glm::quat frame = GetOrientationQuaternion() * GetStabilizerQuaternion();
  // With a sequence stabiliser the vertex rotations already hold the stabilisation, so the frame
  // matrix is identity and does not apply it again.
  const glm::mat4 d = s ? glm::mat4(1.0f) : glm::mat4_cast(frame);
  UpdateDynamicDoubleFisheyePlane(s, frameInfo_, newFrame);
  gfx().ApplyDrawState(drawState_);
  vsParam_.SetMatrix(12, d);
  vsParam_.SetMatrix(20, camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix());
  // Written again for each draw, so a sphere rotation changed after setup takes effect.
  vsParam_.SetMatrix(8, sphereRotation_);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, DynamicVertexBlocks::kPlaneVSParam.hash, vsParam_.Active(),
                          DynamicVertexBlocks::kPlaneVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicVertexBlocks::kFSParam.hash, fsParam_.Active(),
                          DynamicVertexBlocks::kFSParam.byteSize);
  drawnOrientation_ = glm::quat_cast(glm::mat3(sphereRotation_)) * frame;
}

void DynamicVertexDoubleFisheyeStitchObject::UpdateDynamicDoubleFisheyePlane(SequenceStabilizer* s,
                                                                             const cvn::MediaSampleTime& frameTime,
                                                                             bool newFrame) {
  if (directions_.empty()) return;  // nothing built
  // Asked on every call, before newFrame is looked at. The camera plays no part in the test
  // because the rotations do not depend on the view.
  const bool changed = CheckStabilizerChanged();
  if (!((newFrame && s) || changed)) return;
  const FisheyeModel& model = *setup_.fisheyeModel;
  const double t1 = s ? s->ToGyroTimeMs(frameTime, 0) : frameTime.timelineMs;
  const double t2 = s ? s->ToGyroTimeMs(frameTime, 1) : frameTime.timelineMs;
  const double sweep = s ? static_cast<float>(s->GetSweepTime()) : 0.0;
  const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
  // Undoes the stabilisation to find where an output direction lies in the lenses. The rotation at
  // t1 serves every vertex here, since a vertex's own time is known only once its row is.
  const glm::quat qc = s ? glm::inverse(s->GetFilterQuaternion(t1) * s->GetStabilizerQuaternion(t1)) : identity;
  const glm::quat qa = glm::inverse(glm::quat_cast(glm::mat3(sphereRotation_)));
  const glm::quat p1 = glm::quat_cast(lens1Rotation_), p2 = glm::quat_cast(lens2Rotation_);
  const float beta = static_cast<float>(model.blendAngle_);
  std::vector<VertexTimeSample> samples;
  std::vector<double> times;
  // Both vectors grow together, so an index from the time ordering is valid in either. The cast to
  // 16 bits fits because setup refused larger grids.
  const auto add = [&](size_t i, double time, uint8_t lens) {
    samples.push_back({static_cast<uint16_t>(i), time, lens});
    times.push_back(time);
  };
  for (size_t i = 0; i < directions_.size(); ++i) {
    const glm::vec3 p = qc * (qa * directions_[i]);
    // The angle from the -z axis in degrees: (0, 0, -1) gives 0, (1, 0, 0) gives 90 and (0, 0, 1)
    // gives 180.
    const float angle = std::atan2(std::sqrt(p.x * p.x + p.y * p.y), -p.z) * 57.29578f;
    const float alpha = LensBlendWeight(angle, beta);
    float x = 0.0f, y = 0.0f;
    // A weight strictly between 0 and 1 passes both tests and gives the vertex a sample in each
    // lens; at exactly 0 or 1 one lens is enough.
    if (alpha != 0.0f) {
      const glm::vec3 r = p1 * p;
      model.SpherePosToLeftImagePos(r.x, r.y, r.z, &x, &y);
      // y moves the time across the sweep around t1: with t1 = 1000, a sweep of 20 and y = 0.75
      // the row was taken at 990 + 15 = 1005 ms.
      add(i, t1 - sweep / 2.0 + y * sweep, 1);
    }
    if (alpha != 1.0f) {
      const glm::vec3 r = p2 * p;
      model.SpherePosToRightImagePos(r.x, r.y, r.z, &x, &y);
      add(i, t2 - sweep / 2.0 + y * sweep, 0);
    }
  }
  const auto [order, quats] = QuaternionsInTimeOrder(s, times);
  if (quats.size() != order.size()) {
    LLOG(ERROR) << "failed get quat list from stabilizer, expect: " << order.size() << ", got: " << quats.size();
    // The rotations uploaded earlier stay in use.
    return;
  }
  const glm::quat o = s ? s->GetFilterQuaternion(t1) : identity;
  // The filter rotation at t1 is common to all vertices and multiplies from the left, so it acts
  // after the vertex's own rotation. `order` leads from a quaternion to its sample and from there
  // to the vertex; where a vertex has two samples, the later one in `order` stands.
  for (size_t k = 0; k < order.size(); ++k) rotations_[samples[order[k]].vertex] = glm::mat3_cast(o * quats[k]);
  rotations_.Upload(gfx());
}

}  // namespace olmrender
