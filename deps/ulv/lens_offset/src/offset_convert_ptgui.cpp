/*
 * Turns a two-lens offset text into PTGui-style lens parameters and writes them as a stitcher
 * script. FitPTGuiLenses parses the offset, splits the side-by-side picture into two lens frames,
 * fits three polynomial coefficients and a focal length per lens, and derives the two rotations.
 * WritePTGuiScript runs that fit first and opens the output afterwards, so a failed fit leaves an
 * existing script untouched.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cost_functors.h"
#include "lens_offset/lens_offset.h"
#include "lens_curves.h"
#include "lens_rig_math.h"

namespace cvn {
namespace {

using detail::kPi;

cv::Matx33f Turn(char axis, float angle) {
  cv::Matx33f M = cv::Matx33f::eye();
  if (axis == 'x') detail::TurnX(angle, M);
  if (axis == 'y') detail::TurnY(angle, M);
  if (axis == 'z') detail::TurnZ(angle, M);
  return M;
}

// Returns yaw, pitch, roll in degrees, reading entries that fit a matrix multiplied as Y * X * Z,
// the order G is built in below. Near a pitch of 90 degrees both atan2 pairs approach zero, so yaw
// and roll can no longer be told apart.
std::vector<double> AnglesOf(const cv::Matx33f& M) {
  auto degrees = [](float a) {
    return static_cast<double>(static_cast<float>(static_cast<float>(a * 180.0f) / kPi));
  };
  const float yaw = std::atan2(M(0, 2), M(2, 2));
  const float pitch = std::asin(-M(1, 2));
  const float roll = std::atan2(M(1, 0), M(1, 1));
  return {degrees(yaw), degrees(pitch), degrees(roll)};
}

}  // namespace

// Results are appended, not assigned, so pass empty vectors. On -1 the first lens may already have
// been pushed; ignore the contents then.
int OffsetConvert::FitPTGuiLenses(const std::string& offset, double yaw, double pitch, double roll,
                                  std::vector<std::vector<double>>& lensParams,
                                  std::vector<std::vector<double>>& lensRotations) {
  LensOffset o;
  o.Parse(offset);
  std::vector<int> w, h, types;
  std::vector<float> cx, cy, r, rx, ry, rz;
  o.GetImageSizes(w, h);
  o.GetLensTypes(types);
  o.GetRotations(rx, ry, rz);
  if (o.lensCount != 2 || !o.GetFisheyeCircles(cx, cy, r) || w.size() != 2 || h.size() != 2 ||
      types.size() != 2 || rx.size() != 2) {
    return -1;
  }
  w[0] /= 2;
  w[1] /= 2;
  // w[0] is already halved here, so this moves the second centre from full-picture to own-half
  // coordinates.
  cx[1] -= static_cast<float>(w[0]);
  for (int j = 0; j < 2; ++j) {
    const detail::DefaultCurve curve(types[j] & 0xff);
    const double tm = curve.fov * kPi / 360.0;
    const double nm = curve.Normalised(tm);
    if (!(nm != 0.0) || w[j] <= 0 || h[j] <= 0) return -1;
    const double f0 = r[j] / nm;
    // Written as a negated comparison so that a NaN focal length is refused as well.
    if (!(f0 > 0.0) || !std::isfinite(f0)) return -1;
    double block[4] = {0.0, 0.0, 0.0, f0};
    ceres::Problem problem;
    // Half the horizontal field, in degrees, of a fisheye whose image radius is f0 times the
    // angle: w = 3000 and f0 = 955 give about 90, hence some 900 samples at 0.1 degree steps.
    const double M = w[j] * 180.0 / (f0 * kPi) * 0.5;
    int samples = 0;
    for (double t = 0.0; t < M; t += 0.1) {
      const double th = t * kPi / 180.0;
      problem.AddResidualBlock(new ceres::AutoDiffCostFunction<PTGuiCostFun, 1, 4>(new PTGuiCostFun{
                                   std::max(w[j], h[j]) * 0.5, th, curve.Normalised(th), f0}),
                               nullptr, block);
      ++samples;
    }
    // Without samples there is no fit to report.
    if (samples == 0) return -1;
    ceres::Solver::Summary summary;
    ceres::Solve(detail::FitOptions(), &problem, &summary);
    if (summary.termination_type != ceres::CONVERGENCE || !(summary.final_cost < 0.001)) return -1;
    const double s = block[3];
    lensParams.push_back({static_cast<double>(w[j]), static_cast<double>(h[j]),
                          static_cast<double>(static_cast<int64_t>(w[j]) * 180) / (s * kPi),
                          block[0], block[1], block[2], cx[j] - 0.5 * w[j], cy[j] - 0.5 * h[j]});
  }
  const cv::Matx33f L0 = detail::LensMatrix(rx[0], ry[0], rz[0]);
  const cv::Matx33f L1 = detail::LensMatrix(rx[1], ry[1], rz[1]);
  // C works out to L0 * Rz(180) * transpose(L1), the turn between the lenses. If L1 equals L0 *
  // Rz(180), C is the identity and both lenses get the same angles.
  const cv::Matx33f A = (L0 * Turn('z', 180)).t();
  const cv::Matx33f C = (L1 * A).t();
  const cv::Matx33f G = Turn('y', static_cast<float>(yaw)) * Turn('x', static_cast<float>(pitch)) *
                        Turn('z', static_cast<float>(roll));
  lensRotations.push_back(AnglesOf(G));
  lensRotations.push_back(AnglesOf(G * C));
  return 0;
}

int OffsetConvert::WritePTGuiScript(const std::string& offset, double yaw, double pitch,
                                    double roll, const std::string& path) {
  std::vector<std::vector<double>> params, rotations;
  if (FitPTGuiLenses(offset, yaw, pitch, roll, params, rotations) != 0) return -1;
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) return -1;
  // Continues a line that already ends in "w", so the width must come first. Rotations are stored
  // yaw, pitch, roll but written y, r, p.
  auto fields = [&](int lens) {
    const std::vector<double>& P = params[lens];
    const std::vector<double>& R = rotations[lens];
    file << P[0] << " h" << P[1] << " f2" << " y" << R[0] << " r" << R[2] << " p" << R[1] << " v"
         << P[2] << " a" << P[3] << " b" << P[4] << " c" << P[5] << " d" << P[6] << " e" << P[7]
         << " g0 t0\n";
  };
  file << "# script file for ptStitcher created by ptGui\n\n";
  file << "p w" << 2 * params[0][0] << " h" << params[0][1]
       << " f2 v360 u0 n\"JPEG g0 q100\"\n";
  file << "m g0 i0\n";
  for (int lens = 0; lens < 2; ++lens) {
    for (const char* kind : {"i", "o"}) {
      file << kind << " n\"image" << lens << ".jpg\" w";
      fields(lens);
    }
  }
  // Closing flushes the buffer, so a late write error shows up in the stream test that follows.
  file.close();
  // A short or failed write is a failed script; only a regular file's remains go.
  if (!file) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) std::remove(path.c_str());
    return -1;
  }
  return 0;
}

}  // namespace cvn
