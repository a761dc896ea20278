/*
 * Compares two equirectangular panoramas by turning pixels into unit rays and fitting the rotation
 * between the matched rays. The direction function passed in must suit the layout of both
 * pictures, since the same one converts the keypoints of each. Turned makes pictures with a known
 * turn in the scene layout, so its results are measured with SceneDirection.
 */
#include "pano_turns.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

namespace repair::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double Degrees(const Eigen::Matrix3d& r) { return Eigen::AngleAxisd(r).angle() * 180.0 / kPi; }

Eigen::Matrix3d About(const Eigen::Vector3d& axis, double deg) {
  return Eigen::AngleAxisd(deg * kPi / 180.0, axis.normalized()).toRotationMatrix();
}

Eigen::Vector3d SceneDirection(double x, double y, int cols, int rows) {
  // Longitude falls as x grows: with 360 columns, x = 90 gives 270 degrees. Turned inverts this
  // formula, so the two must change together.
  const double lon = 2 * kPi - x * 2 * kPi / cols, colat = y * kPi / (rows - 1);
  return {std::sin(colat) * std::cos(lon), std::sin(colat) * std::sin(lon), std::cos(colat)};
}

Eigen::Vector3d ExportDirection(double x, double y, int cols, int rows) {
  const double lon = (x + 0.5) * 2 * kPi / cols, colat = (y + 0.5) * kPi / rows;
  return {std::sin(colat) * std::cos(lon), std::sin(colat) * std::sin(lon), std::cos(colat)};
}

cv::Mat Turned(const cv::Mat& scene, const Eigen::Matrix3d& r) {
  cv::Mat mapX(scene.rows, scene.cols, CV_32F), mapY(scene.rows, scene.cols, CV_32F);
  for (int y = 0; y < scene.rows; ++y) {
    for (int x = 0; x < scene.cols; ++x) {
      const Eigen::Vector3d d = r * SceneDirection(x, y, scene.cols, scene.rows);
      double lon = std::atan2(d.y(), d.x());
      if (lon < 0) lon += 2 * kPi;
      // Rounding can push z just past 1, where acos gives NaN.
      const double colat = std::acos(std::max(-1.0, std::min(1.0, d.z())));
      // A longitude of 0 maps to x = cols, which fmod brings back to column 0.
      mapX.at<float>(y, x) = static_cast<float>(std::fmod((2 * kPi - lon) * scene.cols / (2 * kPi), scene.cols));
      mapY.at<float>(y, x) = static_cast<float>(colat * (scene.rows - 1) / kPi);
    }
  }
  cv::Mat out;
  // Wrapping lets samples between the last column and the first blend across the seam.
  cv::remap(scene, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return out;
}

bool RotationBetween(const cv::Mat& a, const cv::Mat& b, DirectionOf direction, const cv::Mat& mask,
                     Eigen::Matrix3d& r) {
  const auto orb = cv::ORB::create(3000);
  cv::Mat within = mask;
  if (within.empty()) {
    within = cv::Mat(a.rows, a.cols, CV_8U, cv::Scalar(0));
    within.rowRange(a.rows / 6, a.rows * 5 / 6).setTo(255);
  }
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db, ga, gb;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  orb->detectAndCompute(ga, within, ka, da);
  orb->detectAndCompute(gb, within, kb, db);
  if (da.empty() || db.empty()) return false;
  std::vector<cv::DMatch> matches;
  // Cross-checking keeps a pair only when each descriptor is the other's nearest.
  cv::BFMatcher(cv::NORM_HAMMING, true).match(da, db, matches);
  std::vector<Eigen::Vector3d> ra, rb;
  for (const cv::DMatch& m : matches) {
    ra.push_back(direction(ka[m.queryIdx].pt.x, ka[m.queryIdx].pt.y, a.cols, a.rows));
    rb.push_back(direction(kb[m.trainIdx].pt.x, kb[m.trainIdx].pt.y, b.cols, b.rows));
  }
  std::vector<bool> kept(ra.size(), true);
  r = Eigen::Matrix3d::Identity();
  // Each pass refits on the matches kept, then judges all of them again under a tighter gate, so
  // one struck earlier can return.
  for (double gate : {5.0, 1.0, 0.3}) {
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    int n = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
      if (kept[i]) h += rb[i] * ra[i].transpose(), ++n;
    }
    if (n < 50) return false;
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d s = Eigen::Matrix3d::Identity();
    // Flips the weakest axis when the plain product would be a reflection, so r stays a proper
    // rotation.
    s(2, 2) = (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0 ? -1 : 1;
    r = svd.matrixU() * s * svd.matrixV().transpose();
    for (size_t i = 0; i < ra.size(); ++i) {
      kept[i] = std::acos(std::min(1.0, (r * ra[i]).dot(rb[i]))) * 180.0 / kPi < gate;
    }
  }
  return true;
}

double TurnBetween(const cv::Mat& a, const cv::Mat& b, DirectionOf direction) {
  Eigen::Matrix3d r;
  // r is read only on success; a real angle is never negative, so -1 stays distinct.
  return RotationBetween(a, b, direction, cv::Mat(), r) ? Degrees(r) : -1;
}

}  // namespace repair::testing
