#include "curve/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "llog/testing/log_capture.h"

namespace {

using ulv::isp::CurveTable;

using llog::testing::LogCapture;

// Every builder over one element type, with the value of full scale.
struct Builder16 {
  const char* name;
  std::function<void(int32_t, CurveTable<uint16_t>&)> build;
};

const Builder16 kBuilders16[] = {
    {"gamma", [](int32_t n, CurveTable<uint16_t>& t) { ulv::isp::BuildGammaLut16(n, t, false); }},
    {"gamma s-curve", [](int32_t n, CurveTable<uint16_t>& t) { ulv::isp::BuildGammaLut16(n, t, true); }},
    {"degamma", [](int32_t n, CurveTable<uint16_t>& t) { ulv::isp::BuildDegammaLut16(n, t); }},
    {"rec709", [](int32_t n, CurveTable<uint16_t>& t) { ulv::isp::BuildRec709Lut16(n, t); }},
    {"rec709 degamma", [](int32_t n, CurveTable<uint16_t>& t) { ulv::isp::BuildRec709DegammaLut16(n, t); }},
};

TEST(CurveTable, SixteenBitTablesRiseFromZeroToFullScale) {
  for (const auto& b : kBuilders16) {
    SCOPED_TRACE(b.name);
    CurveTable<uint16_t> t;
    b.build(1023, t);
    ASSERT_EQ(t.entries, 1024);
    ASSERT_EQ(t.last, 1023);
    EXPECT_EQ(t.data[0], 0);
    // The encode curves meet 1 a hair below it in double precision; truncation
    // may then give one code less.
    EXPECT_GE(t.data[1023], 65534);
    for (int i = 1; i <= 1023; ++i) ASSERT_GE(t.data[i], t.data[i - 1]) << i;
  }
}

TEST(CurveTable, Rec709EightBitTableHasTheLinearFootAndThePublishedMidTone) {
  CurveTable<uint8_t> t;
  ulv::isp::BuildRec709Lut(255, t);
  ASSERT_EQ(t.entries, 256);
  EXPECT_EQ(t.data[0], 0);
  EXPECT_EQ(t.data[1], 4);  // 4.5 * 1/255 * 255, truncated
  EXPECT_EQ(t.data[255], 255);
  // BT.709 encodes linear 0.5 as 0.7055.
  CurveTable<float> f;
  ulv::isp::BuildRec709LutFloat(2, f);
  EXPECT_NEAR(f.data[1], 0.7055, 5e-4);
}

// The decode tables undo the encode tables of the same family.
TEST(CurveTable, DecodeTablesInvertTheEncodeTables) {
  const int n = 65535;
  struct Pair {
    const char* name;
    void (*encode)(int32_t, CurveTable<uint16_t>&);
    void (*decode)(int32_t, CurveTable<uint16_t>&);
  };
  const Pair pairs[] = {
      {"srgb", [](int32_t c, CurveTable<uint16_t>& t) { ulv::isp::BuildGammaLut16(c, t, false); },
       ulv::isp::BuildDegammaLut16},
      {"rec709", ulv::isp::BuildRec709Lut16, ulv::isp::BuildRec709DegammaLut16},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    CurveTable<uint16_t> enc, dec;
    p.encode(n, enc);
    p.decode(n, dec);
    EXPECT_EQ(dec.data[0], 0);
    EXPECT_EQ(dec.data[n], 65535);
    for (int i = 0; i <= n; i += 97) {
      // Truncation in both tables and the steep foot of the encode curve
      // allow a few codes near black.
      const double back = dec.data[enc.data[i]];
      EXPECT_NEAR(back, i, 4 + 0.002 * i) << i;
    }
  }
}

TEST(CurveTable, SCurveKeepsBlackMidGreyAndWhiteAndSteepensTheMidTones) {
  CurveTable<float> plain, s;
  ulv::isp::BuildGammaLutFloat(2, plain, false);
  ulv::isp::BuildGammaLutFloat(2, s, true);
  ASSERT_EQ(s.entries, 3);
  EXPECT_FLOAT_EQ(s.data[0], 0.0f);
  EXPECT_NEAR(s.data[2], 1.0f, 1e-6);
  // sRGB encodes 0.5 as about 0.7354; the S-curve lifts a value above mid-grey.
  EXPECT_NEAR(plain.data[1], 0.7354, 5e-4);
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(s.data[1], 0.5 + 0.5 * std::sin((plain.data[1] - 0.5) * pi / 1.3) / std::sin(0.5 * pi / 1.3),
              1e-6);
  EXPECT_GT(s.data[1], plain.data[1]);

  CurveTable<float> wide;
  ulv::isp::BuildGammaLutFloat(1000, wide, true);
  // Mid-tones steeper than with the plain curve: the slope at the encoded mid-grey.
  CurveTable<float> wide_plain;
  ulv::isp::BuildGammaLutFloat(1000, wide_plain, false);
  int mid = 0;
  while (wide_plain.data[mid] < 0.5f) ++mid;
  EXPECT_GT(wide.data[mid + 10] - wide.data[mid - 10], 1.2f * (wide_plain.data[mid + 10] - wide_plain.data[mid - 10]));
}

TEST(CurveTable, RebuildReplacesTheTableAndACountBelowOneLeavesItEmpty) {
  CurveTable<uint16_t> t;
  ulv::isp::BuildRec709Lut16(10, t);
  ASSERT_EQ(t.entries, 11);
  ulv::isp::BuildRec709Lut16(4, t);
  EXPECT_EQ(t.entries, 5);
  EXPECT_EQ(t.last, 4);
  EXPECT_GE(t.data[4], 65534);

  for (int32_t count : {0, -3}) {
    SCOPED_TRACE(count);
    LogCapture log;
    CurveTable<float> f;
    ulv::isp::BuildGammaLutFloat(3, f, true);
    ulv::isp::BuildGammaLutFloat(count, f, true);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.entries, 0);
    EXPECT_EQ(f.last, 0);
    EXPECT_NE(log.Text().find("ulv: ulv::isp::BuildGammaLutFloat: count < 1"), std::string::npos);
  }
}

}  // namespace
