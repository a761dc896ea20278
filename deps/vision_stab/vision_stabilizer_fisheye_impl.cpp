#include "vision_stab/vision_stabilizer_fisheye_impl.h"

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "lens/sequence_smoothing.h"
#include "vision_stab/path_fallback_weights.h"
#include "vision_stab/path_slerp.h"

namespace cvn::visionstab {

namespace {

// The centred moving mean of up to 21 orientations.
constexpr int kMeanWindow = 20;
// Midpoint sweeps over the whole path.
constexpr int kSmoothingSweeps = 120;
// Halvings of the move back towards the measured orientation.
constexpr int kClampSteps = 7;
// The longest frame side analysed or mapped.
constexpr int32_t kMaxFrameSide = 1 << 15;

MotionEstimatorParams DefaultParams() { return MotionEstimatorParams{}; }

}  // namespace

std::shared_ptr<VisionStabilizerFisheye> VisionStabilizerFisheye::Create() {
  return std::make_shared<VisionStabilizerFisheyeImpl>();
}

VisionStabilizerFisheyeImpl::VisionStabilizerFisheyeImpl() {
  frameSize = cv::Size(0, 0);
  SetMotionEstimator(std::make_shared<FMotionEstimator>(DefaultParams()));
  frameSize = cv::Size(720, 720);
}

void VisionStabilizerFisheyeImpl::Reset() {
  frameSize = cv::Size(720, 720);
  motionValid.clear();
  timestampsMs.clear();
  motions.clear();
  previousFrame.release();
  frameCount = 0;
}

void VisionStabilizerFisheyeImpl::SetMotionEstimator(std::shared_ptr<FMotionEstimator> estimator) {
  motionEstimator = std::move(estimator);
  if (!motionEstimator) return;
  motionEstimator->SetLensModel(lensModel);
  motionEstimator->SetFocal(lensFocal);
  motionEstimator->SetFrameSize(frameSize.width, frameSize.height);
}

void VisionStabilizerFisheyeImpl::SetFrameSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) {
    frameSize = cv::Size(0, 0);
    return;
  }
  frameSize = cv::Size(width, height);
  if (lensModel) lensModel->Rescale(width, height);
}

void VisionStabilizerFisheyeImpl::AddFrame(const cv::Mat& frame, double timeMs) {
  timestampsMs.push_back(TruncatedMs(timeMs));
  cv::Mat work;
  if (!frame.empty() && !frameSize.empty()) {
    if (frame.size() == frameSize) {
      work = frame.clone();
    } else {
      cv::resize(frame, work, frameSize, 0, 0, cv::INTER_AREA);
    }
  }
  // Every frame after the first has a motion: an empty frame on either side
  // of a pair leaves it unmeasured.
  if (frameCount > 0) {
    bool valid = false;
    Eigen::Matrix3f rotation = Eigen::Matrix3f::Identity();
    if (!work.empty() && !previousFrame.empty() && motionEstimator) {
      valid = true;
      rotation = motionEstimator->Estimate(previousFrame, work, &valid);
    }
    motions.push_back(rotation);
    motionValid.push_back(valid);
  }
  ++frameCount;
  previousFrame = std::move(work);
}

int32_t VisionStabilizerFisheyeImpl::TruncatedMs(double timeMs) {
  if (std::isnan(timeMs)) return std::numeric_limits<int32_t>::min();
  const double clamped = std::clamp(std::trunc(timeMs), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                    static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(clamped);
}

void VisionStabilizerFisheyeImpl::RunStabilizer() {
  const int n = frameCount;
  if (n == 0) return;
  // The camera path: frame i sees the rays of frame 0 turned by R(i).
  cameraRotations.assign(n, Eigen::Matrix3f::Identity());
  for (size_t i = 0; i < motions.size() && i + 1 < cameraRotations.size(); ++i) {
    cameraRotations[i + 1] = motions[i] * cameraRotations[i];
  }
  QuaternionList measured(n);
  for (int i = 0; i < n; ++i) {
    measured[i] = Eigen::Quaterniond(Eigen::Matrix3d(cameraRotations[i].transpose().cast<double>()));
  }
  cameraRotations.clear();

  QuaternionList smoothed = measured;
  WindowedQuaternionMeanTo(kMeanWindow, measured, smoothed);
  SmoothCameraPath(measured, smoothed, kSmoothingSweeps);
  const std::vector<float> weights = ComputeFallbackWeights(motionValid, n);
  for (int j = 0; j < n; ++j) {
    if (weights[j] > 1e-6f) smoothed[j] = PathSlerp(smoothed[j], measured[j], weights[j]);
  }
  corrections.resize(n);
  for (int j = 0; j < n; ++j) corrections[j] = measured[j].conjugate() * smoothed[j];
}

// Jacobi sweeps: every interior orientation becomes the midpoint of its
// neighbours' midpoints with it, pulled back towards the measured one where
// the view would leave the lens image; the ends stay.
void VisionStabilizerFisheyeImpl::SmoothCameraPath(const QuaternionList& measured, QuaternionList& smoothed,
                                                   int sweeps) const {
  const int n = static_cast<int>(smoothed.size());
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const QuaternionList prev = smoothed;
    if (n <= 2) continue;
    tbb::task_group_context context;
    tbb::parallel_for(
        tbb::blocked_range<int>(1, n - 1, 1),
        [&](const tbb::blocked_range<int>& range) {
          for (int d = range.begin(); d != range.end(); ++d) {
            smoothed[d] = PathSlerp(PathSlerp(prev[d - 1], prev[d], 0.5), PathSlerp(prev[d], prev[d + 1], 0.5), 0.5);
            Eigen::Quaterniond p = measured[d].conjugate() * smoothed[d];
            if (p.squaredNorm() > 0) p.coeffs() /= p.norm();
            if (IsRotationOutOfBounds(p)) ClampRotationToBounds(measured[d], smoothed[d]);
          }
        },
        tbb::auto_partitioner(), context);
  }
}

// Moves the smoothed orientation towards the measured one until the view
// stays inside the lens image; the measured one itself (no correction)
// always counts as inside.
void VisionStabilizerFisheyeImpl::ClampRotationToBounds(const Eigen::Quaterniond& measured,
                                                        Eigen::Quaterniond& smoothed) const {
  const Eigen::Quaterniond start = smoothed;
  double hi = 1;
  double lo = 0;
  for (int step = 0; step < kClampSteps; ++step) {
    const double t = (hi + lo) / 2;
    const Eigen::Quaterniond candidate = PathSlerp(start, measured, t);
    if (!IsRotationOutOfBounds(measured.conjugate() * candidate)) {
      hi = t;
    } else {
      lo = t;
    }
  }
  smoothed = PathSlerp(start, measured, hi);
}

}  // namespace cvn::visionstab
