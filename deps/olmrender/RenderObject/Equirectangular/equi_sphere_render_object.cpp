/*
 * Draws the frame by putting it on a sphere mesh as a texture and turning that mesh with one
 * matrix. InitRenderResource builds the sphere from the parameters, UpdateMediaTextures runs the
 * base update and may store a rotation in frameRotation_, and ApplyRenderState picks the
 * stabiliser or that rotation, uploads the matrix and records the drawn orientation.
 * frameRotation_ carries the turn from update to draw, so a frame's update has to come before its
 * draw.
 */
#include "RenderObject/Equirectangular/equi_sphere_render_object.h"

#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "Base/FrameTextureData.h"
#include "Base/ImageCPUData.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "Media/SphereBuilder.h"
#include "llog/llog.h"

namespace olmrender {

namespace program = graphics_program;

EquiSphereRenderObject::EquiSphereRenderObject(const EquiObjectParams& params, const std::string& name)
    : EquiRenderObject(params, name) {}

EquiSphereRenderObject::~EquiSphereRenderObject() = default;

std::map<std::string, Kestrel::ShaderSetup> EquiSphereRenderObject::ShaderSetups() {
  return {{"RGB", program::NormalProgram()}, {"NV12", program::NormalProgramNV12()}, {"YUV", program::NormalProgramYUV()}};
}

std::map<std::string, Kestrel::ShaderSetup> EquiSphereRenderObject::SingleTexelShaderSetups() {
  const auto single = program::Sampling::SingleTexel;
  return {{"RGB", program::NormalProgram(single)},
          {"NV12", program::NormalProgramNV12(single)},
          {"YUV", program::NormalProgramYUV(single)}};
}

int32_t EquiSphereRenderObject::InitRenderResource() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  // A half panorama covers the half sphere.
  auto mesh = BuildSphere(params_.radius, static_cast<unsigned>(params_.slice), params_.stack, layout,
                          params_.inputEquiType == 1 ? 1 : 0, params_.imageLayout, glm::mat4(1.0f));
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  // Back faces are culled here, whereas the planes cull front faces.
  SetupPipelineGroup(PipelineFor(mesh.Setup, false));
  return 0;
}

bool EquiSphereRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                 const cvn::MediaSampleTime& frameInfo) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, frameInfo)) return false;
  const std::shared_ptr<ImageCPUData> rotation = frame->GetSideData(ROTATION_QUAT);
  // A frame without a rotation is valid and leaves frameRotation_ as it was.
  if (!rotation) return true;
  if (rotation->DataSize() != 16) {
    LLOG(WARNING) << "please check data size.expect 4 float data, which contains glm::quat<float>.";
    return false;
  }
  // The bytes are copied into floats rather than read through a cast pointer, so the side data
  // needs no float alignment. As w comes first, the values 1, 0, 0, 0 give the identity.
  float wxyz[4];
  std::memcpy(wxyz, rotation->Data(), 16);
  frameRotation_ = glm::quat(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
  return true;
}

void EquiSphereRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  gfx().ApplyDrawState(drawState_);
  glm::mat4 r(1.0f);
  const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
  // An active stabiliser wins over the frame's rotation, which then stays stored.
  if (HasActiveStabilizer()) {
    r = glm::inverse(GetStabilizerRotationMatrix());
  } else if (frameRotation_ != identity) {
    // One received rotation turns one draw.
    r = glm::mat4_cast(frameRotation_);
    frameRotation_ = identity;
  }
  // Read from the right: a vertex is turned by r, then by the sphere rotation, then placed in the
  // world, brought into camera space and projected.
  vsParam_ = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix() * sphereRotation_ * r;
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program::kVSParam64.hash, glm::value_ptr(vsParam_),
                          program::kVSParam64.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, program::kFSParam.hash, fsParam_.data(),
                          program::kFSParam.byteSize);
  const glm::quat s = glm::quat_cast(glm::mat3(sphereRotation_));
  drawnOrientation_ = glm::inverse(camera->GetQuaternion()) * s * glm::inverse(GetStabilizerQuaternion());
}

}  // namespace olmrender
