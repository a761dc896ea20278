/*
 * Derives focal lengths, distortion coefficients and camera matrices from the fields of a parsed
 * offset, falling back to the lens type's default curve where the offset has no values of its own.
 * The single-lens getters do the work, and the plural ones size their output to the lens count and
 * call them per index. A getter that finds no data mostly leaves its output as it was, so callers
 * should initialise it. Focals and centres are multiplied by Scale(index), so they share one pixel
 * scale.
 */
#include <cmath>
#include <iostream>

#include <Eigen/Dense>

#include "Util/lens_defaults.h"
#include "lens_offset/lens_offset.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;

// Rewrites the default polynomial in degrees as theta * (1 + k1 theta + k2 theta^2 + k3 theta^3)
// in radians, dropping the constant term and dividing by the linear one. With c[1] = 2 and c[2] =
// 0.01, k1 is 0.01 * 57.29578 / 2, about 0.286. It needs five coefficients and a nonzero c[1].
std::vector<float> DerivedDistortion(int lensType) {
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lensType);
  const double D = kRadToDeg;
  return {1.0f, static_cast<float>(c[2] * D / c[1]), static_cast<float>(c[3] * D * D / c[1]),
          static_cast<float>(c[4] * D * D * D / c[1])};
}

// Least-squares fit of e1 t^2 + e2 t^4 + e3 t^6 + e4 t^8 to k1 t + k2 t^2 + k3 t^3 over half the
// field of view. The leading 1 is common to both forms and is not fitted.
void FitEven(const std::vector<float>& k, std::vector<float>& out, float fov, double step) {
  const double half = static_cast<double>(fov * 0.5f);
  std::vector<Eigen::Vector4d> rows;
  std::vector<double> values;
  if (k.size() >= 4) {
    const double k1 = k[1], k2 = k[2], k3 = k[3];
    // A fov of 200 with step 0.5 samples 0 to 100 degrees, which makes 201 rows.
    for (double a = 0.0; a <= half; a += step) {
      const double t = a * kPi / 180.0;
      const double t2 = t * t;
      rows.emplace_back(t2, t2 * t2, t2 * t2 * t2, t2 * t2 * t2 * t2);
      values.push_back(k1 * t + k2 * t * t + k3 * t * t * t);
    }
  }
  // The fallback is the undistorted curve, set first so that the early returns below leave five
  // usable entries, also when k has fewer than four.
  out.assign({1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  // Row 0 is all zeros: four more rows are the least that can fix four terms.
  if (rows.size() < 5) return;
  Eigen::MatrixXd A(rows.size(), 4);
  Eigen::VectorXd b(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    A.row(static_cast<Eigen::Index>(i)) = rows[i].transpose();
    b(static_cast<Eigen::Index>(i)) = values[i];
  }
  // Normal equations reduce the system to 4 x 4 however many samples there are. A singular matrix
  // shows up as non-finite results, which keep the fallback.
  const Eigen::Matrix4d normal = A.transpose() * A;
  const Eigen::Vector4d e = Eigen::PartialPivLU<Eigen::Matrix4d>(normal).inverse() * (A.transpose() * b);
  if (!e.allFinite()) return;
  out.assign({1.0f, static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]),
              static_cast<float>(e[3])});
}

}  // namespace

float FocalFromRadius(int lensType, float radius) {
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lensType);
  const double D = kRadToDeg;
  const double k[4] = {1.0, c[2] * D / c[1], c[3] * D * D / c[1], c[4] * D * D * D / c[1]};
  // Half the default field of view in radians, hence 360 and not 180. The focal is the radius
  // divided by the normalised curve at this angle: with no distortion and a fov of 180, a radius
  // of 1570.8 gives about 1000.
  const double h = olmrender::GetDefaultFovByLensType(lensType) * kPi / 360.0;
  double s = 0.0;
  double power = h;
  for (double ki : k) {
    if (ki != 0.0) s += ki * power;
    power *= h;
  }
  const float denominator = static_cast<float>(s);
  // A 0 result means that no focal could be derived; it also avoids dividing by 0.
  if (denominator == 0.0f || !std::isfinite(denominator)) return 0.0f;
  return radius / denominator;
}

void FitEvenPolynomialCoarse(const std::vector<float>& k, std::vector<float>& out, float fov) {
  FitEven(k, out, fov, 0.5);
}

void LensOffset::FitEvenPolynomial(const std::vector<float>& k, std::vector<float>& out,
                                   float fov) {
  // Ten times denser than the coarse form, so a narrow field of view still yields the five rows
  // the fit needs.
  FitEven(k, out, fov, 0.05);
}

void LensOffset::GetDistortion(std::vector<float>& out, int index) const {
  if (!HasLens(index)) return;
  // Stored coefficients are used only when there is one set per lens; otherwise the lens type
  // decides.
  if (distortions.size() == static_cast<size_t>(lensCount)) {
    out = distortions[index];
    return;
  }
  if (static_cast<size_t>(index) >= lensTypes.size()) return;
  out = DerivedDistortion(lensTypes[index]);
}

void LensOffset::GetDistortions(std::vector<std::vector<float>>& out) const {
  out.clear();
  // A lens without data keeps an empty vector, so positions still match lens indexes.
  out.resize(std::max(lensCount, 0));
  for (int i = 0; i < lensCount; ++i) GetDistortion(out[i], i);
}

void LensOffset::GetDistortionPoly(std::vector<double>& out, int index) const {
  // The polynomial here is the one in degrees, not the normalised form of GetDistortion. For other
  // versions out stays unchanged, and the plural form returns before clearing its output as well.
  if ((offsetVersion != 0 && offsetVersion != 2) || !HasLens(index)) return;
  if (distortionPolys.size() == static_cast<size_t>(lensCount)) {
    out = distortionPolys[index];
    return;
  }
  if (static_cast<size_t>(index) >= lensTypes.size()) return;
  out = olmrender::GetDefaultDistortionByLensType(lensTypes[index]);
}

void LensOffset::GetDistortionPolys(std::vector<std::vector<double>>& out) const {
  if (offsetVersion != 0 && offsetVersion != 2) return;
  out.clear();
  out.resize(std::max(lensCount, 0));
  for (int i = 0; i < lensCount; ++i) GetDistortionPoly(out[i], i);
}

void LensOffset::GetFittedDistortion(std::vector<float>& out, int index) const {
  if (!HasLens(index) || static_cast<size_t>(index) >= lensTypes.size()) return;
  std::vector<float> k;
  GetDistortion(k, index);
  FitEvenPolynomial(k, out, static_cast<float>(olmrender::GetDefaultFovByLensType(lensTypes[index])));
}

void LensOffset::GetFittedDistortions(std::vector<std::vector<float>>& out) const {
  out.clear();
  out.resize(std::max(lensCount, 0));
  for (int i = 0; i < lensCount; ++i) GetFittedDistortion(out[i], i);
}

float LensOffset::GetFocal(float& out, int index) const {
  if (!HasLens(index)) return out;
  const size_t i = static_cast<size_t>(index);
  // Once both focal lists have entries, a missing index does not fall back to the radius.
  if (!focalXs.empty() && !focalYs.empty()) {
    if (i >= focalXs.size() || i >= focalYs.size()) return out;
    // The geometric mean merges the two axes: 900 and 1600 give 1200, before scaling.
    out = std::sqrt(focalYs[i] * focalXs[i]) * Scale(index);
  } else {
    if (i >= lensTypes.size() || i >= radii.size()) return out;
    out = FocalFromRadius(lensTypes[i], radii[i]) * Scale(index);
  }
  return out;
}

void LensOffset::GetFocals(std::vector<float>& out) const {
  out.assign(std::max(lensCount, 0), 0.0f);
  for (int i = 0; i < lensCount; ++i) GetFocal(out[i], i);
}

void LensOffset::GetFocalXY(float& fx, float& fy, int index) const {
  if (!HasLens(index)) return;
  const size_t i = static_cast<size_t>(index);
  const float s = Scale(index);
  if (focalXs.empty() || focalYs.empty()) {
    if (i >= lensTypes.size() || i >= radii.size()) return;
    // The radius route knows a single focal, so both axes get the same value.
    fx = fy = FocalFromRadius(lensTypes[i], radii[i]) * s;
    return;
  }
  if (i >= focalXs.size() || i >= focalYs.size()) return;
  fx = focalXs[i] * s;
  fy = focalYs[i] * s;
}

void LensOffset::GetFocalXYs(std::vector<float>& fx, std::vector<float>& fy) const {
  fx.assign(std::max(lensCount, 0), 0.0f);
  fy.assign(fx.size(), 0.0f);
  for (int i = 0; i < lensCount; ++i) GetFocalXY(fx[i], fy[i], i);
}

void LensOffset::GetCameraMatrix(cv::Mat& out, int index) const {
  // Starts as the identity, which is what the caller receives on each early return below.
  out = cv::Mat::eye(3, 3, CV_32F);
  if (!HasLens(index)) return;
  const size_t i = static_cast<size_t>(index);
  if (i >= centerXs.size() || i >= centerYs.size()) return;
  const float s = Scale(index);
  float fx = 0.0f, fy = 0.0f;
  // Version 3 keeps separate focals per axis; versions 0 and 2 use the single value of GetFocal
  // for both.
  if (offsetVersion == 3) {
    if (i >= focalXs.size() || i >= focalYs.size()) return;
    fx = focalXs[i] * s;
    fy = focalYs[i] * s;
  } else if (offsetVersion == 0 || offsetVersion == 2) {
    float f = 0.0f;
    GetFocal(f, index);
    fx = fy = f;
  } else {
    return;
  }
  out.at<float>(0, 0) = fx;
  out.at<float>(1, 1) = fy;
  out.at<float>(0, 2) = centerXs[i] * s;
  out.at<float>(1, 2) = centerYs[i] * s;
}

void LensOffset::GetCameraMatrices(std::vector<cv::Mat>& out) const {
  out.clear();
  out.resize(std::max(lensCount, 0));
  for (int i = 0; i < lensCount; ++i) GetCameraMatrix(out[i], i);
}

void LensOffset::PrintCameraParameters() const { PrintCameraParameters(std::cout); }

void LensOffset::PrintCameraParameters(std::ostream& out) const {
  for (int i = 0; i < lensCount; ++i) {
    out << "Cam" << i << std::endl;
    cv::Mat K = cv::Mat::eye(3, 3, CV_32F);
    if (static_cast<size_t>(i) < centerXs.size() && static_cast<size_t>(i) < centerYs.size()) {
      // The printed matrix uses the merged focal on both axes, for version 3 too, so it can differ
      // from GetCameraMatrix.
      float f = 0.0f;
      GetFocal(f, i);
      K.at<float>(0, 0) = K.at<float>(1, 1) = f;
      K.at<float>(0, 2) = centerXs[i] * Scale(i);
      K.at<float>(1, 2) = centerYs[i] * Scale(i);
    }
    out << "K:" << std::endl << K << std::endl << std::endl;
    cv::Mat R;
    GetRelativeRotation(R, i);
    out << "R:" << std::endl << R << std::endl << std::endl;
    std::vector<float> d;
    GetDistortion(d, i);
    if (d.size() < 4) continue;
    out << "distortion:\r\nradius = theta*(1 + " << d[1] << " * theta + " << d[2]
        << " * theta^2 +" << d[3] << " * theta^3)" << std::endl << std::endl;
    std::vector<float> e;
    const float fov = static_cast<size_t>(i) < lensTypes.size()
                          ? static_cast<float>(olmrender::GetDefaultFovByLensType(lensTypes[i]))
                          : 0.0f;
    // With no lens type the fov is 0, which gives a single sample, and the fit returns its
    // fallback with zero coefficients.
    FitEvenPolynomial(d, e, fov);
    out << "distortion:\r\nradius = theta*(1 + " << e[1] << " * theta^2 + " << e[2]
        << " * theta^4 + " << e[3] << " * theta^6 + " << e[4] << " * theta^8)" << std::endl
        << std::endl;
  }
}

}  // namespace cvn
