// Fixtures of the multi-lens tests: calibration texts of one or two
// back-to-back 200° lenses, gyro stabilisers integrated over a hand-held
// motion, and the single-lens renderer each lens of the system should equal.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GlidelockRender/glidelock_render2.h"
#include "GlidelockRender/multi_glidelock_system.h"
#include "GlidelockRender/static_maps.h"
#include "lens/lens_calib.h"
#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"
#include "lens/offset_angles.h"
#include "motion_fixture.h"
#include "stabilizer/gyro_stabilizer.h"

namespace glidelock::testing {

constexpr int kLensImage = 720;

// Lens 0 looks along +x, lens 1 along −x, both with a slight distortion.
inline std::string RigText(int lensCount) {
  cvn::LensCalibList list;
  list.Resize(lensCount);
  for (int i = 0; i < lensCount; ++i) {
    cvn::LensCalib& c = list[static_cast<size_t>(i)];
    c.distortion = {1, 0.011 * (i + 1), -0.02, 0.0015};
    c.width = c.height = 1440;
    c.cx = 719.5 + i;
    c.cy = 718.25 - i;
    c.fx = c.fy = 720 / (100 * M_PI / 180);
    c.lensType = 12;
    c.modelType = 0;
    c.rotation = cvn::OffsetAnglesToRotation(i == 0 ? 1.5 : 181.0, 0.7 - i, -0.4 + 0.3 * i);
    c.lensVersion = 1;
  }
  std::string text;
  EXPECT_EQ(cvn::FormatLensCalibsV2(list, text), 0);
  return text;
}

// A stabiliser that integrated 3 s of a hand-held camera; an empty one for
// seed 0.
inline std::shared_ptr<cvn::Stabilizer::GyroStabilizer> HandHeldStabilizer(unsigned seed) {
  auto s = std::make_shared<cvn::Stabilizer::GyroStabilizer>(-1, 6, 1);
  if (seed != 0) {
    EXPECT_EQ(s->Process(cvn::test::Record(cvn::test::HandHeld(seed, 0.2), 200, 3.0), false, true), 0);
  }
  return s;
}

// Lens i of the text on its own, as a single renderer on the CPU.
inline std::unique_ptr<GlidelockRender2> SingleLensRenderer(const std::string& text, size_t i, int mapCols,
                                                            int mapRows,
                                                            std::shared_ptr<cvn::Stabilizer::GyroStabilizer> s) {
  cvn::LensCalibList lenses;
  EXPECT_EQ(cvn::ParseLensCalibs(text, lenses), 0);
  const cvn::LensCalib& lens = lenses[i];
  cvn::GeometryPtr geometry = cvn::CreateLensGeometry(cvn::LensCalibToGeometryParams(lens), lens.modelType);
  geometry->Rescale(kLensImage, kLensImage);
  geometry->SetFov(cvn::GetFovByLensType(lens.lensType) * M_PI / 180 * 1.05);
  auto r = std::make_unique<GlidelockRender2>();
  r->InitProjection(geometry, SphereGrid::ForMap(mapCols, mapRows, 0), kLensImage, kLensImage, true);
  r->SetStabilizer(std::move(s));
  return r;
}

// The lens's mounting as the system should take it: a half turn about z on
// the first of two lenses.
inline Eigen::Quaterniond MountingOf(const std::string& text, size_t i) {
  cvn::LensCalibList lenses;
  EXPECT_EQ(cvn::ParseLensCalibs(text, lenses), 0);
  const Eigen::Quaterniond l(lenses[i].rotation);
  return lenses.Count() == 2 && i == 0 ? l * Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ()))
                                       : l;
}

// A held-still frame (no readout, no alignment turn) of a system initialised
// for the text against the static maps of the same lens images, which the
// stitcher keeps: the worst distance between valid cells in lens-image
// pixels, and how many were compared. Both hold positions over the lens
// image's size.
struct StillMapGap {
  double worstPixels = 0;
  int compared = 0;
};

inline StillMapGap StillMapAgainstStaticMap(MultiGlidelockSystem& system, const std::string& text, int lensCount,
                                            int cols, int rows, int width, int height) {
  StillMapGap gap;
  system.SetAlignQuat(Eigen::Quaterniond::Identity());
  system.SetReadoutTime(0);
  cv::Mat still(lensCount * rows, cols, CV_32FC2, cv::Scalar(7, 7)), fixed = still.clone();
  int status = 1;
  system.CalMap(std::vector<double>(lensCount, 1.3), std::vector<uint8_t>(lensCount, 1),
                {still.ptr<float>(), still.rows, still.cols, still.cols}, &status);
  EXPECT_EQ(status, 0);
  CalStaticMaps(text, width, height, Eigen::Quaterniond(0, 0, 0, -1),
                {fixed.ptr<float>(), fixed.rows, fixed.cols, fixed.cols});
  for (int y = 0; y < still.rows; ++y) {
    for (int x = 0; x < still.cols; ++x) {
      const cv::Vec2f p = still.at<cv::Vec2f>(y, x), q = fixed.at<cv::Vec2f>(y, x);
      if (p == cv::Vec2f(-1, -1) || q == cv::Vec2f(-1, -1)) continue;  // the rim of the field of view
      const double dx = static_cast<double>(p[0] - q[0]) * width, dy = static_cast<double>(p[1] - q[1]) * height;
      gap.worstPixels = std::max(gap.worstPixels, std::hypot(dx, dy));
      ++gap.compared;
    }
  }
  return gap;
}

}  // namespace glidelock::testing
