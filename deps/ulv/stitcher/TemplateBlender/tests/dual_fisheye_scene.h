// Test scenes for the template blender: a textured equirectangular source
// (row r at colatitude r pi / (rows - 1), column c at longitude
// 2 pi - c 2 pi / cols) and the dual-fisheye frame two lenses of a rig see
// of it, rendered pixel by pixel through the inverse of the lens curve.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace cvn::stitcher::testing {

struct RigLens {
  float centerX = 0, centerY = 0, radius = 0;
  float rotX = 0, rotY = 0, rotZ = 0;
};

struct DualFisheyeRig {
  int lensType = 21;
  int frameWidth = 0, frameHeight = 0;
  RigLens lenses[2];
  // The legacy two-lens offset text of the rig.
  std::string offsetText() const;
  // The first lens alone, in its own square image, as a one-lens offset.
  std::string firstLensOffsetText() const;
};

// Two back-to-back lenses side by side in one frame of 2 s x s pixels.
DualFisheyeRig backToBackRig(int side, int lensType);

// A smooth random texture with edges and a fine grain of `grain` levels
// (standard deviation), reproducible from the seed.
cv::Mat texturedEquirect(int width, int height, unsigned seed, double grain = 40);

// Each fisheye pixel averages samples x samples rays of its area.
cv::Mat renderDualFisheye(const cv::Mat& equirect, const DualFisheyeRig& rig, int samples);

// The world direction each pixel centre of the rig's frame looks along
// (CV_32FC3), zero where neither lens sees: made once for the frames of a
// turning rig.
cv::Mat dualFisheyeRays(const DualFisheyeRig& rig);
// The frame of the rig turned by `turn`: each pixel shows the equirectangular
// scene along turn * its ray (renderDualFisheye of the turned scene with one
// sample a pixel, in one resampling).
cv::Mat renderTurnedDualFisheye(const cv::Mat& equirect, const cv::Mat& rays, const cv::Matx33d& turn);

// The equirectangular picture one lens of the rig gives of a rendered frame,
// resampled through the rig's own lens model; black where it does not see.
cv::Mat lensView(const cv::Mat& frame, const DualFisheyeRig& rig, int lens, int width, int height);

// The scene with `object` pasted over `region` and moved by `degrees` of
// longitude (columns run towards smaller longitudes).
cv::Mat sceneWithObject(const cv::Mat& background, const cv::Mat& object, const cv::Rect& region,
                        double degrees);
// A frame whose two lenses see a near object from either side of the rig's
// centre: lens 0 sees it moved by +parallax / 2 degrees, lens 1 by -parallax / 2.
cv::Mat renderParallaxPair(const cv::Mat& background, const cv::Mat& object, const cv::Rect& region,
                           double parallax, const DualFisheyeRig& rig, int samples);

// PSNR over the pixels the mask selects.
double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask);

// Rows within maxLatitude degrees of the equator; the seam band, pixels
// within halfWidth degrees of the plane between the two lens axes.
cv::Mat latitudeMask(int width, int height, double maxLatitude);
cv::Mat seamBandMask(int width, int height, double halfWidth);

}  // namespace cvn::stitcher::testing
