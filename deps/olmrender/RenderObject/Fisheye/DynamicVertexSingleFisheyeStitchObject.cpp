/*
 * Draws one fisheye lens as a plane whose vertices each carry their own rotation.
 * InitRenderResource must succeed before drawing: it picks the lens, builds the grid mesh with one
 * sphere direction per vertex, and fills the uniforms that stay fixed. On each draw
 * ApplyRenderState chooses between per-vertex and whole-frame stabilisation, lets
 * UpdateDynamicSingleFisheyePlane rewrite the rotation buffer if needed, then applies the draw
 * state and uniforms. The directions, the rotations and the mesh vertices share one index order,
 * row by row.
 */
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeStitchObject.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"
#include "RenderObject/Fisheye/FisheyeLensFrames.h"
#include "RenderObject/Fisheye/ProgramVariantPair.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Util/geometry_builder.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.1415927f;

// Copies 16 floats (64 bytes) in glm's column-major order, so each column fills one four-float
// register; the caller must leave room for them at slot.
void PutMatrix(float* slot, const glm::mat4& m) { std::memcpy(slot, glm::value_ptr(m), 64); }

}  // namespace

DynamicVertexSingleFisheyeStitchObject::DynamicVertexSingleFisheyeStitchObject(const Setup& setup,
                                                                               const std::string& name, float span,
                                                                               int32_t fisheyeIndex)
    : FisheyeRenderObject(setup, name), span_(span), fisheyeIndex_(fisheyeIndex) {
  // Slots count registers of four floats, so slot 8 is float 32, the same place ApplyRenderState
  // writes as vs + 32. Registers 4 to 7 are left out because they hold lens numbers, not a matrix.
  for (int slot : {0, 8, 12, 16}) PutMatrix(vsParam_.data() + 4 * slot, glm::mat4(1.0f));
  PutMatrix(texFormatParam_.data(), glm::mat4(1.0f));
  PutMatrix(texFormatParam_.data() + 16, glm::mat4(1.0f));
}

DynamicVertexSingleFisheyeStitchObject::~DynamicVertexSingleFisheyeStitchObject() = default;

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexSingleFisheyeStitchObject::ShaderSetups() {
  return Setups(graphics_program::Sampling::Box);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexSingleFisheyeStitchObject::SingleTexelShaderSetups() {
  return Setups(graphics_program::Sampling::SingleTexel);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicVertexSingleFisheyeStitchObject::Setups(graphics_program::Sampling sampling) {
  return {{"RGB", DynamicVertexSingleFisheyeStitchProgram::Setup(sampling)},
          {"NV12", DynamicVertexSingleFisheyeStitchProgram_NV12::Setup(sampling)},
          {"YUV", DynamicVertexSingleFisheyeStitchProgram_YUV::Setup(sampling)}};
}

bool DynamicVertexSingleFisheyeStitchObject::SetupDynamicSingleFisheyePlane() {
  const auto& lenses = setup_.fisheyeModel->lenses_;
  if (fisheyeIndex_ < 0 || static_cast<size_t>(fisheyeIndex_) >= lenses.size()) {
    LLOG(ERROR) << "render model setup error, fisheye index " << fisheyeIndex_ << " but the model has "
                << lenses.size() << " lens models";
    return false;
  }
  // In whole-frame coordinates: the lens's half-frame model would spread its
  // half of a side-by-side frame over the whole texture.
  lens_ = lenses[static_cast<size_t>(fisheyeIndex_)];
  // False only for index 1 of a model whose first lens has type 32; any other lens gets the half
  // turn. The type is read from lens 0, not from the chosen lens.
  const bool halfTurn = !(lenses[0].lensType_ == 32 && fisheyeIndex_ == 1);
  lensRotation_ = glm::mat3(LensFrameMatrix(lens_, halfTurn));

  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  const int cols = setup_.slices, rows = setup_.stacks;
  // Checked before anything is allocated, because vertex numbers are later stored as uint16_t in
  // the time samples.
  const size_t count = GridVertexCount(cols, rows);
  if (count == 0) {
    LLOG(ERROR) << "render model setup error, a plane of " << cols << " x " << rows
                << " cells that 16-bit vertex indices cannot address";
    return false;
  }
  auto mesh = BuildPlane(cols, rows, layout);
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  if (!rotations_.Create(gfx(), count)) return false;
  drawState_.Mesh[1] = rotations_.Mesh();
  // Filled only once the rotation buffer exists: an empty list is how the update recognises that
  // nothing was built.
  directions_.resize(count);
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= cols; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(cols);
      const float v = static_cast<float>(i) / static_cast<float>(rows);
      // A row has cols + 1 vertices, hence the stride. The longitude is centred on pi for any
      // span: with span pi, u from 0 to 1 gives pi/2 to 3 pi/2, and u = 0.5, v = 0.5 gives (0, 0,
      // -1). Since v = 0 maps to phi = pi, the first row points to -y.
      directions_[static_cast<size_t>(i) * (cols + 1) + j] =
          EquirectDirection((1.0f - v) * kPi, u * span_ + (kPi - span_ * 0.5f));
    }
  }
  return true;
}

int32_t DynamicVertexSingleFisheyeStitchObject::InitRenderResource() {
  if (!SetupDynamicSingleFisheyePlane()) return -1;
  float* vs = vsParam_.data();
  PutMatrix(vs, glm::mat4(lensRotation_));
  // Five distortion coefficients take floats 16 to 20, so the field of view follows directly at
  // 21.
  std::memcpy(vs + 16, lens_.distortion_.data(), 5 * sizeof(float));
  vs[21] = lens_.fov_;
  vs[22] = 0.0f;
  vs[23] = static_cast<float>(lens_.width_);
  vs[24] = static_cast<float>(lens_.height_);
  vs[25] = lens_.centerX_;
  vs[26] = lens_.centerY_;
  vs[27] = lens_.radius_;
  // The same span and start longitude that directions_ was built with; changing one without the
  // other would pair a vertex with another direction's rotation.
  vs[28] = span_;
  vs[29] = kPi - span_ * 0.5f;
  vs[30] = 0.0f;
  vs[31] = 1.0f;
  PutMatrix(vs + 48, sphereRotation_);
  vs[80] = 1.0f;
  // From the lens's own axis: the index alone would put the second lens of
  // a two-lens offset on the side its lens frame does not look at.
  const auto range = LensAngleRange(lensRotation_, lens_.fov_);
  fsParam_[0] = range.first;
  fsParam_[1] = range.second;

  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  SetupPipelineGroup(DynamicVertexPipeline(layout, false, gfx().GfxSetup().SampleCount));
  return 1;
}

void DynamicVertexSingleFisheyeStitchObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  ApplyTexFormatParam(*this, mediaTexture, texFormatParam_.data());
}

void DynamicVertexSingleFisheyeStitchObject::ApplyRenderState(Kestrel::Camera* camera, bool newFrame) {
  // Per-vertex mode needs an active stabiliser, the dynamicVertex setting and a sequence
  // stabiliser. If one is lacking, s is null and a single rotation serves the whole frame.
  SequenceStabilizer* s =
      HasActiveStabilizer() && setup_.dynamicVertex ? stabilizer_->AsSequenceStabilizer() : nullptr;
  float* vs = vsParam_.data();
  // With s the stabilisation sits in the vertex buffer, so this matrix stays identity; otherwise
  // it would be applied on top of the per-vertex rotations. vs[80] tells the program which mode
  // holds.
  const glm::mat4 f = s ? glm::mat4(1.0f) : glm::mat4_cast(GetOrientationQuaternion() * GetStabilizerQuaternion());
  PutMatrix(vs + 32, f);
  vs[80] = s ? 1.0f : 0.0f;
  UpdateDynamicSingleFisheyePlane(s, frameInfo_, newFrame);
  gfx().ApplyDrawState(drawState_);
  PutMatrix(vs + 64, camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix());
  PutMatrix(vs + 48, sphereRotation_);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, DynamicVertexBlocks::kSinglePlaneVSParam.hash, vs,
                          DynamicVertexBlocks::kSinglePlaneVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicVertexBlocks::kFSParam.hash, fsParam_.data(),
                          DynamicVertexBlocks::kFSParam.byteSize);
}

// Uses the frame-centre rotation to estimate which image row each vertex samples, turns that row
// into a capture time, then fetches the rotation for that time.
void DynamicVertexSingleFisheyeStitchObject::UpdateDynamicSingleFisheyePlane(SequenceStabilizer* s,
                                                                             const cvn::MediaSampleTime& frameTime,
                                                                             bool newFrame) {
  if (directions_.empty()) return;  // nothing built
  // Called outside the condition below so that it runs on each update of a built plane; placed
  // after the || it would be skipped on new stabilised frames.
  const bool changed = CheckStabilizerChanged();
  if (!((newFrame && s) || changed)) return;
  const double t = s ? s->ToGyroTimeMs(frameTime, 0) : frameTime.timelineMs;
  // Stays zero without a stabiliser or when the boundary check reports true; all samples then fall
  // on time t.
  double sweep = 0.0;
  if (s && !s->CheckIfOutofBoundry(frameTime, true)) sweep = static_cast<float>(s->GetSweepTime());
  const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
  const glm::quat sc = s ? s->GetFilterQuaternion(t) * s->GetStabilizerQuaternion(t) : identity;
  const glm::quat qc = glm::inverse(sc);
  const glm::quat qa = glm::inverse(glm::quat_cast(glm::mat3(sphereRotation_)));
  const glm::quat pl = glm::quat_cast(lensRotation_);
  const glm::mat3 centre = glm::mat3_cast(sc);
  std::vector<VertexTimeSample> samples;
  std::vector<double> times;
  for (size_t i = 0; i < directions_.size(); ++i) {
    const glm::vec3 r = pl * (qc * (qa * directions_[i]));
    float x = 0.0f, y = 0.0f;
    if (lens_.SpherePosToImagePosInFov(r.x, r.y, r.z, 5.0f, &x, &y)) {
      // y = 0.5 is captured at t itself. With t = 1000, a sweep of 20 and y = 0.25 the time is
      // 1000 - 10 + 5 = 995.
      const double time = t - sweep / 2.0 + y * sweep;
      samples.push_back({static_cast<uint16_t>(i), time, 1});
      times.push_back(time);
    } else {
      rotations_[i] = centre;
    }
  }
  const auto [order, quats] = QuaternionsInTimeOrder(s, times);
  // Leaves before the upload, so no incomplete set of rotations is sent.
  if (quats.size() != order.size()) {
    LLOG(ERROR) << "failed get quat list from stabilizer, expect: " << order.size() << ", got: " << quats.size();
    return;
  }
  // The filter rotation is taken once at frame time t; only the stabiliser rotation varies from
  // row to row. order[k] leads from the k-th quaternion back to its sample, and from there to the
  // vertex.
  const glm::quat o = s ? s->GetFilterQuaternion(t) : identity;
  for (size_t k = 0; k < order.size(); ++k) rotations_[samples[order[k]].vertex] = glm::mat3_cast(o * quats[k]);
  rotations_.Upload(gfx());
}

}  // namespace olmrender
