/*
 * Sets up and feeds the Mercator plane: the base class builds the mesh and pipelines, and each
 * draw uploads a clip transform, the inverse sphere rotation and the projection's half height. The
 * stabiliser is not consulted here, so the sphere rotation alone turns the lookup.
 */
#include "RenderObject/Equirectangular/mercator_plane_render_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "Gfx/Gfx.h"
#include "RenderObject/Equirectangular/mercator_plane_program.h"

namespace olmrender {

namespace {
constexpr float kMaxLatitude = 1.5690509f;  // 89.9 degrees
constexpr float kMinLatitude = 0.0017453292f;  // 0.1 degrees
}  // namespace

MercatorPlaneRenderObject::MercatorPlaneRenderObject(const EquiObjectParams& params, const std::string& name)
    : EquiRenderObject(params, name) {}

MercatorPlaneRenderObject::~MercatorPlaneRenderObject() = default;

float MercatorPlaneRenderObject::ClampLatitudeLimit(float radians) {
  // At 0 the half height would be ln(1) = 0, and each row of the plane would read the same
  // latitude.
  if (!(radians >= kMinLatitude)) return kMinLatitude;  // also NaN
  return std::min(radians, kMaxLatitude);
}

std::map<std::string, Kestrel::ShaderSetup> MercatorPlaneRenderObject::ShaderSetups() {
  return {{"RGB", MercatorPlaneProgram::Setup()},
          {"NV12", MercatorPlaneProgram::SetupNV12()},
          {"YUV", MercatorPlaneProgram::SetupYUV()}};
}

int32_t MercatorPlaneRenderObject::InitRenderResource() { return InitPlaneResource(); }

void MercatorPlaneRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  gfx().ApplyDrawState(drawState_);
  vsParam_[0] = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  vsParam_[1] = glm::mat4(1.0f);
  const float a = ClampLatitudeLimit(params_.maxVerticalAngle);
  const glm::mat4 r = glm::inverse(sphereRotation_);
  std::memcpy(fsParam_.data(), glm::value_ptr(r), 64);
  // The Mercator height of latitude a, which the shader undoes with atan(sinh(y)). For 60 degrees
  // it is ln(2 + 1.7321) = 1.317, and atan(sinh(1.317)) is 60 degrees again. Index 16 is
  // FSParam[4].x, right after the 16 floats of the rotation.
  fsParam_[16] = std::log(1.0f / std::cos(a) + std::tan(a));
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, MercatorPlaneProgram::kVSParam.hash,
                          glm::value_ptr(vsParam_[0]), MercatorPlaneProgram::kVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, MercatorPlaneProgram::kFSParam.hash, fsParam_.data(),
                          MercatorPlaneProgram::kFSParam.byteSize);
}

}  // namespace olmrender
