// Common base of the stabiliser's view filters: the projection boundary, the
// gravity roll detector, the options the render side sets, the raw camera
// orientation source and the boundary test, and the state record.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lens/binary_stream.h"
#include "lens/lens_calib.h"
#include "lens/pose_detector.h"
#include "lens/rotation_helpers.h"
#include "stabilizer/gyro_stabilizer.h"
#include "view_filters/boundary/project_boundry.h"

namespace cvn {

class FilterInterf {
 public:
  // (camera orientation, view orientation, time) → whether the view leaves
  // the valid lens area.
  using BoundaryTest = std::function<bool(const Eigen::Quaterniond&, const Eigen::Quaterniond&, double)>;

  FilterInterf();
  virtual ~FilterInterf() = default;

  // The text goes to the roll detector first; the boundary is set up only
  // when the detector accepts it.
  virtual bool SetLensOffset(const std::string& offsetText, bool classify);
  virtual bool SetLensRecord(const LensCalib& record);
  // The filtered view orientation at t seconds, with a status.
  virtual int32_t GetOrient(double t, Eigen::Quaterniond& out) = 0;
  virtual void Reset();
  virtual void WriteTextDump(const std::string& path) { (void)path; }
  // Binds the boundary test to the boundary and orientationAt_; false, the
  // test unchanged, while either is missing.
  virtual bool EnableBoundaryTest();
  virtual bool Serialize(ByteVector& out) const;
  virtual bool Deserialize(BinaryReader& in);
  virtual bool DeserializeBody(BinaryReader& in);

  // Quarter-turn roll of the view for the camera's roll against gravity, for
  // one orientation or for the mean of a list of fed (conjugated) ones.
  double RollOffset(const Eigen::Quaterniond& q);
  double RollOffsetOfSequence(const QuaternionList& fed);
  // x, or x plus a quarter turn where the lens and output shapes ask for it.
  double AutoRollAdjust(double x) const;
  // s moved toward f (or r) by the smallest blend of seven halvings whose
  // view, seen from the camera conj(f), is inside; false, s restored, when
  // none is.
  bool PullTowardFed(const Eigen::Quaterniond& f, Eigen::Quaterniond& s, double t) const;
  bool PullTowardReference(const Eigen::Quaterniond& f, const Eigen::Quaterniond& r, double t,
                           Eigen::Quaterniond& s) const;

  // Options and sources set by the render side.
  ProjectBoundryPtr boundary_;
  Eigen::Vector3d horizon_{0, 0, 1};
  bool useGravityCalib_ = true;
  bool autoRoll_ = false;
  double horizonThreshold_ = std::sin(0.3839724354387525);
  int32_t transitionFrames_ = 30;
  Eigen::Vector3d savedHorizon_{0, 0, 1};
  double lastHorizontal_ = 0;
  double lastSign_ = 0;
  bool flipped_ = false;
  int32_t transitionCount_ = 0;
  bool firstSample_ = true;
  bool nightMode_ = true;
  double readoutTime_ = 0.0167;
  bool readoutVertical_ = true;
  int32_t stabType_ = 4;
  PoseDetector rollDetector_;
  Eigen::Quaterniond viewOffset_ = Eigen::Quaterniond::Identity();
  bool openGLMode_ = false;
  std::shared_ptr<Stabilizer::GyroStabilizer> gyroStabilizer_;
  std::function<Eigen::Quaterniond(double)> orientationAt_;
  BoundaryTest boundaryTest_;

 protected:
  // A damaged gyro block or time map can hand a filter values that are no
  // numbers: a feed refuses an orientation or time that is not finite, a
  // query a time that is NaN (an infinite one is past an end like any
  // other). The first refusal of each filter is logged under the entry's
  // name.
  bool RefusesSample(const Eigen::Quaterniond& q, double t, const char* entry);
  bool RefusesTime(double t, const char* entry);

 private:
  double RollOfClass(int32_t rollClass) const;
  bool PullToward(const Eigen::Quaterniond& f, const Eigen::Quaterniond& target, double t,
                  Eigen::Quaterniond& s) const;
  void LogRefusal(const char* entry, double t);

  bool refusalLogged_ = false;
};

using FilterInterfPtr = std::shared_ptr<FilterInterf>;

}  // namespace cvn
