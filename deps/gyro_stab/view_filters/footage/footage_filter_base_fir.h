// Base of the offline footage filters: the feed lists, the exposure limit
// table, camera-track angles, the state record and the passes that push a
// smoothed sequence back inside the boundary.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "view_filters/footage/filter_interf.h"

namespace cvn {

class FootageFilterBase_FIR : public FilterInterf {
 public:
  void Reset() override;
  // One line of lens-image border points per fed time; an empty file
  // without a camera source.
  void WriteTextDump(const std::string& path) override;
  bool Serialize(ByteVector& out) const override;
  bool Deserialize(BinaryReader& in) override;
  bool DeserializeBody(BinaryReader& in) override;

  // out[0] the angle about y, out[1] about z of the view at t.
  virtual int32_t GetTrackAngles(double t, double out[2]);
  virtual void SetStoredFlag(bool flag) { storedFlag_ = flag; }
  virtual double SetFrameInterval(double x) = 0;
  virtual double SetViewVector(const Eigen::Vector3d& v) = 0;
  // exposureMs: the frame's exposure time, −1 without one.
  virtual void Feed(const Eigen::Quaterniond& q, double t, double exposureMs) = 0;
  virtual int32_t Filter() = 0;
  virtual void Clear();
  // Field-of-view range and queries of the automatic field-of-view filter;
  // sphere fields of view, view ones for a camera at distance d.
  virtual bool SetFovRange(double /*maxFov*/, double /*rangeDeg*/) { return false; }
  virtual bool SetFovRangeByDistance(double /*viewFov*/, double /*d*/, double /*rangeDeg*/) { return false; }
  virtual bool SetFovRangeByRatio(double /*fov*/, double /*ratio*/) { return false; }
  virtual bool SetFovRangeByRatioAtDistance(double /*viewFov*/, double /*d*/, double /*ratio*/) { return false; }
  virtual double GetFovAt(double /*t*/) { return 0.0; }
  virtual double GetViewFovAt(double /*t*/, double /*d*/) { return 0.0; }
  virtual double GetMaxFov() { return 0.0; }
  virtual double GetViewMaxFov(double /*d*/) { return 0.0; }
  virtual double GetMinFov() { return 0.0; }
  virtual double GetViewMinFov(double /*d*/) { return 0.0; }
  virtual double CheckLookUpRate(double, const Eigen::Vector3d&) { return 0.0; }
  virtual int32_t SaveState(ByteVector&) { return 0; }
  virtual int32_t LoadState(const ByteVector&) { return 0; }
  // The stored result: times, smoothed orientations and, for the filters
  // that plan one, the field of view per sample.
  virtual int32_t GetFootageFilterData(std::vector<double>&, QuaternionList&, std::vector<double>&) { return 0; }
  virtual int32_t SetFootageFilterData(const std::vector<double>&, const QuaternionList&, const std::vector<double>&) {
    return 0;
  }

  // Largest deviation from the camera allowed for an exposure time.
  double ExposureLimit(double exposureMs) const;
  // The exposure limit table, the limit of the longest exposures first.
  void SetExposureAngles(const std::vector<double>& angles) { exposureAngles_ = angles; }
  // One line per fed time: the time and the rotation vector of the
  // normalised smoothed orientation; false when the file cannot be written.
  bool WriteSmoothedDump(const std::string& path) const;
  // The boundary's recommended maximum; 0 while the filter has no boundary
  // (no lens offset was accepted), which limits nothing further.
  double GetRecommendedMaxFov() const { return boundary_ ? boundary_->GetRecommendedMaxFov() : 0.0; }
  // Views of smoothed that leave the boundary, seen from the cameras
  // conj(fed), are pulled toward fed (or reference) and their neighbourhood
  // smoothed again; false when some view could not be brought inside.
  bool EnforceBoundary(const QuaternionList& fed, const std::vector<double>& times, QuaternionList& smoothed);
  bool EnforceBoundaryToReference(const QuaternionList& fed, const QuaternionList& reference,
                                  const std::vector<double>& times, QuaternionList& smoothed);

  bool storedFlag_ = false;
  bool speedUpFlag_ = false;
  std::function<Eigen::Quaterniond(double)> cameraAt_;
  std::vector<double> exposureAngles_ = {0.004363323129985824, 0.008726646259971648, 0.017453292519943295,
                                         0.05235987755982988,  0.10471975511965977,  0.20943951023931953};
  QuaternionList smoothed_;
  QuaternionList fed_;
  std::vector<double> times_;
  std::vector<double> limits_;

 private:
  template <typename Pull>
  bool Enforce(const QuaternionList& fed, const std::vector<double>& times, QuaternionList& smoothed,
               const Pull& pull);
  bool ReadOwnFields(BinaryReader& in);
};

}  // namespace cvn
