/*
 * Draws the turned equirectangular plane by handing two uniform blocks to the shaders that
 * EquiPlaneProgram builds: a clip transform for the vertex stage and a direction rotation for the
 * fragment stage. The mesh and pipelines come from the base class's InitPlaneResource.
 * ApplyRenderState refills both blocks at each draw, so a changed rotation needs no rebuilt mesh.
 */
#include "RenderObject/Equirectangular/equi_plane_render_object.h"

#include <glm/gtc/type_ptr.hpp>

#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/EquiPlaneProgram.h"

namespace olmrender {

EquiPlaneRenderObject::EquiPlaneRenderObject(const EquiObjectParams& params, const std::string& name)
    : EquiRenderObject(params, name) {}

EquiPlaneRenderObject::~EquiPlaneRenderObject() = default;

std::map<std::string, Kestrel::ShaderSetup> EquiPlaneRenderObject::ShaderSetups() {
  return {{"RGB", EquiPlaneProgram::Setup()},
          {"NV12", EquiPlaneProgram::SetupNV12()},
          {"YUV", EquiPlaneProgram::SetupYUV()}};
}

std::map<std::string, Kestrel::ShaderSetup> EquiPlaneRenderObject::SingleTexelShaderSetups() {
  const auto single = EquiPlaneProgram::Sampling::SingleTexel;
  return {{"RGB", EquiPlaneProgram::Setup(single)},
          {"NV12", EquiPlaneProgram::SetupNV12(single)},
          {"YUV", EquiPlaneProgram::SetupYUV(single)}};
}

int32_t EquiPlaneRenderObject::InitRenderResource() { return InitPlaneResource(); }

void EquiPlaneRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  gfx().ApplyDrawState(drawState_);
  // Without an active stabiliser t is the identity, so the sphere rotation alone turns the lookup.
  const glm::mat4 t = HasActiveStabilizer() ? GetStabilizerRotationMatrix() : glm::mat4(1.0f);
  vsParam_[0] = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  vsParam_[1] = glm::mat4(1.0f);
  // Read as a product on column vectors, this turns a direction by t first and then by the inverse
  // sphere rotation. The order matters, since rotations about different axes do not commute.
  fsParam_ = glm::inverse(sphereRotation_) * t;
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, EquiPlaneProgram::kVSParam.hash, glm::value_ptr(vsParam_[0]),
                          EquiPlaneProgram::kVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, EquiPlaneProgram::kFSParam.hash, glm::value_ptr(fsParam_),
                          EquiPlaneProgram::kFSParam.byteSize);
  // The drawn orientation carries the stabiliser's quaternion whether or not
  // it turns the picture, as the sphere object's does.
  drawnOrientation_ = glm::inverse(glm::quat_cast(glm::mat3(sphereRotation_))) * GetStabilizerQuaternion();
}

}  // namespace olmrender
