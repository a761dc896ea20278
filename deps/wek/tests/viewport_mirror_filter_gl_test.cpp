// The viewport and mirror filters on llvmpipe: small pictures drawn through
// each filter and read back, against cv::flip, crops and masks made here.
// Uploads and read-backs both keep GL's row order, so row 0 is y = 0.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/circle_viewport_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/double_watch_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/multiview_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/sky_mirror_filter.h"
#include "gl_fixture.h"

namespace wek {
namespace frender {
namespace {

constexpr int kSize = 80;

// A test makes its input with Picture, uploads it with Texture, sets up a filter, and gets the
// result back from Draw as an RGBA matrix to hold against an expected one. Differing gives the
// size of the mismatch.
class ViewportMirrorTest : public kestrel_test::GfxTest {
 protected:
  // An opaque random picture.
  static cv::Mat Picture(int w, int h, unsigned seed) {
    std::vector<uint8_t> bytes = kestrel_test::Pattern(w, h, 4, seed);
    for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    // The inner matrix only borrows the vector's memory, which ends with this function; clone
    // gives the result its own.
    return cv::Mat(h, w, CV_8UC4, bytes.data()).clone();
  }
  Kestrel::Id Texture(const cv::Mat& rgba) {
    Kestrel::TextureSetup setup =
        Kestrel::TextureSetup::FromPixelData2D(rgba.cols, rgba.rows, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
    setup.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
    setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    // The byte count assumes rows without gaps, which a cloned matrix has: 80 x 80 RGBA is 25600
    // bytes. A view into a larger picture would need a clone first.
    const int bytes = static_cast<int>(rgba.total() * rgba.elemSize());
    setup.ImageData.Sizes[0][0] = bytes;
    return gfx().CreateTextureResource(setup, rgba.data, bytes);
  }
  cv::Mat Draw(olmrender::FilterObject& filter, int w, int h, std::array<float, 4> viewport = {0, 0, 0, 0}) {
    // A viewport of zero width, the default, stands for the whole target. The picture returned has
    // the target's size w x h whatever viewport is given.
    if (viewport[2] == 0) viewport = {0, 0, float(w), float(h)};
    const kestrel_test::Target target = MakeTarget(w, h);
    Kestrel::RenderPassItem item;
    item.pass = target.pass;
    filter.SetAppContext(env->appContext);
    Kestrel::PassAction action;
    filter.Render(viewport, {&item}, action);
    std::vector<uint8_t> bytes = Read(target);
    return cv::Mat(h, w, CV_8UC4, bytes.data()).clone();
  }
  static int Differing(const cv::Mat& a, const cv::Mat& b, int tolerance = 0) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // One row of 80 RGBA pixels becomes 320 single values here, because countNonZero takes one
    // channel. The result therefore counts channel values, not pixels: a pixel wrong in all four
    // channels adds 4.
    cv::Mat over = diff.reshape(1) > tolerance;
    return cv::countNonZero(over);
  }
};

TEST_F(ViewportMirrorTest, SkyMirrorAboveTheLineIsTheFlippedMirror) {
  const cv::Mat main = Picture(kSize, kSize, 1), mirror = Picture(kSize, kSize, 2);
  cv::Mat flipped;
  cv::flip(mirror, flipped, 0);
  struct Row {
    float position;
    int mainRows;  // rows below the line showing the main picture
  };
  // The line lies at position times height: 0.25 x 80 is row 20, so rows 0 to 19 show the main
  // picture and rows 20 to 79 the flipped mirror. Position 0 leaves no main rows, hence the
  // condition on the second comparison.
  for (const Row row : {Row{0.0f, 0}, Row{0.5f, 40}, Row{0.25f, 20}}) {
    SkyMirrorFilter filter;
    filter.UpdateTextures({Texture(main), Texture(mirror)});
    filter.SetMirrorPosition(row.position);
    filter.SetMainMoveRatio(0.0f);
    filter.SetMirrorMoveRatio(0.0f);
    const cv::Mat out = Draw(filter, kSize, kSize);
    const cv::Rect below(0, 0, kSize, row.mainRows), above(0, row.mainRows, kSize, kSize - row.mainRows);
    EXPECT_EQ(Differing(out(above), flipped(above)), 0) << row.position;
    if (row.mainRows > 0) EXPECT_EQ(Differing(out(below), main(below)), 0) << row.position;
  }
}

TEST_F(ViewportMirrorTest, SkyMirrorBlendBandMixesBothPictures) {
  const cv::Mat main = Picture(kSize, kSize, 3), mirror = Picture(kSize, kSize, 4);
  cv::Mat flipped;
  cv::flip(mirror, flipped, 0);
  SkyMirrorFilter filter;
  filter.UpdateTextures({Texture(main), Texture(mirror)});
  filter.SetMirrorPosition(0.5f);
  filter.SetBlendHeight(0.25f);  // rows 20 to 39 blend
  filter.SetMainMoveRatio(0.0f);
  filter.SetMirrorMoveRatio(0.0f);
  const cv::Mat out = Draw(filter, kSize, kSize);
  for (int j = 20; j < 40; ++j) {
    // The mirror's weight, taken at the pixel centre, rises towards the line: row 20 gives (20.5 /
    // 80 - 0.25) / 0.25 = 0.025 and row 39 gives 0.975.
    const double k = ((j + 0.5) / kSize - 0.25) / 0.25;
    cv::Mat expected;
    cv::addWeighted(main.row(j), 1.0 - k, flipped.row(j), k, 0.0, expected);
    std::vector<cv::Mat> channels;
    cv::split(expected, channels);
    // Both inputs are opaque, so their mix is too; setting alpha outright keeps the rounding of
    // the two weights out of it.
    channels[3].setTo(255);
    cv::merge(channels, expected);
    // One level of tolerance, since the shader and addWeighted may round the same mix differently.
    EXPECT_EQ(Differing(out.row(j), expected, 1), 0) << "row " << j;
  }
  EXPECT_EQ(Differing(out.rowRange(0, 20), main.rowRange(0, 20)), 0);
}

TEST_F(ViewportMirrorTest, SkyMirrorTransformMirrorsTheQuad) {
  const cv::Mat main = Picture(kSize, kSize, 5), mirror = Picture(kSize, kSize, 6);
  SkyMirrorFilter filter;
  filter.UpdateTextures({Texture(main), Texture(mirror)});
  filter.SetMirrorPosition(1.0f);  // main picture everywhere
  filter.SetMainMoveRatio(0.0f);
  // The -1 negates x and leaves the rest as it was. The matrix is diagonal, so it reads the same
  // by rows and by columns.
  filter.SetTransformMatrix({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  cv::Mat expected;
  cv::flip(main, expected, 1);
  EXPECT_EQ(Differing(Draw(filter, kSize, kSize), expected), 0);
}

TEST_F(ViewportMirrorTest, SkyMirrorCropShowsTheSubRectangle) {
  const cv::Mat input = Picture(kSize, kSize, 7);
  // No crop rectangle is set here, and the whole input must come through.
  SkyMirrorCropFilter whole;
  whole.SetInputTexture(Texture(input));
  EXPECT_EQ(Differing(Draw(whole, kSize, kSize), input), 0);

  struct Row {
    float x, y, w, h;
    cv::Rect crop;
  };
  for (const Row& row : {Row{0.25f, 0.5f, 0.5f, 0.5f, {20, 40, 40, 40}}, Row{0.0f, 0.0f, 0.25f, 0.75f, {0, 0, 20, 60}}}) {
    SkyMirrorCropFilter filter;
    filter.SetInputTexture(Texture(input));
    filter.SetCropRect(row.x, row.y, row.w, row.h);
    // The target is exactly as large as the crop, so one texel lands on one pixel and nothing is
    // resampled. For the first row, 0.25 and 0.5 of 80 give the corner (20, 40).
    EXPECT_EQ(Differing(Draw(filter, row.crop.width, row.crop.height), input(row.crop)), 0) << row.crop;
  }
}

TEST_F(ViewportMirrorTest, DoubleWatchClearsLeftOfTheLine) {
  const cv::Mat input = Picture(kSize, kSize, 8);
  for (const int cut : {40, 20, 0}) {
    DoubleWatchFilter filter;
    filter.SetInputTexture(Texture(input));
    filter.SetXOffset(cut / float(kSize));
    cv::Mat expected = input.clone();
    // The cleared part is transparent black, alpha included. A cut of 0 selects no columns and
    // leaves the input whole.
    expected.colRange(0, cut).setTo(cv::Scalar::all(0));
    EXPECT_EQ(Differing(Draw(filter, kSize, kSize), expected), 0) << cut;
  }
}

// Pixels whose centre lies clearly inside or outside the circle d^2 = r^2.
cv::Mat CircleExpected(const cv::Mat& input, bool rim, cv::Mat& ambiguous) {
  cv::Mat expected = input.clone();
  ambiguous = cv::Mat::zeros(input.size(), CV_8U);
  for (int j = 0; j < input.rows; ++j) {
    for (int i = 0; i < input.cols; ++i) {
      // Distances are fractions of the picture measured from its middle, so the disc that touches
      // the sides has radius 0.5 and d2 = 0.25.
      const double dx = (i + 0.5) / input.cols - 0.5, dy = (j + 0.5) / input.rows - 0.5;
      const double d2 = dx * dx + dy * dy;
      // Shader floats may put a pixel this close to an edge on either side, so it is marked and
      // the caller leaves it out.
      if (std::abs(d2 - 0.25) < 1e-4 || (rim && std::abs(d2 - 0.49 * 0.49) < 1e-4)) ambiguous.at<uint8_t>(j, i) = 1;
      // Outside must be tested first, as those pixels also pass the rim's test. The rim runs from
      // 0.49 to 0.5, which is 39.2 to 40 pixels here: pixel (79, 39) has d2 of about 0.2438, above
      // 0.2401, and belongs to it.
      if (d2 > 0.25) {
        expected.at<cv::Vec4b>(j, i) = {255, 255, 255, 0};
      } else if (rim && d2 > 0.49 * 0.49) {
        expected.at<cv::Vec4b>(j, i) = {255, 0, 0, 255};
      }
    }
  }
  return expected;
}

TEST_F(ViewportMirrorTest, CircleViewportCutsTheDisc) {
  const cv::Mat input = Picture(kSize, kSize, 9);
  for (const bool rim : {false, true}) {
    CircleViewPortFilter filter;
    filter.SetInputTexture(Texture(input));
    if (rim) filter.SetCirleColor(1.0f, 0.0f, 0.0f, 1.0f);
    cv::Mat ambiguous;
    const cv::Mat expected = CircleExpected(input, rim, ambiguous);
    const cv::Mat out = Draw(filter, kSize, kSize);
    int wrong = 0;
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i)
        if (!ambiguous.at<uint8_t>(j, i) && out.at<cv::Vec4b>(j, i) != expected.at<cv::Vec4b>(j, i)) ++wrong;
    EXPECT_EQ(wrong, 0) << "rim " << rim;
  }
  CircleViewPortFilter hidden;
  hidden.SetInputTexture(Texture(input));
  hidden.SetInsetHidden(true);
  const cv::Mat out = Draw(hidden, kSize, kSize);
  EXPECT_EQ(Differing(out, cv::Mat(out.size(), CV_8UC4, cv::Scalar(255, 255, 255, 0))), 0);
}

TEST_F(ViewportMirrorTest, MultiviewRectanglePlacesTheInset) {
  const cv::Mat main = Picture(kSize, kSize, 10), inset = Picture(20, 20, 11);
  // The rectangle's arguments are left, larger y, right, smaller y. It is as large as the inset
  // picture, so the inset is drawn without scaling.
  const cv::Rect place(56, 52, 20, 20);  // (0.7, 0.9, 0.95, 0.65) of 80 x 80
  struct Row {
    bool mainRect;
    bool hidden;
  };
  for (const Row row : {Row{true, false}, Row{false, false}, Row{true, true}}) {
    MultiViewFilter filter(0.0f, 0.0f);
    filter.UpdateTextures({Texture(main), Texture(inset)});
    filter.SetMultiviewRect(0.7f, 0.9f, 0.95f, 0.65f, 0.0f);
    if (row.mainRect) filter.SetMainRect(0.0f, 1.0f, 1.0f, 0.0f);
    filter.SetInsetHidden(row.hidden);
    // Without a main rectangle the area around the inset is opaque black, not the main picture.
    cv::Mat expected = row.mainRect ? main.clone() : cv::Mat(main.size(), CV_8UC4, cv::Scalar(0, 0, 0, 255));
    if (!row.hidden) inset.copyTo(expected(place));
    EXPECT_EQ(Differing(Draw(filter, kSize, kSize), expected), 0) << row.mainRect << row.hidden;
  }
}

TEST_F(ViewportMirrorTest, MultiviewCircleShowsTheMirroredInsetInsideTheRing) {
  const cv::Mat main = Picture(kSize, kSize, 12), inset = Picture(40, 40, 13);
  MultiViewFilter filter(1.0f, 1.0f);
  filter.UpdateTextures({Texture(main), Texture(inset)});
  // The inset is 0.5 x 80 = 40 pixels wide, which gives the outer radius 20. The last argument
  // comes off the width before halving: (0.5 - 0.1) x 80 / 2 = 16.
  filter.SetMultiviewRect(0.25f, 0.75f, 0.75f, 0.25f, 0.1f);  // radii 20 and 16 px
  const cv::Mat out = Draw(filter, kSize, kSize);
  EXPECT_FLOAT_EQ(filter.GetParams()[11], 20.0f);
  EXPECT_FLOAT_EQ(filter.GetParams()[12], 16.0f);
  cv::Mat mirrored;
  cv::flip(inset, mirrored, 1);
  int wrong = 0;
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) {
      const double dx = i + 0.5 - 40, dy = j + 0.5 - 40, e = dx * dx + dy * dy;
      const cv::Vec4b got = out.at<cv::Vec4b>(j, i);
      // Half a pixel on both sides of each radius stays unchecked, because pixels there straddle
      // an edge. Inside 19.5 the indices j - 20 and i - 20 stay within 0 to 39, so the inset is
      // not read out of bounds.
      if (e <= 15.5 * 15.5) {
        wrong += got != mirrored.at<cv::Vec4b>(j - 20, i - 20);
      } else if (e >= 16.5 * 16.5 && e <= 19.5 * 19.5) {
        const cv::Vec4b a = main.at<cv::Vec4b>(j, i), b = mirrored.at<cv::Vec4b>(j - 20, i - 20);
        // The ring shows the average of main picture and inset, within one level for rounding;
        // alpha is not compared.
        for (int c = 0; c < 3; ++c) wrong += std::abs(int(got[c]) - (int(a[c]) + int(b[c])) / 2) > 1;
      } else if (e >= 20.5 * 20.5) {
        wrong += got != main.at<cv::Vec4b>(j, i);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The radii follow the viewport of the draw: 1000 px wide, an inset 0.2 wide.
  MultiViewFilter wide(1.0f, 0.0f);
  wide.UpdateTextures({Texture(main), Texture(inset)});
  wide.SetMultiviewRect(0.4f, 0.6f, 0.6f, 0.4f, 0.02f);
  // The target stays 80 x 80 and its picture is dropped; this draw is there for the radii it
  // computes. They are 0.2 x 1000 / 2 = 100 and (0.2 - 0.02) x 1000 / 2 = 90.
  Draw(wide, kSize, kSize, {0, 0, 1000, 1000});
  EXPECT_NEAR(wide.GetParams()[11], 100.0f, 1e-3);
  EXPECT_NEAR(wide.GetParams()[12], 90.0f, 1e-3);
}

}  // namespace
}  // namespace frender
}  // namespace wek
