// The colour filters on llvmpipe: the look-up and photo-style looks over
// identity pictures the tests make (each look's pictures under the names it
// asks for), grey, origin and beautify against their closed forms, and the
// 3D colour table against its sampler's texel rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Filters/ColorAdjustment/BeautifyFilters.h"
#include "Filters/ColorAdjustment/GrayScaleFilter.h"
#include "Filters/ColorAdjustment/LookupFilter.h"
#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/ColorAdjustment/MissEtikateFilter.h"
#include "Filters/ColorAdjustment/OriginFilter.h"
#include "Filters/ColorAdjustment/PhotoStyleFilters.h"
#include "Filters/FilterAssets.h"
#include "Filters/FilterObjectFactory.h"
#include "filter_gl_fixture.h"

using namespace olmrender;
using filter_test::MaxDiff;
using filter_test::Picture;

namespace {

using Rgb = std::array<double, 3>;
using Expectation = std::function<Rgb(const Rgb&)>;

// The picture the function gives for `input`, opaque.
cv::Mat Expected(const cv::Mat& input, const Expectation& f) {
  cv::Mat out(input.size(), CV_8UC4);
  for (int y = 0; y < input.rows; ++y)
    for (int x = 0; x < input.cols; ++x) {
      const cv::Vec4b c = input.at<cv::Vec4b>(y, x);
      const Rgb r = f({c[0] / 255.0, c[1] / 255.0, c[2] / 255.0});
      cv::Vec4b& o = out.at<cv::Vec4b>(y, x);
      for (int k = 0; k < 3; ++k) o[k] = cv::saturate_cast<uint8_t>(std::lround(std::clamp(r[k], 0.0, 1.0) * 255.0));
      o[3] = 255;
    }
  return out;
}

Rgb Clamp(const Rgb& c) { return {std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0)}; }
double Luma(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
Rgb Matrix(const double (&m)[3][3], const Rgb& c) {
  Rgb o;
  for (int i = 0; i < 3; ++i) o[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
  return o;
}

class ColorFiltersTest : public filter_test::FilterGlTest {};

}  // namespace

TEST(FilterAssetsDir, EmptyRestoresTheDefaultAndASlashIsAppended) {
  const struct {
    const char* set;
    const char* stored;
  } cases[] = {{"", "./FilterAssets/"}, {"looks", "looks/"}, {"looks/", "looks/"}, {"/a/b", "/a/b/"}};
  for (const auto& c : cases) {
    SetFilterAssetsDir(c.set);
    EXPECT_EQ(GetFilterAssetsDir(), c.stored) << c.set;
  }
  SetFilterAssetsDir("");
}

TEST_F(ColorFiltersTest, AMissingAssetGivesTheInvalidTextureAndCreatesNone) {
  gfx().PushResourceLabel();
  EXPECT_FALSE(LoadFilterAssetTexture(env->appContext, "absent.png").IsValid());
  const Kestrel::ResourceLabel label = gfx().PopResourceLabel();
  gfx().DestroyResources(label);
  WriteAsset("present.png", Picture(8, 4));
  const Kestrel::Id texture = LoadFilterAssetTexture(env->appContext, "present.png");
  ASSERT_TRUE(texture.IsValid());
  const Kestrel::TextureSetup setup = gfx().QueryTextureSetup(texture);
  EXPECT_EQ(setup.Width, 8);
  EXPECT_EQ(setup.Height, 4);
}

// The 512 x 512 colour cube that gives every colour back.
TEST_F(ColorFiltersTest, LookupWithTheIdentityCubeAndItsIntensity) {
  cv::Mat cube(512, 512, CV_8UC4);
  for (int t = 0; t < 64; ++t)
    for (int j = 0; j < 64; ++j)
      for (int i = 0; i < 64; ++i)
        cube.at<cv::Vec4b>((t / 8) * 64 + j, (t % 8) * 64 + i) =
            cv::Vec4b(std::lround(i * 255.0 / 63), std::lround(j * 255.0 / 63), std::lround(t * 255.0 / 63), 255);
  WriteAsset("lookup_miss_etikate.png", cube);
  WriteAsset("identity.png", cube);
  const cv::Mat input = Picture(64, 48, 128);

  LookupFilter lookup;
  lookup.SetLookupImage("identity.png");
  const cv::Mat same = Run(lookup, input);
  std::printf("lookup cube identity: max %g levels off\n", MaxDiff(same, input));
  EXPECT_LE(MaxDiff(same, input), 1.0);
  MissEtikateFilter missEti;
  EXPECT_EQ(MaxDiff(Run(missEti, input), same), 0.0) << "the wrapper draws through its lookup";

  // An inverting cube: intensity 0 is the input, 0.5 the mean, 2 extrapolates.
  cv::Mat inverse;
  cv::bitwise_not(cube, inverse);
  inverse.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
  WriteAsset("inverse.png", inverse);
  lookup.SetLookupImage("inverse.png");
  for (float intensity : {0.0f, 0.5f, 1.0f}) {
    lookup.SetIntensity(intensity);
    const cv::Mat out = Render(lookup, input.cols, input.rows);
    const cv::Mat expected = Expected(input, [&](const Rgb& c) {
      Rgb o;
      for (int k = 0; k < 3; ++k) o[k] = c[k] + ((1.0 - c[k]) - c[k]) * intensity;
      return o;
    });
    EXPECT_LE(MaxDiff(out, expected, false), intensity == 0.0f ? 0.0 : 1.0) << intensity;
    std::vector<cv::Mat> o, i;
    cv::split(out, o);
    cv::split(input, i);
    EXPECT_EQ(cv::norm(o[3], i[3], cv::NORM_INF), 0.0) << "alpha stays the input's";
  }
  // An empty name on an attached filter leaves no cube: not a crash.
  lookup.SetLookupImage("");
  EXPECT_EQ(lookup.GetLookupImage(), "");
}

// Every look with identity pictures under the names it asks for: curves
// ramp across (value = column), pair maps up (value = row). What is left
// of a look is its fixed arithmetic; a picture read from a wrong name or
// slot shows as a wrong colour.
TEST_F(ColorFiltersTest, EveryPhotoLookOverIdentityPictures) {
  const cv::Mat across = filter_test::RampAcross(), up = filter_test::RampUp();
  for (const char* name :
       {"1977map.png", "nashvilleMap.png", "kelvinMap.png", "inkwellMap.png", "lomoMap.png", "waldenMap.png",
        "xproMap.png", "amaroMap.png", "hudsonMap.png", "riseMap.png", "sierraMap.png", "blackboard1024.png",
        "hudsonBackground.png", "sierraVignette.png", "brannanProcess.png", "brannanBlowout.png",
        "brannanContrast.png", "brannanLuma.png", "brannanScreen.png", "earlyBirdCurves.png",
        "earlybirdOverlayMap.png", "earlybirdBlowout.png", "earlybirdMap.png", "hefeMap.png", "hefeMetal.png",
        "hefeGradientMap.png", "sutroMetal.png", "sutroCurves.png", "toasterMetal.png", "toasterCurves.png",
        "toasterColorShift.png", "valenciaMap.png"})
    WriteAsset(name, across);
  for (const char* name : {"vignetteMap.png", "overlayMap.png", "hefeSoftLight.png", "softLight.png",
                           "toasterSoftLight.png", "toasterOverlayMapWarm.png", "valenciaGradientMap.png"})
    WriteAsset(name, up);

  const Expectation same = [](const Rgb& c) { return c; };
  const double brannan[3][3] = {{1.10515, -0.08805, -0.0171}, {-0.04485, 1.06195, -0.0171}, {-0.046, -0.0892, 1.1329}};
  const double earlybird[3][3] = {{1.2103, -0.1761, -0.0342}, {-0.0897, 1.1239, -0.0342}, {-0.091, -0.1774, 1.2658}};
  const double valencia[3][3] = {{1.1402, -0.1174, -0.0228}, {-0.0598, 1.0826, -0.0228}, {-0.061, -0.1186, 1.1772}};
  const struct {
    const char* name;
    Expectation expected;
  } looks[] = {
      {"F1977Filter", same}, {"NashvilleFilter", same}, {"LordKelvinFilter", same}, {"LomoFilter", same},
      {"WaldenFilter", same}, {"XproIIFilter", same}, {"AmaroFilter", same}, {"HudsonFilter", same},
      {"RiseFilter", same}, {"SierraFilter", same}, {"HefeFilter", same}, {"ToasterFilter", same},
      {"InkwellFilter",
       [](const Rgb& c) {
         const double g = 0.3 * c[0] + 0.6 * c[1] + 0.1 * c[2];
         return Rgb{g, g, g};
       }},
      {"BrannanFilter",
       [&](const Rgb& c) {
         const Rgb t = Clamp(Matrix(brannan, c));
         const double l = Luma(t);
         return Rgb{(l + t[0]) / 2, (l + t[1]) / 2, (l + t[2]) / 2};
       }},
      {"EarlybirdFilter",
       [&](const Rgb& c) {
         const double l = Luma(c);
         return Clamp(Matrix(earlybird, {(c[0] + l) / 2, (c[1] + l) / 2, (c[2] + l) / 2}));
       }},
      {"SutroFilter",
       [](const Rgb& c) {
         const double m = Luma(c) - 0.03058;
         const Rgb d{0.1019 + m, m, m};
         Rgb o;
         for (int k = 0; k < 3; ++k) o[k] = c[k] + (d[k] - c[k]) * 0.32;
         return o;
       }},
      {"ValenciaFilter", [&](const Rgb& c) { return Matrix(valencia, c); }},
  };
  const cv::Mat input = Picture(64, 64, 100);
  for (const auto& look : looks) {
    const std::shared_ptr<FilterObject> filter = FilterObjectFactory::CreateFilter(look.name);
    ASSERT_NE(filter, nullptr) << look.name;
    const cv::Mat out = Run(*filter, input);
    const double diff = MaxDiff(out, Expected(input, look.expected));
    std::printf("%-16s over identity pictures: max %g levels off\n", look.name, diff);
    EXPECT_LE(diff, 2.0) << look.name << ": alpha 1, colour within the ramps' half-texel reach";
  }
  // Two filters of one look hold their own pictures: destroying one leaves
  // the other drawing.
  auto first = std::make_unique<AmaroFilter>();
  AmaroFilter second;
  const cv::Mat before = Run(second, input);
  Run(*first, input);
  first.reset();
  EXPECT_EQ(MaxDiff(Render(second, input.cols, input.rows), before), 0.0);
}

// What identity pictures cannot show: which row of a three-row curve feeds
// which channel (red the top row, green the middle, blue the bottom; a
// one-row curve is read in the middle for all three), and the vignette
// distance d = (2u - 1)^2 + (2v - 1)^2, read here from a vignette map that
// gives its column back.
TEST_F(ColorFiltersTest, PhotoLooksReadTheirCurveRowsAndTheVignetteDistance) {
  cv::Mat rows(3, 256, CV_8UC4);
  for (int i = 0; i < 256; ++i) {
    rows.at<cv::Vec4b>(0, i) = cv::Vec4b::all(i);
    rows.at<cv::Vec4b>(1, i) = cv::Vec4b::all(255 - i);
    rows.at<cv::Vec4b>(2, i) = cv::Vec4b::all(128);
  }
  for (const char* name : {"1977map.png", "kelvinMap.png"}) WriteAsset(name, rows);
  WriteAsset("lomoMap.png", filter_test::RampAcross());
  WriteAsset("vignetteMap.png", filter_test::RampAcross());
  const cv::Mat input = Picture(64, 64);

  F1977Filter threeRows;
  EXPECT_LE(MaxDiff(Run(threeRows, input), Expected(input, [](const Rgb& c) { return Rgb{c[0], 1 - c[1], 128 / 255.0}; })),
            1.0);
  LordKelvinFilter oneRow;
  EXPECT_LE(MaxDiff(Run(oneRow, input), Expected(input, [](const Rgb& c) { return Rgb{1 - c[0], 1 - c[1], 1 - c[2]}; })),
            1.0);

  LomoFilter vignette;
  const cv::Mat drawn = Run(vignette, input);
  cv::Mat expected(input.size(), CV_8UC4);
  for (int y = 0; y < input.rows; ++y)
    for (int x = 0; x < input.cols; ++x) {
      const double u = (x + 0.5) / input.cols, v = (y + 0.5) / input.rows;
      const double d = (2 * u - 1) * (2 * u - 1) + (2 * v - 1) * (2 * v - 1);
      const double level = std::clamp(d * 256 - 0.5, 0.0, 255.0);
      const uint8_t l = static_cast<uint8_t>(std::lround(level));
      expected.at<cv::Vec4b>(y, x) = cv::Vec4b(l, l, l, 255);
    }
  EXPECT_LE(MaxDiff(drawn, expected), 1.0) << "beyond d = 1, towards the corners, the last column";
}

TEST_F(ColorFiltersTest, GreyAndOriginByTheirClosedForms) {
  const cv::Mat input = Picture(40, 30, 77);
  GrayScaleFilter grey;
  const cv::Mat g = Run(grey, input);
  EXPECT_LE(MaxDiff(g, Expected(input, [](const Rgb& c) {
              const double l = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
              return Rgb{l, l, l};
            })),
            1.0);
  cv::Mat white(4, 4, CV_8UC4, cv::Scalar(255, 255, 255, 0));
  EXPECT_EQ(MaxDiff(Run(grey, white), cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(255))), 0.0) << "white stays white";
  OriginFilter origin;
  EXPECT_EQ(MaxDiff(Run(origin, input), input), 0.0) << "alpha included";
}

namespace {

struct BeautifyLevel {
  const char* name;
  double p, g, k1, k2;
};
const BeautifyLevel kBeautifyLevels[] = {
    {"BeautifyLevel1Filter", 1.0, 1.0, 0.15, 0.15}, {"BeautifyLevel2Filter", 0.8, 0.9, 0.2, 0.2},
    {"BeautifyLevel3Filter", 0.6, 0.8, 0.25, 0.25}, {"BeautifyLevel4Filter", 0.4, 0.7, 0.38, 0.3},
    {"BeautifyLevel5Filter", 0.33, 0.63, 0.4, 0.35}};

// The look of colour c whose green lies `high` above the blur around it.
Rgb Beautify(const Rgb& c, double high, const BeautifyLevel& l) {
  double dis = high + 0.5;
  for (int i = 0; i < 5; ++i) dis = dis <= 0.5 ? 2 * dis * dis : 1 - 2 * (1 - dis) * (1 - dis);
  Rgb s;
  for (int k = 0; k < 3; ++k) s[k] = c[k] * 1.03 - dis * (1.03 - 1.0);
  const double h = std::pow(std::max(0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2], 0.0), l.p);
  const double a = 1.0 + h * 0.1;
  Rgb o;
  for (int k = 0; k < 3; ++k) {
    const double sk = std::clamp(std::pow(std::max(c[k] * a - dis * (a - 1.0), 0.0), l.g), 0.0, 1.0);
    const double screen = 1 - (1 - sk) * (1 - c[k]), lighten = std::max(sk, c[k]);
    const double soft = 2 * c[k] * sk + c[k] * c[k] - 2 * c[k] * c[k] * sk;
    double v = c[k] + (screen - c[k]) * h;
    v += (lighten - v) * h;
    o[k] = v + (soft - v) * l.k1;
  }
  const Rgb t{1.1102 * o[0] - 0.0598 * o[1] - 0.061 * o[2], -0.0774 * o[0] + 1.0826 * o[1] - 0.1186 * o[2],
              -0.0228 * o[0] - 0.0228 * o[1] + 1.1772 * o[2]};
  for (int k = 0; k < 3; ++k) o[k] += (t[k] - o[k]) * l.k2;
  return o;
}

}  // namespace

// On a flat picture the high pass stays 0.5 through its five steps, so the
// look is a function of the colour alone.
TEST_F(ColorFiltersTest, BeautifyLevelsOnAFlatPicture) {
  for (const cv::Scalar colour : {cv::Scalar(200, 120, 60, 90), cv::Scalar(30, 200, 240, 255)}) {
    const cv::Mat input(24, 24, CV_8UC4, colour);
    for (const BeautifyLevel& l : kBeautifyLevels) {
      const std::shared_ptr<FilterObject> filter = FilterObjectFactory::CreateFilter(l.name);
      const cv::Mat expected = Expected(input, [&](const Rgb& c) { return Beautify(c, 0.0, l); });
      EXPECT_LE(MaxDiff(Run(*filter, input), expected), 1.0) << l.name;
    }
  }
}

// The high pass: green against a blur of the centre (22 parts), twelve
// samples on an outer ring (1 part each) and eight on an inner one (2
// parts), in steps of 2 / 720 across and 2 / 1280 up. On a 360 x 640
// picture a step is one pixel both ways, so every sample is a texel; the
// green is noise, so that every sample counts.
TEST_F(ColorFiltersTest, BeautifyHighPassOverItsRings) {
  const int w = 360, h = 640;
  cv::Mat input(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      input.at<cv::Vec4b>(y, x) = cv::Vec4b(std::lround(127 + 70 * std::sin(x / 7.0)), 40 + (x * 73 + y * 151) % 176,
                                            std::lround(127 + 70 * std::cos(y / 6.0)), 255);
  const int outer[12][2] = {{0, -10}, {5, -8}, {8, -5}, {10, 0}, {8, 5}, {5, 8},
                            {0, 10},  {-5, 8}, {-8, 5}, {-10, 0}, {-8, -5}, {-5, -8}};
  const int inner[8][2] = {{0, -6}, {-4, -4}, {-6, 0}, {-4, 4}, {0, 6}, {4, 4}, {6, 0}, {4, -4}};
  const auto green = [&](int x, int y) {
    return input.at<cv::Vec4b>(std::clamp(y, 0, h - 1), std::clamp(x, 0, w - 1))[1] / 255.0;
  };
  for (const BeautifyLevel& l : kBeautifyLevels) {
    const std::shared_ptr<FilterObject> filter = FilterObjectFactory::CreateFilter(l.name);
    const cv::Mat drawn = Run(*filter, input);
    cv::Mat expected(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double blur = 22 * green(x, y);
        for (const auto& o : outer) blur += green(x + o[0], y + o[1]);
        for (const auto& o : inner) blur += 2 * green(x + o[0], y + o[1]);
        const cv::Vec4b c = input.at<cv::Vec4b>(y, x);
        const Rgb r = Beautify({c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}, green(x, y) - blur / 50, l);
        for (int k = 0; k < 3; ++k) expected.at<cv::Vec4b>(y, x)[k] = cv::saturate_cast<uint8_t>(std::lround(255 * r[k]));
        expected.at<cv::Vec4b>(y, x)[3] = 255;
      }
    const double diff = MaxDiff(drawn, expected);
    std::printf("%s high pass: max %g levels off\n", l.name, diff);
    EXPECT_LE(diff, 2.0) << l.name;
  }
}

namespace {

// A table of n entries per axis, red fastest, as RGB bytes: a colour twist
// with a gamma, smooth so that the interpolation has work to do.
std::vector<uint8_t> TwistTable(int n) {
  std::vector<uint8_t> rgb;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double R = r / (n - 1.0), G = g / (n - 1.0), B = b / (n - 1.0);
        rgb.push_back(cv::saturate_cast<uint8_t>(std::lround(255 * std::pow(0.6 * R + 0.4 * B, 0.8))));
        rgb.push_back(cv::saturate_cast<uint8_t>(std::lround(255 * (0.5 + 0.5 * std::sin(3 * G + R)) * 0.9)));
        rgb.push_back(cv::saturate_cast<uint8_t>(std::lround(255 * std::sqrt(B * (1 - 0.5 * G)))));
      }
  return rgb;
}

std::vector<uint8_t> IdentityTable(int n) {
  std::vector<uint8_t> rgb;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        for (int v : {r, g, b}) rgb.push_back(static_cast<uint8_t>(std::lround(v * 255.0 / (n - 1))));
  return rgb;
}

// The colour a table of n entries per axis gives for c through a linear,
// clamp-to-edge 3D sampler: on each axis the value v lands at texel
// v n - 0.5, clamped to the end entries, and the eight entries around it
// are mixed trilinearly.
Rgb TableAt(const std::vector<uint8_t>& rgb, int n, const Rgb& c) {
  int i0[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    const double p = std::clamp(c[k] * n - 0.5, 0.0, n - 1.0);
    i0[k] = std::min(static_cast<int>(p), n - 2);
    f[k] = p - i0[k];
  }
  Rgb out{0, 0, 0};
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const double w = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
        const size_t at = ((static_cast<size_t>(i0[2] + dz) * n + (i0[1] + dy)) * n + (i0[0] + dx)) * 3;
        for (int k = 0; k < 3; ++k) out[k] += w * rgb[at + k] / 255.0;
      }
  return out;
}

// What an identity table of n entries makes of a channel value: no
// half-texel correction, so the ends within half a texel are flat.
double ThroughIdentity(double v, int n) { return std::clamp(v * n - 0.5, 0.0, n - 1.0) / (n - 1); }
Rgb ThroughIdentity(const Rgb& c, int n) {
  return {ThroughIdentity(c[0], n), ThroughIdentity(c[1], n), ThroughIdentity(c[2], n)};
}

// Every 8-bit level of red, green and blue passes through it.
cv::Mat AllLevels() {
  cv::Mat m(64, 256, CV_8UC4);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(x, (x * 3 + y * 5) % 256, (y * 4 + x / 2) % 256, (x + y) % 256);
  return m;
}

}  // namespace

TEST_F(ColorFiltersTest, LutReadsTheTableThroughItsLinearSampler) {
  const cv::Mat input = AllLevels();
  for (int n : {2, 17, 33}) {
    const std::vector<uint8_t> table = TwistTable(n);
    LutFilter lut(false);
    ASSERT_TRUE(lut.SetLutData({n, n, n}, table));
    const cv::Mat drawn = Run(lut, input);
    const double diff = MaxDiff(drawn, Expected(input, [&](const Rgb& c) { return TableAt(table, n, c); }), false);
    std::printf("lut %d^3 against its texel rule: max %g levels off\n", n, diff);
    EXPECT_LE(diff, 2.0) << n;
    std::vector<cv::Mat> d, i;
    cv::split(drawn, d);
    cv::split(input, i);
    EXPECT_EQ(cv::norm(d[3], i[3], cv::NORM_INF), 0.0) << "alpha stays the source's";
  }
  // Two entries per axis holding 0 and 255: values up to a quarter give the
  // first entry, values from three quarters the last, exactly.
  const struct {
    uint8_t level, expected;
  } ends[] = {{0, 0}, {32, 0}, {63, 0}, {192, 255}, {224, 255}, {255, 255}};
  cv::Mat levels(1, static_cast<int>(std::size(ends)), CV_8UC4);
  for (size_t k = 0; k < std::size(ends); ++k) levels.at<cv::Vec4b>(0, static_cast<int>(k)) = cv::Vec4b::all(ends[k].level);
  LutFilter two(false);
  ASSERT_TRUE(two.SetLutData({2, 2, 2}, IdentityTable(2)));
  const cv::Mat out = Run(two, levels);
  for (size_t k = 0; k < std::size(ends); ++k)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(out.at<cv::Vec4b>(0, static_cast<int>(k))[c], ends[k].expected) << int(ends[k].level);
}

TEST_F(ColorFiltersTest, LutIdentityIntensityAndReplacement) {
  const cv::Mat input = AllLevels();
  for (int n : {2, 16, 18}) {
    LutFilter lut(false);
    ASSERT_TRUE(lut.SetLutData({n, n, n}, IdentityTable(n)));
    EXPECT_LE(MaxDiff(Run(lut, input), Expected(input, [&](const Rgb& c) { return ThroughIdentity(c, n); }), false),
              2.0)
        << "identity " << n;
  }
  // An inverting table of two entries; intensity mixes towards it.
  std::vector<uint8_t> inverse = IdentityTable(2);
  for (uint8_t& v : inverse) v = static_cast<uint8_t>(255 - v);
  LutFilter lut(false);
  lut.SetAppContext(env->appContext);
  ASSERT_TRUE(lut.SetLutData({2, 2, 2}, inverse));
  for (float intensity : {0.0f, 0.5f, 1.0f}) {
    lut.SetIntensity(intensity);
    EXPECT_FLOAT_EQ(lut.GetIntensity(), intensity);
    lut.UpdateTextures({Upload(input)}, {});
    const cv::Mat out = Render(lut, input.cols, input.rows);
    const cv::Mat expected = Expected(input, [&](const Rgb& c) {
      Rgb mixed;
      for (int k = 0; k < 3; ++k) mixed[k] = c[k] + (1 - ThroughIdentity(c[k], 2) - c[k]) * intensity;
      return mixed;
    });
    EXPECT_LE(MaxDiff(out, expected, false), intensity == 0.0f ? 0.0 : 2.0) << intensity;
  }
  // A table set on the attached filter replaces the texture at once.
  ASSERT_TRUE(lut.SetLutData({2, 2, 2}, IdentityTable(2)));
  lut.SetIntensity(1.0f);
  EXPECT_LE(MaxDiff(Render(lut, input.cols, input.rows),
                    Expected(input, [](const Rgb& c) { return ThroughIdentity(c, 2); }), false),
            2.0);
}

// Table bytes come from files: a count that is not whole RGB triplets, or
// not the triplets of the size given, is refused and the table kept.
TEST_F(ColorFiltersTest, LutRefusesTablesThatDoNotMatchTheirSize) {
  const cv::Mat input = AllLevels();
  LutFilter lut(false);
  ASSERT_TRUE(lut.SetLutData({2, 2, 2}, IdentityTable(2)));
  std::vector<uint8_t> bytes = IdentityTable(2);
  const struct {
    LutFilter::Size size;
    size_t bytes;
  } refused[] = {{{2, 2, 2}, 10}, {{2, 2, 2}, 23}, {{2, 2, 2}, 25}, {{2, 2, 2}, 0}, {{3, 3, 3}, 24},
                 {{0, 2, 2}, 0}, {{-2, -2, 2}, 24}, {{65536, 65536, 2}, 24}};
  for (const auto& r : refused) {
    bytes.resize(r.bytes, 128);
    EXPECT_FALSE(lut.SetLutData(r.size, bytes)) << r.size[0] << "x" << r.size[1] << "x" << r.size[2] << " " << r.bytes;
  }
  EXPECT_LE(MaxDiff(Run(lut, input), Expected(input, [](const Rgb& c) { return ThroughIdentity(c, 2); }), false), 2.0)
      << "the earlier table stays";
  // A short RGBA table is dropped, not uploaded past its end.
  LutFilter fromRgba({2, 2, 2}, std::vector<uint8_t>(31, 0), false);
  Run(fromRgba, input);
}

// In-pass: the table recolours what the caller's pass already holds.
TEST_F(ColorFiltersTest, LutInPassRecoloursThePassItIsDrawnInto) {
  std::vector<uint8_t> inverse = IdentityTable(2);
  for (uint8_t& v : inverse) v = static_cast<uint8_t>(255 - v);
  LutFilter lut(true);
  ASSERT_TRUE(lut.IsInPassFilter());
  ASSERT_TRUE(lut.SetLutData({2, 2, 2}, inverse));
  lut.SetAppContext(env->appContext);
  const cv::Mat input = Picture(32, 32);
  const kestrel_test::Target t = MakeTarget(32, 32);
  const Kestrel::Id copy = MakePipeline(MakeProgram("uniform sampler2D tex;", "fragColor = texture(tex, uv);"));
  DrawQuad(t, copy, Upload(input));
  gfx().BeginPassWithAction(t.pass, Kestrel::PassAction::Load());
  Kestrel::RenderPassItem item;
  lut.Render({0, 0, 32, 32}, {&item}, Kestrel::PassAction::Load());
  gfx().EndPass();
  const cv::Mat expected = Expected(input, [](const Rgb& c) {
    return Rgb{1 - ThroughIdentity(c[0], 2), 1 - ThroughIdentity(c[1], 2), 1 - ThroughIdentity(c[2], 2)};
  });
  EXPECT_LE(MaxDiff(ReadMat(t), expected, false), 2.0);
}
