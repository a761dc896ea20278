/*
 * Derives the matrix from camera colours to linear sRGB and applies it to an image. For a profile
 * with two illuminants, the temperature of the neutral is found by iteration, because the matrix
 * used to measure it itself depends on that temperature; the result then picks or blends the two
 * profile matrices. The product with the sRGB matrix is row-normalised, inverted and reordered for
 * B, G, R pixels. Numeric failures along the way surface as non-finite entries, which the pixel
 * pass refuses before touching the image.
 */
#include "isp/color/color_temperature.h"

#include <cmath>

#include "Utils/image_constants.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"

namespace ulv::isp {

namespace color {

const Matrix3 kSrgbToXyz(ulv::kSrgbToXyzD65);

namespace {

Matrix3 FromArray(const float (&m)[9]) { return Matrix3(m); }

// The chromaticity of `neutral` (R, G, B) under an XYZ-to-camera matrix.
std::pair<float, float> WhitePoint(const float (&neutral)[3], const Matrix3& color_matrix) {
  // With rows summing to 1, a neutral of (1, 1, 1) gives X = Y = Z and so x = y = 1/3.
  const Matrix3 inverse = NormalizeRows(color_matrix.inv(cv::DECOMP_LU));
  const cv::Vec3f xyz = inverse * cv::Vec3f(neutral[0], neutral[1], neutral[2]);
  const float sum = xyz[0] + xyz[1] + xyz[2];
  return {xyz[0] / sum, xyz[1] / sum};
}

// Weight of the first matrix, linear in 1/t: 1 at t1, 0 at t2, and outside 0 ... 1 beyond them.
// For 2850 and 6500, t = 4000 gives about 0.49. t1 and t2 must differ.
float InverseTemperatureWeight(float t, float t1, float t2) {
  return (1.f / t - 1.f / t2) / (1.f / t1 - 1.f / t2);
}

Matrix3 Blend(float w, const Matrix3& m1, const Matrix3& m2) { return m1 * w + m2 * (1.f - w); }

}  // namespace

std::pair<float, float> TemperatureToCIExy(float temperature) {
  // The negated range test also catches NaN.
  if (!(temperature >= 1667.f && temperature <= 25000.f)) {
    ISP_LOG(kLogW) << "ulv:: incorrect color temperature!";
    return {0.34f, 0.35f};
  }
  const double t = temperature;
  const double t2 = static_cast<double>(temperature * temperature);
  const double t3 = t * t2;
  const float x = temperature <= 4000.f ? static_cast<float>(877.6956 / t - (266123900.0 / t3 + 234358.9 / t2) + 0.17991)
                                        : static_cast<float>(2107037.9 / t2 - 3025846900.0 / t3 + 222.6347 / t + 0.24039);
  // y is a cubic in the x just found, not in the temperature, and has one more break, at 2222.
  const double xd = x, x2 = xd * xd, x3 = x2 * xd;
  double y;
  if (temperature <= 2222.f) y = 2.18555832 * xd - (1.1063814 * x3 + 1.3481102 * x2) - 0.20219683;
  else if (temperature <= 4000.f) y = 2.09137015 * xd - (0.9549476 * x3 + 1.37418593 * x2) - 0.16748867;
  else y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * xd - 0.37001483;
  return {x, static_cast<float>(y)};
}

// A sum of exponentials in the slope n of the line from a fixed point to (x, y). The 1e-7 keeps
// the divisor from being 0 at y = 0.1735. (0.34, 0.35) gives n of about 0.0193 and about 5201 K.
float CIExyToTemperature(float x, float y) {
  const double n = (static_cast<double>(x) - 0.3366) / (static_cast<double>(y) - 0.1735 + 1e-7);
  return static_cast<float>(6253.80338 * std::exp(n / -0.92159) - 949.86315 + 28.70599 * std::exp(n / -0.20039) +
                            0.00004 * std::exp(n / -0.07125));
}

float IlluminantToTemperature(uint32_t illuminant) {
  switch (illuminant) {
    case 1: case 4: case 9: case 18: case 20: return 5500.f;
    case 2: case 14: return 4150.f;
    case 3: case 17: return 2850.f;
    case 10: case 19: case 21: return 6500.f;
    case 11: case 22: return 7500.f;
    case 12: return 6400.f;
    case 13: return 5050.f;
    case 15: return 3525.f;
    case 16: return 2925.f;
    case 23: return 5000.f;
    case 24: return 3200.f;
    default: return 0.f;
  }
}

// Makes each row sum to 1, so that (1, 1, 1) maps to itself; the row (2, 1, 1) becomes (0.5, 0.25,
// 0.25). A row summing to 0 yields non-finite entries.
Matrix3 NormalizeRows(const Matrix3& m) {
  Matrix3 out = m;
  for (int i = 0; i < 3; ++i) {
    const float sum = m(i, 0) + m(i, 1) + m(i, 2);
    for (int j = 0; j < 3; ++j) out(i, j) = m(i, j) / sum;
  }
  return out;
}

float NeutralToTemperature(const float (&neutral)[3], const Matrix3& color_matrix) {
  const auto [x, y] = WhitePoint(neutral, color_matrix);
  return CIExyToTemperature(x, y);
}

// Fixed-point search: the chromaticity gives a temperature, that a blended matrix, and that a new
// chromaticity, until the two agree. The weight is not limited here, so the matrices are
// extrapolated outside the two temperatures.
float NeutralToTemperature(const float (&neutral)[3], float temperature1, float temperature2,
                           const Matrix3& color_matrix1, const Matrix3& color_matrix2) {
  float x = 0.34f, y = 0.35f;
  std::pair<float, float> next{x, y};
  for (int i = 0; i < 30; ++i) {
    const float t = CIExyToTemperature(x, y);
    const float w = InverseTemperatureWeight(t, temperature1, temperature2);
    next = WhitePoint(neutral, Blend(w, color_matrix1, color_matrix2));
    if (std::fabs(next.first - x) + std::fabs(next.second - y) < 1e-7f) return CIExyToTemperature(next.first, next.second);
    // Leaves before x and y are overwritten, so that the last two estimates remain to be averaged
    // when the search has not settled.
    if (i == 29) break;
    x = next.first;
    y = next.second;
  }
  return CIExyToTemperature((x + next.first) / 2.f, (y + next.second) / 2.f);
}

// Without a matrix the result is the identity, which makes the conversion a no-op. `neutral`
// matters only for profiles with two illuminants.
Matrix3 CameraRGB2SRGBMatrix(const ColorProfile& profile, const float (&neutral)[3]) {
  if (!profile.has_matrix) return Matrix3::eye();
  const Matrix3 m1 = FromArray(profile.color_matrix1), m2 = FromArray(profile.color_matrix2);
  Matrix3 m = m1;
  if (profile.dual_illuminant) {
    const float t1 = IlluminantToTemperature(profile.illuminant1);
    const float t2 = IlluminantToTemperature(profile.illuminant2);
    const float t = NeutralToTemperature(neutral, t1, t2, m1, m2);
    // Relies on t1 being the lower temperature; outside the pair the nearer matrix is used as it
    // is.
    if (t <= t1) m = m1;
    else if (t >= t2) m = m2;
    else m = Blend(InverseTemperatureWeight(t, t1, t2), m1, m2);
  }
  // Camera from linear sRGB, rows normalised so that sRGB white gives camera (1, 1, 1).
  const Matrix3 p = NormalizeRows(m * kSrgbToXyz);
  float entries[9];
  for (int i = 0; i < 9; ++i) entries[i] = p.val[i];
  if (IsIdentityMatrix(entries)) return Matrix3::eye();
  // p leads from sRGB to camera, so its inverse is the direction wanted.
  const Matrix3 r = p.inv(cv::DECOMP_LU);
  // R, G, B order reversed on both sides: the matrix acts on B, G, R pixels.
  Matrix3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out(i, j) = r(2 - i, 2 - j);
  return out;
}

bool IsIdentityMatrix(const float (&m)[9]) {
  for (int i = 0; i < 9; ++i)
    if (!(m[i] == (i % 4 == 0 ? 1.f : 0.f))) return false;
  return true;
}

aError ConvertCameraRGB2SRGB(cv::Mat& image, uint16_t white_level, const float (&matrix)[9]) {
  if (image.data == nullptr || image.total() == 0 || image.dims == 0 || image.type() != CV_16UC3)
    ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC3");
  // Addressed by flat pixel index below.
  if (!image.isContinuous()) ISP_REFUSE(kLogV, -10, "ulv: input should be continuous");
  // A matrix from a profile or neutral that is no number would turn every pixel black.
  for (float m : matrix)
    if (!std::isfinite(m)) ISP_REFUSE(kLogV, -10, "ulv: colour matrix holds values that are no numbers");
  // Returns before the clamp, so with an identity matrix values above white_level stay.
  if (IsIdentityMatrix(matrix)) return Success();
  uint16_t* const data = image.ptr<uint16_t>();
  ParallelIndices(static_cast<int64_t>(image.total()), [&](int64_t k) {
    uint16_t* px = data + 3 * k;
    // All three channels are read before the loop writes any, as each output needs the old values.
    const float c0 = px[0], c1 = px[1], c2 = px[2];
    for (int i = 0; i < 3; ++i) {
      // The cast rounds and brings negative sums to 0; the white level then caps the top.
      const uint16_t v = cv::saturate_cast<uint16_t>(c0 * matrix[3 * i] + c1 * matrix[3 * i + 1] + c2 * matrix[3 * i + 2]);
      px[i] = v > white_level ? white_level : v;
    }
  });
  return Success();
}

}  // namespace color

ColorProfile GetColorProfile() {
  ISP_LOG(kLogV) << "not implemented yet.";
  return ColorProfile();
}

aError ConvertCameraRGB2SRGB(cv::Mat& image, uint16_t white_level, const ColorProfile& profile,
                             const float (&neutral)[3]) {
  const color::Matrix3 m = color::CameraRGB2SRGBMatrix(profile, neutral);
  float entries[9];
  for (int i = 0; i < 9; ++i) entries[i] = m.val[i];
  return color::ConvertCameraRGB2SRGB(image, white_level, entries);
}

}  // namespace ulv::isp
