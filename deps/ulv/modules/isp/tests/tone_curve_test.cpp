/*
 * Covers the path from a histogram to tone tables: measuring exposure, highlight and contrast,
 * laying out three exposures for local tone mapping, and building the gain and tone tables.
 * Expected values are computed here independently, with a bisection solver for the contrast curve.
 * A direct measurement that fails reports an error and leaves neutral values, while the local tone
 * mapping turns an unusable histogram into a fallback mode and still succeeds. Refused table
 * parameters must keep the tables already there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "isp/curve/tone_curve.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::Histogram;
using ulv::isp::Lut;

// Fills each bin from a function of its index. Allocation comes first because the loop writes
// straight into the bins.
Histogram Filled(int bins, const std::function<uint32_t(int)>& count) {
  Histogram h;
  h.Allocate(bins, true);
  for (int i = 0; i < bins; ++i) h.bins[i] = count(i);
  return h;
}

TEST(TargetFromEv, InterpolatesAndHoldsItsEnds) {
  // The results are multiples of the second argument, 0.25: 0.001 times at -20, 0.75 at -6, 1.5 at
  // 0 and 2 at both 4 and 9, where the upper end is held.
  EXPECT_FLOAT_EQ(ulv::isp::TargetFromEv(-20.f, 0.25f), 0.00025f);
  EXPECT_FLOAT_EQ(ulv::isp::TargetFromEv(-6.f, 0.25f), 0.1875f);
  EXPECT_FLOAT_EQ(ulv::isp::TargetFromEv(0.f, 0.25f), 0.375f);
  EXPECT_FLOAT_EQ(ulv::isp::TargetFromEv(4.f, 0.25f), 0.5f);
  EXPECT_FLOAT_EQ(ulv::isp::TargetFromEv(9.f, 0.25f), 0.5f);
}

TEST(AutoCurveParams, FailsOnBlackWhiteAndEmptyHistogramsKeepingTheEntryValues) {
  struct Case {
    const char* name;
    Histogram hist;
    const char* text;
  };
  Case cases[] = {
      {"black", Filled(256, [](int i) { return i == 0 ? 100u : 0u; }), "probably a black image"},
      {"one bin", Filled(256, [](int i) { return i == 90 ? 100u : 0u; }), "probably a black or white image"},
      {"empty", Histogram(), "probably a black or white image"},
  };
  for (Case& c : cases) {
    // The outputs start at 5 so that the values found after the failure, 0 for three of them and 1
    // for the white point, must have been set by the call.
    float ev = 5, highlight = 5, contrast = 5, white_point = 5;
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::AutoCurveParams(c.hist, 0.f, 255.f, 1.f, 0.f, ev, highlight, contrast, white_point).code,
              -10)
        << c.name;
    EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.name;
    EXPECT_EQ(ev, 0.f);
    EXPECT_EQ(highlight, 0.f);
    EXPECT_EQ(contrast, 0.f);
    EXPECT_EQ(white_point, 1.f);
  }
}

// Parameters that are no numbers, or out of their range, give no curve: the
// measurement fails with its entry values kept.
TEST(AutoCurveParams, RefusesParametersWithoutAMeaning) {
  // This histogram is usable, so a failure can come only from the parameters.
  const Histogram h = Filled(1024, [](int) { return 10u; });
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float exposure, max_value, clip_percent, ev_bias;
  };
  const Case cases[] = {{0.f, 0.f, 1.f, 0.f},   {0.f, -1.f, 1.f, 0.f}, {0.f, nan, 1.f, 0.f},
                        {0.f, inf, 1.f, 0.f},   {0.f, 1023.f, -1.f, 0.f}, {0.f, 1023.f, 101.f, 0.f},
                        {0.f, 1023.f, nan, 0.f}, {nan, 1023.f, 1.f, 0.f}, {-1.f, 1023.f, 1.f, 0.f},
                        {0.f, 1023.f, 1.f, nan}, {0.f, 1023.f, 1.f, inf}};
  for (const Case& c : cases) {
    float ev = 5, highlight = 5, contrast = 5, white_point = 5;
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::AutoCurveParams(h, c.exposure, c.max_value, c.clip_percent, c.ev_bias, ev, highlight,
                                        contrast, white_point)
                  .code,
              -10)
        << c.exposure << " " << c.max_value << " " << c.clip_percent << " " << c.ev_bias;
    EXPECT_NE(log.Text().find("ulv: auto curve failed for invalid parameters"), std::string::npos);
    EXPECT_EQ(ev, 0.f);
    EXPECT_EQ(white_point, 1.f);
  }
  // The local tone mapping needs its outputs and an offset it can add.
  ulv::DngImageParams params;
  float evs[3], highlights[3], contrasts[3];
  int mode = 0;
  EXPECT_EQ(ulv::isp::AutoLocalToneMappingParams(params, h, 1023, nullptr, highlights, contrasts, &mode).code, -10);
  EXPECT_EQ(ulv::isp::AutoLocalToneMappingParams(params, h, 1023, evs, highlights, contrasts, nullptr).code, -10);
  params.ev_offset = nan;
  EXPECT_EQ(ulv::isp::AutoLocalToneMappingParams(params, h, 1023, evs, highlights, contrasts, &mode).code, -10);
  // A refused call leaves the mode alone, unlike an unusable histogram, which switches it to 3.
  EXPECT_EQ(mode, 0);
}

TEST(MakeCurve, RefusesParametersWithoutAMeaningAndKeepsTheTables) {
  const Histogram h = Filled(256, [](int) { return 1u; });
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    // The size is the highest table index, so 1023 stands for 1024 entries. A finite 1e9 is
    // refused as well as NaN and infinity.
    float size, ev, highlight, contrast;
  };
  const Case cases[] = {{nan, 0.f, 0.f, 0.f}, {inf, 0.f, 0.f, 0.f}, {1e9f, 0.f, 0.f, 0.f},
                        {1023.f, nan, 0.f, 0.f}, {1023.f, 0.f, inf, 0.f}, {1023.f, 0.f, 0.f, nan}};
  for (const Case& c : cases) {
    Lut<float> gain, tone;
    // Tables of length 3 reveal a reallocation before the parameters are checked.
    gain.Reset(3);
    tone.Reset(3);
    isp_test::LogCapture log;
    EXPECT_EQ(ulv::isp::MakeCurve(h, c.size, gain, tone, c.ev, c.highlight, c.contrast).code, -10)
        << c.size << " " << c.ev << " " << c.highlight << " " << c.contrast;
    EXPECT_NE(log.Text().find("ulv: invalid curve parameters."), std::string::npos);
    EXPECT_EQ(gain.length, 3);
    EXPECT_EQ(tone.length, 3);
  }
}

TEST(AutoCurveParams, FlatHistogramBringsItsMeanToTheTarget) {
  // Levels 0..1023 equally often: mean 511.5, dark level 0, white point 1.
  const Histogram h = Filled(1024, [](int) { return 10u; });
  float ev, highlight, contrast, white_point;
  ASSERT_EQ(ulv::isp::AutoCurveParams(h, 0.f, 1023.f, 0.f, 0.5f, ev, highlight, contrast, white_point).code, 0);
  // The target is 1023 * 0.375 = 383.6, which is 0.75 of the mean. log2(0.75) is -0.415, and the
  // bias of 0.5 brings the EV to 0.085.
  EXPECT_NEAR(ev, std::log2(1023 * 0.375 / 511.5) + 0.5, 1e-5);
  EXPECT_FLOAT_EQ(white_point, 1.f);
  // With 2^0.085 = 1.061 this gives 0.061 * 2.3 / 1.085, about 0.13, well under the cap of 1.
  EXPECT_NEAR(highlight, std::min(1.0, (std::pow(2.0, ev) - 1) * 2.3 / (ev + 1)), 1e-5);
  EXPECT_GE(contrast, 0.f);
  EXPECT_LE(contrast, 1.f);
}

TEST(AutoLocalToneMappingParams, ModesLayOutTheExposures) {
  const Histogram h = Filled(1024, [](int i) { return static_cast<uint32_t>(1 + i % 7); });
  ulv::DngImageParams params;
  float ev, highlight, contrast, white_point;
  ASSERT_EQ(ulv::isp::AutoCurveParams(h, 0.f, 1023.f, 0.02f, 0.f, ev, highlight, contrast, white_point).code, 0);
  // The bias is added to the measured EV, so measuring first with bias 0 and then setting the
  // difference gives 3 whatever the histogram holds.
  params.ev_bias = 3.f - ev;  // a measured EV of 3
  float evs[3], highlights[3], contrasts[3];
  int mode = 1;
  ASSERT_EQ(ulv::isp::AutoLocalToneMappingParams(params, h, 1023, evs, highlights, contrasts, &mode).code, 0);
  // In mode 1 an EV of 3 is laid out as -3, 1 and 5, in equal steps of 4.
  EXPECT_FLOAT_EQ(evs[0], -3.f);
  EXPECT_FLOAT_EQ(evs[1], 1.f);
  EXPECT_FLOAT_EQ(evs[2], 5.f);
  EXPECT_EQ(contrasts[0], contrasts[1]);

  // A failed measurement switches to mode 3: (offset, 0, offset).
  params.ev_offset = 0.5f;
  // The mode starts at 0 so that the 3 below must come from the call, which reports success
  // although its measurement failed.
  mode = 0;
  isp_test::LogCapture log;
  ASSERT_EQ(ulv::isp::AutoLocalToneMappingParams(params, Histogram(), 1023, evs, highlights, contrasts, &mode).code,
            0);
  EXPECT_NE(log.Text().find("ulv: skip local tone mapping. "), std::string::npos);
  EXPECT_EQ(mode, 3);
  EXPECT_FLOAT_EQ(evs[0], 0.5f);
  EXPECT_FLOAT_EQ(evs[1], 0.f);
  EXPECT_FLOAT_EQ(evs[2], 0.5f);
  EXPECT_EQ(contrasts[2], 0.f);
}

// x of the Bezier S-curve solved by bisection: its y at x.
double SCurveAt(double x, double mean, double a) {
  // The curve runs from (0, 0) to (1, 1). With a = 0 both control points lie on the diagonal and y
  // equals x; a larger a pulls the dark side down and the bright side up. For mean 0.5 and a = 0.4
  // the points are (0.35, 0.15) and (0.65, 0.85).
  const double p1x = mean * (0.5 + a / 2), p1y = mean * (0.5 - a / 2);
  const double p2x = mean + (1 - mean) * (0.5 - a / 2), p2y = mean + (1 - mean) * (0.5 + a / 2);
  const auto bez = [](double p0, double p1, double p2, double p3, double t) {
    return (1 - t) * (1 - t) * (1 - t) * p0 + 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t * p3;
  };
  double lo = 0, hi = 1;
  // Bisection works because x rises with t when the control points lie between 0 and 1. Sixty
  // halvings narrow t to about the precision of a double.
  for (int k = 0; k < 60; ++k) {
    const double t = (lo + hi) / 2;
    (bez(0, p1x, p2x, 1, t) < x ? lo : hi) = t;
  }
  return bez(0, p1y, p2y, 1, (lo + hi) / 2);
}

TEST(MakeCurve, TablesFollowTheirClosedForms) {
  const Histogram h = Filled(256, [](int i) { return i < 128 ? 3u : 1u; });
  {
    // No contrast: the tone table is the BT.709 round trip of the identity.
    Lut<float> gain, tone;
    // An EV of 1 without highlight compression gives every level the same gain, 2^1 = 2, and does
    // not show in the tone table.
    ASSERT_EQ(ulv::isp::MakeCurve(h, 4095.f, gain, tone, 1.f, 0.f, 0.f).code, 0);
    ASSERT_EQ(tone.length, 4096);
    for (int i = 0; i <= 4095; ++i) {
      ASSERT_NEAR(tone.data[i], i / 4095.0, 2e-6) << i;
      ASSERT_FLOAT_EQ(gain.data[i], 2.f);
    }
  }
  {
    // Highlight compression: gain(i) = ln(1 + f c) / f with f growing by d / (size - 0.1).
    Lut<float> gain, tone;
    ASSERT_EQ(ulv::isp::MakeCurve(h, 1023.f, gain, tone, -1.f, 0.5f, 0.f).code, 0);
    const double c = 0.5, step = 0.5 / (1023 - 0.1);
    // At index 0 the formula would be 0 / 0, so the entry holds its limit, c = 2^-1 = 0.5, and the
    // loop starts at 1.
    EXPECT_FLOAT_EQ(gain.data[0], 0.5f);
    for (int i = 1; i <= 1023; ++i) ASSERT_NEAR(gain.data[i], std::log(1 + i * step * c) / (i * step), 1e-4) << i;
    // Entry by entry as written: f accumulated in single precision, the
    // product f c and the logarithm in double (a negative EV: no top rescale).
    Lut<float> exact_gain, exact_tone;
    const float ev = -0.3f, highlight = 0.7f;
    ASSERT_EQ(ulv::isp::MakeCurve(h, 4095.f, exact_gain, exact_tone, ev, highlight, 0.f).code, 0);
    const float c2 = std::pow(2.f, ev), step2 = highlight / (4095.f - 0.1f);
    // f must be accumulated just as the table does it. Computing i * step2 instead would round
    // differently, and the comparison below is exact.
    float f = step2;
    for (int i = 1; i <= 4095; ++i, f += step2)
      ASSERT_EQ(exact_gain.data[i], static_cast<float>(std::log(1.0 + static_cast<double>(f) * c2) / f)) << i;
    Lut<float> flat_gain, flat_tone;
    ASSERT_EQ(ulv::isp::MakeCurve(h, 1023.f, flat_gain, flat_tone, 0.f, 0.f, 0.f).code, 0);
    EXPECT_EQ(flat_gain.data[700], 1.f);
  }
  {
    // Contrast: tone = decode(S(encode(x))) with S the Bezier curve about the mean output level.
    Lut<float> gain, tone;
    const float a = 0.4f;
    ASSERT_EQ(ulv::isp::MakeCurve(h, 1023.f, gain, tone, 0.f, 0.f, a).code, 0);
    double sum = 0, weighted = 0;
    for (int i = 0; i < 256; ++i) {
      // Each bin is first mapped to a table index: bin 128 gives 128 / 255 * 1023 = 513.5, cut to
      // 513. The mean is then taken over encoded levels, since the S-curve works on encoded
      // values.
      const int index = static_cast<int>(static_cast<float>(i) / 255.f * 1023.f);
      sum += h.bins[i];
      weighted += h.bins[i] * static_cast<float>(ulv::isp::Rec709Encode(static_cast<float>(index) / 1023.f));
    }
    const double mean = weighted / sum;
    EXPECT_EQ(tone.data[0], 0.f);
    EXPECT_NEAR(tone.data[1023], 1.f, 1e-6);
    for (int i = 1; i < 1023; ++i) {
      const double expected = ulv::isp::Rec709Decode(SCurveAt(ulv::isp::Rec709Encode(i / 1023.0), mean, a));
      ASSERT_NEAR(tone.data[i], expected, 2e-3) << i;
      // The table must never fall, or a brighter input would come out darker than its neighbour.
      ASSERT_GE(tone.data[i], tone.data[i - 1]);
    }
  }
}

TEST(Rec709, TransferCurvesMatchTheirPublishedForm) {
  // 0.01 lies on the linear part of the curve, 4.5 * 0.01 = 0.045, and 0.5 on the power part. The
  // round trip below crosses the joint between them.
  EXPECT_DOUBLE_EQ(ulv::isp::Rec709Encode(0.01), 0.045);
  EXPECT_NEAR(ulv::isp::Rec709Encode(0.5), 1.099 * std::pow(0.5, 0.45) - 0.099, 1e-15);
  EXPECT_NEAR(ulv::isp::Rec709Encode(1.0), 1.0, 1e-12);
  for (double x = 0; x <= 1.0; x += 0.001) EXPECT_NEAR(ulv::isp::Rec709Decode(ulv::isp::Rec709Encode(x)), x, 1e-9);
}

}  // namespace
