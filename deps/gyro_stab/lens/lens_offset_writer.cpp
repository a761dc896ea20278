/*
 * Turns lens calibration records into underscore-separated offset text. FormatLensCalibs picks one
 * of three layouts from the first record's model type and the version the list requires. Each
 * layout function replaces the output with a lens count, the lens fields and closing version
 * information. All text goes through AppendFormat, so the format strings alone fix field order and
 * printed precision.
 */
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "lens/lens_offset_text.h"
#include "lens/offset_angles.h"

namespace cvn {
namespace {

// Measures the text first, then prints it. The measuring call uses up its argument list, so it
// gets a copy and args stays fresh for the second call.
void AppendFormat(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    const size_t at = out.size();
    // The extra byte holds the terminating zero that vsnprintf writes; the resize after printing
    // drops it, so the next append joins directly.
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, args);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(args);
}

Eigen::Vector3d Angles(const LensCalib& lens) {
  return RotationToOffsetAngles(Eigen::Quaterniond(lens.rotation), Eigen::Quaterniond::Identity());
}

// Zeros stand in for coefficients a lens lacks, so the fields after them keep their positions.
double Coefficient(const LensCalib& lens, size_t i) {
  return i < lens.distortion.size() ? lens.distortion[i] : 0.0;
}

// (lens version | format << 8) << 8, the last field of formats 2 and 3.
int VersionWord(int32_t lensVersion, uint32_t format) {
  // Lens version 5 in format 3 gives (5 | 768) << 8 = 773 · 256 = 197888.
  return static_cast<int>((static_cast<uint32_t>(lensVersion) | format << 8) << 8);
}

double LegacyRadius(const LensCalib& lens) {
  LegacyLensParams p;
  LensCalib::ToLegacyParams(lens, p);
  return p.radius;
}

}  // namespace

int FormatLensCalibs(const LensCalibList& list, std::string& out) {
  // This check has to come first: the choice below reads list[0], and so do the V3 and V1 layouts
  // for their closing fields.
  if (list.Empty()) return -1;
  if (list[0].modelType == 3) return FormatLensCalibsV3(list, out);
  if (list[0].modelType != 0) return -1;
  return list.RequiredOffsetVersion() == 2 ? FormatLensCalibsV2(list, out) : FormatLensCalibsV1(list, out);
}

int FormatLensCalibsV3(const LensCalibList& list, std::string& out) {
  out.clear();
  const bool twoLenses = list.Count() == 2;
  AppendFormat(out, "%u_", static_cast<unsigned>(list.Count()));
  for (size_t i = 0; i < static_cast<size_t>(list.Count()); ++i) {
    const LensCalib& l = list[i];
    const Eigen::Vector3d a = Angles(l);
    // Two lenses are described as halves of one side-by-side image. With lenses 3000 wide, a
    // second centre at 1500 is written as 4500 and the width field as 6000.
    const double cx = twoLenses ? l.cx + static_cast<double>(i) * l.width : l.cx;
    AppendFormat(out,
                 "%0.6f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%0.8f_%d_%d_%d_",
                 l.xi, l.fx, l.fy, cx, l.cy, a[0], a[1], a[2], l.translation.x(), l.translation.y(),
                 l.translation.z(), Coefficient(l, 0), Coefficient(l, 1), Coefficient(l, 2), Coefficient(l, 3),
                 Coefficient(l, 4), twoLenses ? 2 * l.width : l.width, l.height, l.lensType);
  }
  AppendFormat(out, "%d", VersionWord(list[0].lensVersion, 3));
  return 0;
}

int FormatLensCalibsV2(const LensCalibList& list, std::string& out) {
  if (list.Count() < 1) return -1;
  out.clear();
  const bool twoLenses = list.Count() == 2;
  AppendFormat(out, "%u_", static_cast<unsigned>(list.Count()));
  for (size_t i = 0; i < static_cast<size_t>(list.Count()); ++i) {
    const LensCalib& l = list[i];
    const Eigen::Vector3d a = Angles(l);
    const double cx = twoLenses ? l.cx + static_cast<double>(i) * l.width : l.cx;
    // The first coefficient field is a constant 1.0; the lens's own coefficient 0 is not written
    // here, and the leading radius comes from the legacy parameters.
    AppendFormat(out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%d_%d_%d_",
                 LegacyRadius(l), cx, l.cy, a[0], a[1], a[2], l.translation.x(), l.translation.y(),
                 l.translation.z(), 1.0, Coefficient(l, 1), Coefficient(l, 2), Coefficient(l, 3),
                 twoLenses ? 2 * l.width : l.width, l.height, l.lensType);
  }
  AppendFormat(out, "%d", VersionWord(list[0].lensVersion, 2));
  return 0;
}

int FormatLensCalibsV1(const LensCalibList& list, std::string& out) {
  out.clear();
  const int64_t n = list.Count();
  AppendFormat(out, "%u_", static_cast<unsigned>(n));
  // Up to two lenses share one image size at the end of the text, taken from list[0]; longer lists
  // give size, type and translation per lens.
  if (n <= 2) {
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      const LensCalib& l = list[i];
      const Eigen::Vector3d a = Angles(l);
      AppendFormat(out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", LegacyRadius(l),
                   l.cx + static_cast<double>(i) * l.width, l.cy, a[0], a[1], a[2]);
    }
    // The last field packs version and type: version 2 with type 35 gives 512 | 35 = 547.
    AppendFormat(out, "%d_%d_%d", static_cast<int>(n) * list[0].width, list[0].height,
                 static_cast<int>(static_cast<uint32_t>(list[0].lensVersion) << 8 |
                                  static_cast<uint32_t>(list[0].lensType)));
    return 0;
  }
  for (const LensCalib& l : list) {
    LegacyLensParams p;
    LensCalib::ToLegacyParams(l, p);
    const Eigen::Vector3d a = Angles(l);
    AppendFormat(out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%d_%d_%d_%0.3f_%0.3f_%0.3f_", p.radius, p.cx, p.cy, a[0],
                 a[1], a[2], p.width, p.height, p.lensType, l.translation.x(), l.translation.y(),
                 l.translation.z());
  }
  // With the types already written per lens, the version stands here unshifted.
  AppendFormat(out, "%d", list[0].lensVersion);
  return 0;
}

}  // namespace cvn
