// Points of a perspective view and points on the unit sphere around the
// scene, for a camera given by its world matrix, vertical field of view
// (radians) and aspect. View points are normalised: (0, 0) top left.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace olmrender {

// Where the ray from the camera through the view point leaves the sphere;
// false when it misses (a camera outside the sphere looking away) and for
// a view point, camera or projection that is not all numbers.
bool ViewPointToUnitSphere(const glm::vec2& viewPoint, const glm::mat4& cameraWorld, float fov, float aspect,
                           glm::vec3& hit);

// The view point of a sphere point; false when it lies outside the depth
// range (no view point then) or outside the view (the point is still given).
bool UnitSphereToViewPoint(const glm::vec3& point, const glm::mat4& cameraWorld, float fov, float aspect,
                           glm::vec2& viewPoint);

}  // namespace olmrender
