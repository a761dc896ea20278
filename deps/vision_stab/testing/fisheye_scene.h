// Test fixtures of the fisheye stabiliser: a textured equirectangular scene
// seen through a 200-degree one-lens fisheye, a shaky camera path with a slow
// pan, clips of it encoded by the ffmpeg tool with a tone for sound, and the
// frame-to-frame shift of a clip's centre measured by phase correlation.
#pragma once

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

#include "lens/geometry_wrapper_base.h"

namespace cvn::visionstab::testing {

// The one-lens offset text (legacy layout, lens type 41: 200 degrees) of a
// lens circle as wide as the frame's shorter side, in the frame's centre.
std::string FisheyeOffset(cv::Size frame);
// The lens model of that text at its own size.
std::shared_ptr<GeometryWrapperBase> FisheyeLens(cv::Size frame);

// Many small shapes of many colours on a gradient, as an equirectangular
// picture (x right, y down, z forward; the centre column looks along z).
cv::Mat MakeScene(int width, unsigned seed);

// What the lens sees with the camera at orientation (camera to world).
cv::Mat RenderFisheye(const cv::Mat& scene, const GeometryWrapperBase& lens, const Eigen::Quaterniond& orientation,
                      cv::Size frame);

struct CameraPath {
  int frames = 60;
  double fps = 30;
  // Turn about the vertical axis per frame, degrees: the deliberate pan.
  double panDegPerFrame = 0.4;
  // Largest jitter of yaw, pitch and roll about the panned view, degrees.
  double shakeDeg = 1.5;
  unsigned seed = 11;

  // Frame k's orientation, camera to world.
  Eigen::Quaterniond Orientation(int k) const;
  // The rotation from frame k - 1's rays to frame k's (current = R previous).
  Eigen::Matrix3d Step(int k) const;
};

// Renders the path through the lens and encodes it (H.264, one encoder
// thread) with a 440 Hz tone (AAC) as long as the frames; false on failure.
bool WriteFisheyeClip(const std::string& path, const CameraPath& plan, cv::Size frame, unsigned sceneSeed = 5);

// The frames of a video, as the OpenCV reader gives them.
std::vector<cv::Mat> ReadFrames(const std::string& path);

// Frame-to-frame shift of the central crop (half the frame's shorter side)
// in degrees, given the pixels per degree at the frame centre.
std::vector<cv::Point2d> CentreShiftsDeg(const std::vector<cv::Mat>& frames, double pixelsPerDegree);

// Pixels per degree near the optical axis of a lens model.
double CentrePixelsPerDegree(const GeometryWrapperBase& lens);

double Mean(const std::vector<double>& values);
double StdDev(const std::vector<double>& values);
double AngleDeg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b);

}  // namespace cvn::visionstab::testing
