/*
 * Edits lens calibrations held as offset texts: each operation parses the text into records,
 * changes them and formats them again. Cropping, rotating, selecting and flipping change centres,
 * sizes and rotations, while the two merges fit a new radial curve to a blend of two lenses.
 * Failures are reported differently: some functions copy the input to the output, some leave the
 * output alone and some write an empty text, so callers need the return code where there is one.
 */
#include "lens/lens_offset_transforms.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>

#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"

namespace cvn {
namespace {

constexpr int kBlendEndDegrees = 40;

// False, the lens unchanged, where the sizes describe no image (none of its
// own, none to scale or cut it to) or the lens would hold values that are no
// numbers: the offset text would carry "nan" as a lens.
bool ScaleCrop(LensCalib& lens, int32_t ws, int32_t hs, int32_t wc, int32_t hc, double dx, double dy) {
  if (lens.width <= 0 || lens.height <= 0 || ws <= 0 || hs <= 0 || wc <= 0 || hc <= 0) return false;
  const double sx = static_cast<double>(ws) / lens.width, sy = static_cast<double>(hs) / lens.height;
  const double fx = lens.fx * sx, fy = lens.fy * sy;
  // Scaling moves the centre in proportion, and cutting a centred window removes half the surplus
  // on each side. Width 4000 scaled to 2000 and cut to 1600 takes cx 2000 to 1000 − 200 = 800,
  // again the middle. A window larger than the scaled image adds a border instead.
  const double cx = dx - static_cast<double>(ws - wc) * 0.5 + lens.cx * sx;
  const double cy = dy - static_cast<double>(hs - hc) * 0.5 + lens.cy * sy;
  // Tested on local values, before any field of the lens is written, so that a refusal leaves the
  // record whole.
  if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
  lens.fx = fx;
  lens.fy = fy;
  lens.cx = cx;
  lens.cy = cy;
  lens.width = wc;
  lens.height = hc;
  return true;
}

// Every lens of the text scaled and cut, lens i moved by shift(i); no lens
// at all when one of them cannot be.
template <typename Shift>
LensCalibList ScaleCropAll(const std::string& offset, int32_t ws, int32_t hs, int32_t wc, int32_t hc,
                           const Shift& shift) {
  LensCalibList list;
  // A failed parse can leave half-read records in the list, so they are dropped.
  if (ParseLensCalibs(offset, list) != 0) list.Resize(0);
  for (size_t i = 0; i < static_cast<size_t>(list.Count()); ++i) {
    const auto [dx, dy] = shift(i);
    if (!ScaleCrop(list[i], ws, hs, wc, hc, dx, dy)) {
      list.Resize(0);
      break;
    }
  }
  return list;
}

void FormatInto(const LensCalibList& list, std::string& out) {
  // Formatting an empty list fails and leaves the text as it is; clearing first makes the result
  // an empty text instead of old content.
  out.clear();
  FormatLensCalibs(list, out);
}

bool ParseLenses(const std::string& text, LensCalibList& list) {
  return ParseLensCalibs(text, list) == 0 && !list.Empty();
}

// Not exact: sin π in doubles is about 1.2e-16, which stays in the off-diagonal terms.
Eigen::Matrix3d HalfTurnZ() { return Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }

// Image radius of a polynomial lens at θ radians.
double PolynomialRadius(const LensCalib& lens, double theta) {
  const auto k = [&](size_t i) { return i < lens.distortion.size() ? lens.distortion[i] : 0.0; };
  return (theta + k(1) * theta * theta + k(2) * theta * theta * theta + k(3) * theta * theta * theta * theta) *
         lens.fx;
}

// The blended radius target at each whole degree of half the field of view of
// lens l1, with the basis that the caller's model fits it by.
template <typename Basis>
Eigen::Vector4d FitBlend(const LensCalib& l1, const LensCalib& l2, double scale, Basis basis) {
  // Rounded to the nearest degree: a field of view of 151 gives 76 samples. The smallest in the
  // table, 82, gives 41, well above the four unknowns.
  const int n = static_cast<int>(std::floor(GetFovByLensType(l1.lensType) / 2 + 0.5));
  Eigen::Matrix4d a = Eigen::Matrix4d::Zero();
  Eigen::Vector4d r = Eigen::Vector4d::Zero();
  // Starts at 1 because both radii are zero on the axis, where a sample would add nothing.
  for (int i = 1; i <= n; ++i) {
    const double theta = i * M_PI / 180;
    // The share of l2 falls linearly from the axis and is zero from 40° on: at 10° the target is
    // 0.75 of l2 and 0.25 of l1. The fitted curve thus follows l2 in the middle and l1 outside.
    const double w = std::max(0.0, 1 - static_cast<double>(i) / kBlendEndDegrees);
    const double target = ((1 - w) * PolynomialRadius(l1, theta) + w * PolynomialRadius(l2, theta)) / scale;
    const Eigen::Vector4d b = basis(theta);
    // Sums up the normal equations of a least squares fit; solving them once after the loop gives
    // the four coefficients.
    a += b * b.transpose();
    r += target * b;
  }
  return a.fullPivLu().solve(r);
}

// The checks both merges share; 0 when the merge goes on with l1 and l2 set.
int MergeInputs(const std::string& v1, const std::string& v2, const std::string& other, std::string& out,
                LensCalib& l1, LensCalib& l2) {
  if (v1.empty()) return -1;
  LensCalibList first;
  const bool parsed = ParseLenses(v1, first);
  // With nothing to merge, v1 alone is formatted again and 1 tells the caller so.
  if (v2.empty() || other.empty()) {
    FormatInto(first, out);
    return 1;
  }
  LensCalibList second;
  // Merging needs exactly one lens in v1, with an image that is not square, and a readable v2;
  // otherwise the fallback text is passed through.
  if (!parsed || first.Count() != 1 || first[0].width == first[0].height || !ParseLenses(v2, second)) {
    out = other;
    return 2;
  }
  l1 = first[0];
  l2 = second[0];
  return 0;
}

}  // namespace

void ScaleCropLensOffset(const std::string& offset, std::string& out, const LensCropRequest& q) {
  FormatInto(ScaleCropAll(offset, q.scaledWidth, q.scaledHeight, q.croppedWidth, q.croppedHeight,
                          [&q](size_t) { return std::pair(q.shiftX, q.shiftY); }),
             out);
}

void ScaleCropLensOffsetPerLens(const std::string& offset, std::string& out, int32_t ws, int32_t hs, int32_t wc,
                                int32_t hc, const std::vector<double>& shiftX, const std::vector<double>& shiftY) {
  FormatInto(ScaleCropAll(offset, ws, hs, wc, hc,
                          [&](size_t i) {
                            // Lenses beyond the end of a shift vector are not shifted.
                            return std::pair(i < shiftX.size() ? shiftX[i] : 0.0, i < shiftY.size() ? shiftY[i] : 0.0);
                          }),
             out);
}

int MergeLensOffsetV1V2V3(const std::string& v1, const std::string& v2, const std::string& v3, std::string& out) {
  LensCalib l1, l2;
  if (const int rc = MergeInputs(v1, v2, v3, out, l1, l2); rc != 0) return rc;
  LensCalibList result;
  if (!ParseLenses(v3, result)) {
    out = v3;
    return 2;
  }
  const double xi = result[0].xi;
  // The scale is 1, so s[0] is the focal length in pixels itself.
  const Eigen::Vector4d s = FitBlend(l1, l2, 1.0, [xi](double theta) {
    // The distance from the axis in the omnidirectional projection before distortion: with ξ = 1
    // it is tan(θ/2), which is 1 at 90°. The basis takes its odd powers, matching the radial terms
    // k1 to k3.
    const double u = std::sin(theta) / (std::cos(theta) + xi);
    return Eigen::Vector4d(u, u * u * u, std::pow(u, 5), std::pow(u, 7));
  });
  LensCalib& lens = result[0];
  lens.fx = lens.fy = s[0];
  // The fit gives s0·u + s1·u³ + …; taking s0 out as the focal length leaves the ratios as k1 to
  // k3. The tangential terms are set to zero.
  lens.distortion = {s[1] / s[0], s[2] / s[0], s[3] / s[0], 0, 0};
  lens.rotation = l2.rotation;
  if (lens.lensType == 58) lens.lensType = 74;
  FormatInto(result, out);
  return 0;
}

int MergeLensOffsetV1V2(const std::string& v1, const std::string& v2, std::string& out) {
  LensCalib l1, l2;
  if (const int rc = MergeInputs(v1, v2, v2, out, l1, l2); rc != 0) return rc;
  LensCalibList result;
  // The result needs no check: MergeInputs returns 0 only after v2 parsed with at least one lens.
  ParseLenses(v2, result);
  // Dividing the targets by l1.fx fits a curve in radians instead of pixels; the focal length
  // below multiplies it back.
  const Eigen::Vector4d s = FitBlend(l1, l2, l1.fx, [](double t) { return Eigen::Vector4d(t, t * t, t * t * t, t * t * t * t); });
  LensCalib& lens = result[0];
  lens.fx = lens.fy = s[0] * l1.fx;
  // The leading coefficient must be 1, so s[0] moves into the focal length: s = (1.02, 0.051, …)
  // with l1.fx = 1000 gives fx = 1020 and k1 = 0.05.
  lens.distortion = {1, s[1] / s[0], s[2] / s[0], s[3] / s[0]};
  if (lens.lensType == 58) lens.lensType = 74;
  FormatInto(result, out);
  return 0;
}

int RotateLensOffset(const std::string& offset, std::string& out, int angle, bool markRotated) {
  // Other spellings of the same turn, such as 270, are refused and the text is copied.
  if (angle != 0 && angle != 90 && angle != 180 && angle != -90) {
    out = offset;
    return 2;
  }
  LensCalibList list;
  if (!ParseLenses(offset, list) || list.Count() != 1) return 1;
  LensCalib& lens = list[0];
  const Eigen::Matrix3d m = Eigen::AngleAxisd(angle * M_PI / 180, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  lens.rotation = m * lens.rotation;
  const double w = lens.width, h = lens.height;
  // The centre is turned about the middle of the image and then placed in the turned image. At
  // 90°, a 4000×3000 image with centre (2100, 1500) has offset (100, 0), which becomes (0, 100),
  // so the new centre is (1500, 2100) in 3000×4000.
  const Eigen::Vector2d c = m.topLeftCorner<2, 2>() * Eigen::Vector2d(lens.cx - w / 2, lens.cy - h / 2);
  const bool quarter = angle == 90 || angle == -90;
  lens.cx = c.x() + (quarter ? h : w) / 2;
  lens.cy = c.y() + (quarter ? w : h) / 2;
  if (quarter) std::swap(lens.width, lens.height);
  if (markRotated) lens.lensVersion = 5;
  out.clear();
  return FormatLensCalibs(list, out);
}

int ConvertLensOffsetSensorMode(const std::string& offset, std::string& out) {
  LensCalibList list;
  if (ParseLensCalibs(offset, list) != 0) return 2;
  if (list.Count() != 1) {
    out = offset;
    return 1;
  }
  LensCalib& lens = list[0];
  if (lens.lensType != 35 || lens.width != 4056 || lens.height != 3040) {
    out = offset;
    return 2;
  }
  // First a centred cut without scaling, then a scale by 5312 / 3840 into a window taller than the
  // scaled image. A middle cy of 1520 goes to 1080, then to 1494 + 277 = 1771, half of 3542. The
  // order matters, since the second call scales from the size the first one stored.
  ScaleCrop(lens, 4056, 3040, 3840, 2160, 0, 0);
  ScaleCrop(lens, 5312, 2988, 5312, 3542, 0, 0);
  FormatInto(list, out);
  return 0;
}

int ExtractLensOffset(const std::string& offset, std::string& out, int k, bool turnFirstOfTwo) {
  LensCalibList list;
  if (ParseLensCalibs(offset, list) != 0 || k < 0 || k >= list.Count()) return -1;
  LensCalibList one;
  one.Append(list[static_cast<size_t>(k)]);
  // The first two lenses carry their index as lens version; later ones keep the version they had.
  if (k == 0 || k == 1) one[0].lensVersion = k;
  if (turnFirstOfTwo && k == 0 && list.Count() == 2) one[0].rotation = one[0].rotation * HalfTurnZ();
  FormatInto(one, out);
  return 0;
}

void SelectLensOffsetLenses(const std::string& offset, std::string& out, const std::vector<int>& indices) {
  LensCalibList list;
  if (ParseLensCalibs(offset, list) != 0) list.Resize(0);
  LensCalibList chosen;
  // The output follows the order of the indices; a repeated index copies its lens again and one
  // out of range is skipped.
  for (int i : indices) {
    if (i >= 0 && i < list.Count()) chosen.Append(list[static_cast<size_t>(i)]);
  }
  if (indices.size() == 2 && !chosen.Empty()) chosen[0].rotation = chosen[0].rotation * HalfTurnZ();
  FormatInto(chosen, out);
}

void RotateLensOffsetRotations(const std::string& offset, std::string& out, const Eigen::Quaterniond& q) {
  LensCalibList list;
  if (ParseLensCalibs(offset, list) != 0) list.Resize(0);
  if (!list.Empty()) {
    // Taken before the loop, which overwrites lens 0. Lens 0 then ends up with exactly q, and the
    // rotations between the lenses stay as they were.
    const Eigen::Matrix3d relative = list[0].rotation.transpose() * q.toRotationMatrix();
    for (LensCalib& lens : list) lens.rotation = lens.rotation * relative;
  }
  FormatInto(list, out);
}

int FlipDualLensOffset(const std::string& offset, std::string& out) {
  LensCalibList list;
  if (ParseLensCalibs(offset, list) != 0 || list.Count() != 2) {
    out = offset;
    return -1;
  }
  // cos π and sin π rounded half away from zero: exactly −1 and 0.
  Eigen::Matrix3d z = HalfTurnZ();
  z = z.unaryExpr([](double v) { return std::round(v); });
  LensCalibList flipped;
  // Lens 1 is appended first, which swaps the two. Each image is turned by 180° in its own frame:
  // width 3840 with cx 1900 gives 1940.
  for (size_t i : {size_t{1}, size_t{0}}) {
    LensCalib lens = list[i];
    lens.cx = lens.width - lens.cx;
    lens.cy = lens.height - lens.cy;
    // With z exact, the product only flips the signs of the four entries that couple the z axis
    // with x and y, so no rounding error creeps in.
    lens.rotation = z * lens.rotation * z;
    flipped.Append(lens);
  }
  FormatInto(flipped, out);
  return 0;
}

SensorModeLayout GetSensorModeLayout(int mode) {
  SensorModeLayout layout;
  const auto pairs = [](double first) {
    return std::vector<double>{first, -first, first, -first, first, -first};
  };
  if (mode >= 0 && mode <= 9) {
    static const int32_t kSizes[5][2] = {{3840, 2880}, {3840, 2160}, {3840, 1920}, {3200, 2400}, {1920, 1440}};
    layout.width = kSizes[mode / 2][0];
    // Modes come in pairs that share a size and differ in the sign of a: mode 7 takes row 3,
    // 3200×2400, and a starts with −4.
    layout.height = kSizes[mode / 2][1];
    layout.a = pairs(mode % 2 == 0 ? 4 : -4);
    layout.b.assign(6, 0);
    return layout;
  }
  // From here on both vectors hold eight entries instead of six. Negative and unknown modes also
  // land here and take the default size below.
  layout.a.assign(8, 0);
  layout.b.assign(8, mode == 12 || mode == 13 ? -4 : 0);
  switch (mode) {
    case 10: case 13: layout.width = 5280; layout.height = 2972; break;
    case 11: layout.width = 5024; layout.height = 3380; break;
    case 12: layout.width = 5280; layout.height = 3940; break;
    case 14: layout.width = 5248; layout.height = 2972; break;
    case 15: layout.width = 5248; layout.height = 2970; break;
    case 16: layout.width = 5248; layout.height = 3950; break;
    default: layout.width = 5280; layout.height = 3956; break;
  }
  return layout;
}

}  // namespace cvn
