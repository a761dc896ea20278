/*
 * Fills look-up tables by sampling a transfer curve at evenly spaced points from 0 to 1. The
 * public builders only choose the curve, the output scale and whether to clamp; one template does
 * the allocation and the loop. An S-curve can be applied to the encoded value before scaling, in
 * the sRGB encoding tables only.
 */
#include "curve/curve.h"

#include <cmath>

#include "llog/llog.h"

namespace ulv {
namespace isp {

namespace {

// The sRGB pair keeps its own thresholds and slope (0.00304, 0.039286,
// 12.9231) rather than the published ones; the BT.709 pair uses the published.
double SrgbEncode(double x) { return x < 0.00304 ? 12.9231 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }
double SrgbDecode(double x) { return x < 0.039286 ? x / 12.9231 : std::pow((x + 0.055) / 1.055, 2.4); }
double Rec709Encode(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }
double Rec709Decode(double x) {
  return x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 2.2222222222222223);
}

// Steepens the mid-tones and keeps 0, 0.5 and 1; 1.208304866765305 is 0.5 * pi / 1.3.
double SCurve(double e) {
  const double pi = 3.14159265358979323846;
  // The divisor is the sine's value at e = 1, so the ends map to 0 and 1. An input of 0.25 gives
  // about 0.196, darker than before, and 0.75 mirrors it at about 0.804.
  return (std::sin((e - 0.5) * pi / 1.3) / std::sin(1.208304866765305) + 1.0) * 0.5;
}

template <typename T, typename Curve>
void Build(const char* name, int32_t count, CurveTable<T>& table, Curve curve, bool s_curve,
           double scale, bool clamp) {
  // Emptied before the count is tested, so a refused count cannot leave an earlier curve in the
  // table.
  table.data.reset();
  table.entries = 0;
  table.last = 0;
  if (count < 1) {
    // x = i / count has no sample points below one step.
    LLOG(ERROR) << "ulv: ulv::isp::" << name << ": count < 1 (" << count << ")";
    return;
  }
  // One entry more than count, because index count itself is valid and holds the curve at x = 1.
  table.data.reset(new T[static_cast<size_t>(count) + 1]);
  table.entries = count + 1;
  table.last = count;
  for (int32_t i = 0; i <= count; ++i) {
    double y = curve(static_cast<double>(i) / count);
    if (s_curve) y = SCurve(y);
    double v = y * scale;
    if (clamp) v = v < 0 ? 0 : (v < scale ? v : scale);
    // Integer tables truncate rather than round: in the 8-bit BT.709 table with count 255, entry 1
    // is 4.5 and is stored as 4.
    table.data[i] = static_cast<T>(v);
  }
}

}  // namespace

void BuildGammaLut16(int32_t count, CurveTable<uint16_t>& table, bool s_curve) {
  Build("BuildGammaLut16", count, table, SrgbEncode, s_curve, 65535.0, true);
}

void BuildGammaLutFloat(int32_t count, CurveTable<float>& table, bool s_curve) {
  Build("BuildGammaLutFloat", count, table, SrgbEncode, s_curve, 1.0, true);
}

void BuildDegammaLut16(int32_t count, CurveTable<uint16_t>& table) {
  Build("BuildDegammaLut16", count, table, SrgbDecode, false, 65535.0, false);
}

void BuildRec709Lut(int32_t count, CurveTable<uint8_t>& table) {
  Build("BuildRec709Lut", count, table, Rec709Encode, false, 255.0, true);
}

void BuildRec709Lut16(int32_t count, CurveTable<uint16_t>& table) {
  Build("BuildRec709Lut16", count, table, Rec709Encode, false, 65535.0, true);
}

void BuildRec709LutFloat(int32_t count, CurveTable<float>& table) {
  Build("BuildRec709LutFloat", count, table, Rec709Encode, false, 1.0, true);
}

void BuildRec709DegammaLut16(int32_t count, CurveTable<uint16_t>& table) {
  Build("BuildRec709DegammaLut16", count, table, Rec709Decode, false, 65535.0, false);
}

}  // namespace isp
}  // namespace ulv
