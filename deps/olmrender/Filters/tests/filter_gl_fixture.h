// Drawing a render filter on llvmpipe: RGBA pictures as cv::Mat with row 0
// at texture coordinate v = 0 (the GL order both ways), a filter attached
// to the test's context and rendered into a target of its own, and a
// scratch asset folder of pictures the tests make.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "Filters/FilterObject.h"
#include "gl_fixture.h"

namespace filter_test {

class FilterGlTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An RGBA8 texture, linear and clamped, row 0 at v = 0.
  Kestrel::Id Upload(const cv::Mat& rgba);
  // The filter attached, given `input` and rendered into a w x h target
  // cleared to `clear`; what the target holds, row 0 at v = 0.
  cv::Mat Run(olmrender::FilterObject& filter, const cv::Mat& input, int w = 0, int h = 0,
              const Kestrel::Color& clear = Kestrel::Color{0, 0, 0, 0});
  // The filter rendered into a target of its own with the textures bound.
  cv::Mat Render(olmrender::FilterObject& filter, int w, int h,
                 const Kestrel::Color& clear = Kestrel::Color{0, 0, 0, 0});
  cv::Mat ReadMat(const kestrel_test::Target& target);

  // A picture of the asset folder, given row 0 (its first row) first.
  void WriteAsset(const std::string& name, const cv::Mat& rgba) const;
  std::string assetDir;
};

// Rows ramp 0..255 across (value = column) or up (value = row), 256 x 256.
cv::Mat RampAcross();
cv::Mat RampUp();
// A smooth RGBA test picture with every level of each channel reached.
cv::Mat Picture(int w, int h, int alpha = 255);
// The largest channel difference, all four channels or the first three.
double MaxDiff(const cv::Mat& a, const cv::Mat& b, bool withAlpha = true);

}  // namespace filter_test
