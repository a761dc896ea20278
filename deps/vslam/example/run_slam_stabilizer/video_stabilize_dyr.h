// The GPU re-render: every frame of the clip decoded, drawn offscreen by the
// plane model of the panorama with its sphere turned by the frame's camera
// orientation, read back as NV12 and encoded into an MP4 without audio.
#pragma once

#include <glm/mat4x4.hpp>

#include <Eigen/Geometry>

#include "stage_context.h"

namespace slam_stabilizer {

// A camera-to-world orientation of the SLAM frame moved into the renderer's
// axes: r q r⁻¹ with r the half turn about X, in single precision.
Eigen::Quaterniond InRendererAxes(const Eigen::Quaterniond& orientation);

// The sphere rotation of an orientation in the renderer's axes, as a
// column-major rotation matrix.
glm::mat4 SphereRotationOf(const Eigen::Quaterniond& orientation);

// 0 done, 3 failed, 5 suspended (kStabilize* of video_stabilize.h).
int RunVideoStabilizeDyr(StageContext& context);

}  // namespace slam_stabilizer
