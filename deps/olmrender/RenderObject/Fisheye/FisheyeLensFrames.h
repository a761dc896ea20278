// Where the fisheye objects' directions meet the lenses: the rotation that
// brings a sphere direction into a lens frame (optical axis +z), the
// equirectangular direction of a plane coordinate, and the blend-space
// matrix of the lens offset.
#pragma once

#include <string>
#include <utility>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "RenderModel/fisheye_model.h"

namespace olmrender {

// RotateMatrix (turned by pi about z when asked) times the axis swap, 4x4.
glm::mat4 LensFrameMatrix(const FisheyeImageModel& lens, bool halfTurn);
// (-sin theta sin phi, cos phi, cos theta sin phi).
glm::vec3 EquirectDirection(float phi, float theta);
// The angles from +z (radians) a lens of field of view `fovDeg` covers on
// the sphere: (0, h) when its lens frame looks along +z, (pi - h, pi) when
// along -z; h is half the field of view.
std::pair<float, float> LensAngleRange(const glm::mat3& lensFrame, float fovDeg);
// The weight of lens 1 for a direction `angleDeg` degrees from the -z axis
// (lens 2's), across a seam band `blendDeg` wide around 90 degrees: 1 inside
// lens 1's side, 0 inside lens 2's. A band of 0 degrees is a hard seam, half
// and half on the seam itself.
float LensBlendWeight(float angleDeg, float blendDeg);
// The template matrix of the offset, transposed, as a 4x4 matrix.
glm::mat4 BlendSpaceMatrix(const std::string& offsetText);

}  // namespace olmrender
