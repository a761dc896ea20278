// The vision stabiliser of single-fisheye clips: frames in, one correction
// rotation per frame, and warp maps that sample each source frame through its
// correction. Every frame is fed once, in order, with its time (AddFrame);
// RunStabilizer chains the measured frame-to-frame rotations into a camera
// path, smooths it within the lens image and keeps per frame the rotation from
// the measured orientation to the smoothed one.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "vision_stab/fmotion_estimator.h"
#include "vision_stab/warp_grid.h"

namespace cvn::visionstab {

class VisionStabilizerFisheye {
 public:
  virtual ~VisionStabilizerFisheye() = default;

  // Forgets the frames; the lens, the output camera, the estimator and the
  // last corrections stay.
  virtual void Reset() = 0;
  // The estimator gets the current lens model and frame size: call it after
  // SetFrameSize and SetLensOffset.
  virtual void SetMotionEstimator(std::shared_ptr<FMotionEstimator> estimator) = 0;
  virtual std::shared_ptr<FMotionEstimator> GetMotionEstimator() const = 0;
  // The size frames are analysed (or maps are made) at; rescales the lens.
  // A side below 1 or above 32768 leaves no frame size: frames are then not
  // measured and no map is made until a valid size is set.
  virtual void SetFrameSize(int32_t width, int32_t height) = 0;
  virtual void AddFrame(const cv::Mat& frame, double timeMs) = 0;
  virtual void RunStabilizer() = 0;
  // The source lens from a lens calibration offset text, scaled to the
  // current frame size; false (the lens unchanged) when the text holds no
  // lens this stabiliser can model.
  virtual bool SetLensOffset(const std::string& offsetText) = 0;
  // The output camera: a unified (sphere) projection of parameter xi with
  // the horizontal field of view fov (radians) over width x (width x aspect)
  // pixels. Returns its vertical focal length, or 0 (and no maps until a
  // valid camera is set) when the values give no finite, positive one.
  virtual double SetLensGeometry(double fov, double xi, double width, double aspect) = 0;
  // Fills the grid for a frame's correction; false when the index is not a
  // corrected frame, the grid has fewer than 2 rows or columns, or there is
  // no lens, frame size or output camera to map through.
  virtual bool GetMap(int32_t frameIndex, WarpGrid& grid) const = 0;
  // The same for the frame added within 8 ms of the time.
  virtual bool GetMapByTime(double timeMs, WarpGrid& grid) const = 0;

  static std::shared_ptr<VisionStabilizerFisheye> Create();
};

}  // namespace cvn::visionstab
