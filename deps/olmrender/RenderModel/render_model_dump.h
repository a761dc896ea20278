// Plain-text dumps of a render-model type, a render model and its camera
// controller, one "label value" item per line, for debugging; and the
// camera-limits record whose defaults and clamps go with them.
#pragma once

#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include <glm/mat4x4.hpp>

#include "RenderModel/render_model_type.h"

namespace olmrender {

class BaseCameraController;
class CameraController;
class PlaneStitchingRenderModel;
class RenderModel;
class SphereRenderModel;

// Angles in radians.
struct CameraLimits {
  CameraLimits() = default;
  CameraLimits(float minPitch, float maxPitch, float minFov, float maxFov, float minDistance, float maxDistance,
               float minYaw, float maxYaw)
      : minPitch(minPitch), maxPitch(maxPitch), minFov(minFov), maxFov(maxFov), minDistance(minDistance),
        maxDistance(maxDistance), minYaw(minYaw), maxYaw(maxYaw) {}

  float ClampPitch(float v) const { return Clamp(v, minPitch, maxPitch); }
  float ClampFov(float v) const { return Clamp(v, minFov, maxFov); }
  float ClampDistance(float v) const { return Clamp(v, minDistance, maxDistance); }
  float ClampYaw(float v) const { return Clamp(v, minYaw, maxYaw); }

  float minPitch = std::numeric_limits<float>::lowest();
  float maxPitch = std::numeric_limits<float>::max();
  float minFov = 1.6580628f;  // 95 degrees
  float maxFov = 1.6580628f;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
  float minYaw = std::numeric_limits<float>::lowest();
  float maxYaw = std::numeric_limits<float>::max();

 private:
  static float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
};

// A type without a category ends the program (its GetCategory check).
bool DumpRenderModelType(std::ostream& os, const RenderModelType& type);
bool DumpSphereRenderModel(std::ostream& os, const std::shared_ptr<SphereRenderModel>& model);
bool DumpPlaneStitchingRenderModel(std::ostream& os, const std::shared_ptr<PlaneStitchingRenderModel>& model);
bool DumpCameraController(std::ostream& os, const std::shared_ptr<CameraController>& controller);
bool DumpBaseCameraController(std::ostream& os, const std::shared_ptr<BaseCameraController>& controller);
// False when the file cannot be opened; a model that is neither a sphere
// nor a plane-stitching model leaves the file empty.
bool DumpRenderModelTypeToFile(const std::string& path, const RenderModelType& type);
bool DumpRenderModelToFile(const std::string& path, const std::shared_ptr<RenderModel>& model);

std::string FloatToString(float v);
std::string Vec4ToString(float x, float y, float z, float w);
std::string Mat4ToString(const glm::mat4& m);

}  // namespace olmrender
