/*
 * Measures the camera's rotation between two frames from corners tracked between them. Estimate
 * turns both frames grey, TrackFeatures fills the paired point lists, and IsCameraStatic looks at
 * the shifts before any model is fitted. EstimateRotation then turns the points into rays through
 * the lens model, fits an essential-matrix pose and a pure rotation, and keeps one of them. The
 * point and ray lists are members shared by these steps, so the steps depend on their order, and
 * the frame size and lens model must be set before Estimate.
 */
#include "vision_stab/fmotion_estimator.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <iostream>

namespace cvn::visionstab {

namespace {

// Least inliers of the chosen model, whatever minMatches says.
constexpr int kMinInliers = 20;
// A back-tracked corner must return this close (pixels) to where it started.
constexpr double kBackTrackTolerance = 0.1;

}  // namespace

FMotionEstimator::FMotionEstimator(const MotionEstimatorParams& params) : params_(params) {}

void FMotionEstimator::SetFrameSize(int32_t width, int32_t height) {
  frameWidth_ = width;
  frameHeight_ = height;
}

void FMotionEstimator::SetLensModel(std::shared_ptr<GeometryWrapperBase> model) { lensModel_ = std::move(model); }

// Entry i of both lists must belong to the same track, since inlier masks index the two together.
void FMotionEstimator::SetRays(Rays previous, Rays current) {
  previousRays_ = std::move(previous);
  currentRays_ = std::move(current);
}

// Gives the identity whenever nothing can be measured, so the matrix alone does not tell failure
// from no rotation; valid does, and may be null.
Eigen::Matrix3f FMotionEstimator::Estimate(const cv::Mat& previous, const cv::Mat& current, bool* valid) {
  // Frames the detector and the tracker cannot take, or a tracker of no pyramid level, measure
  // nothing.
  const cv::Size frame(frameWidth_, frameHeight_);
  if (!IsReadableFrame(previous) || !IsReadableFrame(current) || previous.size() != frame ||
      current.size() != frame || params_.pyramidLevels < 0) {
    if (valid) *valid = false;
    return Eigen::Matrix3f::Identity();
  }
  ConvertToGray(previous, previousGray_);
  ConvertToGray(current, currentGray_);
  if (!TrackFeatures()) {
    if (valid) *valid = false;
    return Eigen::Matrix3f::Identity();
  }
  int condition = 0;
  // Needs the point lists TrackFeatures has just filled. This exit does not write to valid, so the
  // value the caller put there stands.
  if (IsCameraStatic(&condition)) {
    std::cout << "Camera static: Condition " << condition << "." << std::endl;
    return Eigen::Matrix3f::Identity();
  }
  return EstimateRotation(valid);
}

bool FMotionEstimator::IsReadableFrame(const cv::Mat& image) {
  const int channels = image.channels();
  return !image.empty() && image.depth() == CV_8U && (channels == 1 || channels == 3 || channels == 4);
}

void FMotionEstimator::ConvertToGray(const cv::Mat& image, cv::Mat& gray) const {
  if (image.channels() == 3) {
    cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  } else if (image.channels() == 4) {
    cv::cvtColor(image, gray, cv::COLOR_BGRA2GRAY);
  } else {
    gray = image;
  }
}

cv::Mat FMotionEstimator::CreateTrackingMask() const {
  cv::Mat mask = cv::Mat::zeros(frameHeight_, frameWidth_, CV_8UC1);
  // Leaves out a border of about 5% on each side: a 640 x 480 frame keeps x from 32 to 607 and y
  // from 24 to 455.
  const cv::Rect inner(static_cast<int>(0.05 * frameWidth_), static_cast<int>(0.05 * frameHeight_),
                       static_cast<int>(0.9 * frameWidth_), static_cast<int>(0.9 * frameHeight_));
  mask(inner).setTo(255);
  return mask;
}

// Pairs corners of the previous frame with their places in the current one, and returns false when
// fewer than minMatches pairs survive.
bool FMotionEstimator::TrackFeatures() {
  if (params_.useClahe) {
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(3.0, cv::Size(10, 10));
    clahe->apply(previousGray_, previousGray_);
    clahe->apply(currentGray_, currentGray_);
  }
  const cv::Mat mask = CreateTrackingMask();
  std::vector<cv::Point2f> corners;
  // At most maxCorners: none for a count below 1 (the detector would take 0 as no limit).
  if (params_.maxCorners > 0) {
    cv::goodFeaturesToTrack(previousGray_, corners, params_.maxCorners, 0.005, 10.0, mask, 3, true, 0.04);
  }
  // Cleared before the early return, so a failed call leaves no tracks of an earlier frame pair
  // behind.
  previousPoints_.clear();
  currentPoints_.clear();
  if (static_cast<int>(corners.size()) < params_.minCorners) return false;

  const cv::Size window(21, 21);
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  std::vector<cv::Point2f> tracked, back;
  std::vector<uchar> status, backStatus;
  std::vector<float> error;
  cv::calcOpticalFlowPyrLK(previousGray_, currentGray_, corners, tracked, status, error, window, params_.pyramidLevels,
                           stop, 0, 1e-4);
  // Tracking no corners gives an empty list, which happens here only if minCorners is 0 or less;
  // there is then nothing to track back.
  const bool backward = !tracked.empty();
  if (backward) {
    cv::calcOpticalFlowPyrLK(currentGray_, previousGray_, tracked, back, backStatus, error, window,
                             params_.pyramidLevels, stop, 0, 1e-4);
  }
  for (size_t i = 0; i < corners.size(); ++i) {
    if (!status[i]) continue;
    const int x = static_cast<int>(tracked[i].x);
    const int y = static_cast<int>(tracked[i].y);
    // The range test must come before the mask lookup, because a tracked point can land outside
    // the image. A point that has drifted into the masked border is dropped too.
    if (!(x > 0 && x < mask.cols - 1 && y > 0 && y < mask.rows - 1) || mask.at<uchar>(y, x) == 0) continue;
    if (backward && (!backStatus[i] || cv::norm(corners[i] - back[i]) > kBackTrackTolerance)) continue;
    previousPoints_.push_back(corners[i]);
    currentPoints_.push_back(tracked[i]);
  }
  if (params_.showTracking) ShowTracking();
  return static_cast<int>(previousPoints_.size()) >= params_.minMatches;
}

bool FMotionEstimator::IsCameraStatic(int* condition) const {
  const float threshold = params_.staticThreshold;
  const int n = static_cast<int>(previousPoints_.size());
  int near = 0;
  int around = 0;
  cv::Point2f sum(0, 0);
  for (int i = 0; i < n; ++i) {
    const cv::Point2f shift = currentPoints_[i] - previousPoints_[i];
    const float d = std::sqrt(shift.x * shift.x + shift.y * shift.y);
    if (d < threshold) ++near;
    if (d < 2 * threshold) {
      ++around;
      sum += shift;
    }
  }
  // Condition 1: at least 80% of the tracks moved less than the threshold, for example 80 of 100.
  // With no tracks this holds as well (0 >= 0).
  if (near >= 0.8 * n) {
    *condition = 1;
    return true;
  }
  // The added 0.1 keeps the divisor above zero when no track is within twice the threshold.
  const cv::Point2f mean = sum / (around + 0.1f);
  // Condition 2: the shifts are somewhat larger but cancel out, as jitter does. Half the tracks
  // moving 0.3 pixels left and half 0.3 right have a mean of 0, while a common drift of 0.3 fails
  // the 0.05 limit.
  if (around >= 0.8 * n && std::sqrt(mean.x * mean.x + mean.y * mean.y) < 0.05f) {
    *condition = 2;
    return true;
  }
  return false;
}

Eigen::Matrix3f FMotionEstimator::EstimateRotation(bool* valid) {
  const auto fail = [valid] {
    if (valid) *valid = false;
    return Eigen::Matrix3f::Identity();
  };
  // A track whose point the lens cannot map back to a ray is dropped.
  Rays previous, current;
  std::vector<cv::Point2f> keptPrevious, keptCurrent;
  for (size_t i = 0; lensModel_ && i < previousPoints_.size(); ++i) {
    Eigen::Vector3d a, b;
    if (!lensModel_->Unproject({previousPoints_[i].x, previousPoints_[i].y}, a) ||
        !lensModel_->Unproject({currentPoints_[i].x, currentPoints_[i].y}, b)) {
      continue;
    }
    previous.push_back(a.cast<float>());
    current.push_back(b.cast<float>());
    keptPrevious.push_back(previousPoints_[i]);
    keptCurrent.push_back(currentPoints_[i]);
  }
  // The point lists shrink along with the rays, so that a mask index names the same track in both;
  // CheckInlierDistribution relies on this.
  previousPoints_ = std::move(keptPrevious);
  currentPoints_ = std::move(keptCurrent);
  SetRays(std::move(previous), std::move(current));
  const int n = static_cast<int>(previousRays_.size());

  Mask essentialMask(n, 0), rotationMask(n, 0);
  Eigen::Matrix3f essentialRotation, rotation;
  Eigen::Vector3f translation;
  const int essentialCount = EstimateEssentialPose(essentialRotation, translation, 0.1f, essentialMask);
  const int rotationCount = RansacRotation(rotation, 0.2f, rotationMask);
  // The essential model has to win by more than 10%: against 100 rotation inliers it needs 111.
  const bool essential = !rotationValid_ || essentialCount > 1.1 * rotationCount;
  const int count = essential ? essentialCount : rotationCount;
  const Mask& mask = essential ? essentialMask : rotationMask;
  // With minMatches at 100 the model needs 40 inliers; at 30 the first test asks for only 12, and
  // kMinInliers decides.
  if (0.4 * params_.minMatches > count || count < kMinInliers) return fail();
  if (!CheckInlierDistribution(mask, count)) return fail();
  if (valid) *valid = true;
  if (params_.showRansac) ShowRansac(mask, count);
  if (!essential) return rotation;

  Rays inPrevious, inCurrent;
  for (int i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    inPrevious.push_back(previousRays_[i]);
    inCurrent.push_back(currentRays_[i]);
  }
  Eigen::Vector3f refinedTranslation;
  // Refines on the chosen model's inliers only. The refined translation is discarded, as callers
  // get just the rotation.
  RefinePose(inPrevious, inCurrent, essentialRotation, translation, rotation, refinedTranslation);
  return rotation;
}

// Inliers crowded into few quadrants of the frame fit the rotation of a part
// of the picture (a moving object), not of the camera.
bool FMotionEstimator::CheckInlierDistribution(const Mask& mask, int count) const {
  const int halfHeight = frameHeight_ / 2;
  const int halfWidth = frameWidth_ / 2;
  int quadrants[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-left, bottom-right
  for (size_t i = 0; i < mask.size() && i < previousPoints_.size(); ++i) {
    if (!mask[i]) continue;
    const cv::Point2f& p = previousPoints_[i];
    const bool top = p.y <= halfHeight;
    const bool left = p.x <= halfWidth;
    ++quadrants[(top ? 0 : 2) + (left ? 0 : 1)];
  }
  // For 40 inliers high is 30 and low is 4. A split of 18, 18, 2, 2 passes with two sparse
  // quadrants; 28, 4, 4, 4 stays below high but fails with three.
  const int high = static_cast<int>(std::ceil(0.75f * count));
  const int low = static_cast<int>(std::ceil(0.1f * count));
  int sparse = 0;
  for (const int inQuadrant : quadrants) {
    if (inQuadrant >= high) return false;
    if (inQuadrant <= low) ++sparse;
  }
  return sparse <= 2;
}

}  // namespace cvn::visionstab
