// Whether an output view turned to an orientation still sees valid pixels of
// the camera's lens image: the image rectangle within the lens circle.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lens/binary_stream.h"
#include "lens/geometry_wrapper_base.h"
#include "lens/lens_calib.h"

namespace cvn {

// Orientation of the camera (or of a correction) at a time in seconds.
using OrientationAt = std::function<Eigen::Quaterniond(double)>;

class ProjectBoundry {
 public:
  ProjectBoundry();
  // Shares the lens models; the tilt and the two centres start afresh.
  explicit ProjectBoundry(const std::shared_ptr<ProjectBoundry>& other);
  virtual ~ProjectBoundry() = default;

  // The output camera: subclass parameters, then its field of view alone.
  virtual bool Setup(const std::vector<double>& params) = 0;
  virtual bool SetFov(double fov) = 0;
  virtual double ApplyFov(double fov) = 0;
  virtual double GetProjectionParam() const { return 0.0; }
  virtual Eigen::Vector2d GetOutputSize() const = 0;

  virtual Eigen::Vector2d GetBorderMarginRolling(const Eigen::Quaterniond& frame, const Eigen::Quaterniond& correction,
                                                 double time, double readout, bool vertical,
                                                 const OrientationAt& cameraOrientation);
  // Smallest horizontal and vertical room between the view's border samples
  // and the edges of lens 1's valid area.
  virtual Eigen::Vector2d GetBorderMargin(const Eigen::Quaterniond& q);
  // Largest angle in [from, to] about axis that keeps the view inside.
  virtual double SearchMaxAngle(const Eigen::Vector3d& axis, double from, double to);

  virtual bool ProjectToLens1(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& q, Eigen::Vector2d& out) const;
  virtual bool ProjectToLens2(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& q, Eigen::Vector2d& out) const;
  virtual bool ProjectFromLens1(const Eigen::Vector2d& point, const Eigen::Quaterniond& q,
                                Eigen::Vector2d& out) const;
  virtual bool ProjectToLens1Rolling(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& frame,
                                     const Eigen::Quaterniond& correction, double time, double lineTime,
                                     bool vertical, const OrientationAt& cameraOrientation,
                                     Eigen::Vector2d& out) const;
  virtual bool ProjectToLens2Rolling(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& frame,
                                     const Eigen::Quaterniond& correction, double time, double lineTime,
                                     bool vertical, const OrientationAt& cameraOrientation,
                                     Eigen::Vector2d& out) const;

  // Vertical, then horizontal field of view in degrees.
  virtual Eigen::Vector2d GetFovDegrees() const = 0;
  virtual double GetDiagonalFov() const = 0;
  virtual double SearchMaxFov(const Eigen::Quaterniond& q, double from, double to) = 0;
  virtual Eigen::Vector2d ProjectRay(const Eigen::Vector3d& ray) const = 0;
  virtual Eigen::Vector3d UnprojectPixel(const Eigen::Vector2d& pixel) const = 0;
  virtual double GetMaxSupportedFov() const { return 175.0; }
  virtual double SearchGravityCalibFov() = 0;

  virtual bool Serialize(ByteVector& out) const;
  virtual bool Deserialize(BinaryReader& in);
  virtual bool DeserializeBody(BinaryReader& in);

  // Set-up from a lens calibration text; classify derives the orientation
  // class from lens 1's mounting.
  bool SetLensOffset(const std::string& offsetText, bool classify);
  bool SetLensRecord(const LensCalib& record);
  bool SetKeepUpright(int flag);
  void SetTiltAngle(double angle);

  int GetOrientationClass() const { return orientationClass_; }
  double GetRecommendedMaxFov() const { return 0.95 * maxFov_; }
  double GetMaxFov2() const { return maxFov2_; }
  Eigen::Vector2d GetLensImageSize() const;
  double GetTiltAngle() const;
  int GetLayout() const { return layout_; }
  double GetTolerance() const { return tolerance_; }
  // The border margins of the unturned view.
  const Eigen::Vector2d& GetIdentityMargin() const { return identityMargin_; }
  const Eigen::Quaterniond& GetViewBase() const { return viewBase_; }
  const Eigen::Quaterniond& GetLens1Rotation() const { return lens1Rotation_; }
  const Eigen::Quaterniond& GetNominalRotation() const { return nominalRotation_; }
  void SetNominalRotation(const Eigen::Quaterniond& q) { nominalRotation_ = q; }
  // The stored maximum field of view (its 95 % is the recommended one) and
  // the second maximum; the render stabilisation writes its smoothing
  // factors into them (minimum into the first, maximum into the second).
  void SetMaxFov(double fov) { maxFov_ = fov; }
  void SetMaxFov2(double fov) { maxFov2_ = fov; }

  // Strict test of the eight border samples on either lens.
  bool IsOutOfView(const Eigen::Quaterniond& q) const;
  // Lenient rolling-shutter test of the inset border samples.
  bool CheckIfOutofBoundry(double time, double readout, bool vertical, const OrientationAt& cameraOrientation,
                           const OrientationAt& viewCorrection) const;
  // Strict rolling-shutter test with the frame-time orientations given.
  bool CheckIfOutofBoundryAt(const Eigen::Quaterniond& frame, const Eigen::Quaterniond& correction, double time,
                             double readout, bool vertical, const OrientationAt& cameraOrientation) const;
  // Lens 1 alone, also out when a lens point strays vertically by limit from
  // the plain scaling, or the lens points spread wider than spread.
  bool IsOutOfViewShift(const Eigen::Quaterniond& q, double limit, double scale) const;
  bool IsOutOfViewSpread(const Eigen::Quaterniond& q, const Eigen::Vector2d& spread) const;
  bool IsOutOfViewShiftSpread(const Eigen::Quaterniond& q, const Eigen::Vector2d& spread, double limit,
                              double scale) const;
  // Lens-1 points of count points along each edge (left, top, right,
  // bottom); (−1, −1) where the projection fails.
  void GetBorderLensGrid(std::vector<Eigen::Vector2d>& out, int count, double time, double readout, bool vertical,
                         const OrientationAt& cameraOrientation, const OrientationAt& viewCorrection) const;
  // Whether the horizon can be levelled through a quarter turn about the
  // nominal vertical.
  bool Is360GravityCalibAvailable() const;

  // The lenient rolling-shutter test on lens 1 alone, a sample also out when
  // its lens point strays vertically by limit or more from the plain scaling
  // lensCentre + (sample − viewCentre)/scale (Shift), or the eight lens
  // points spread wider than spread (Spread), or both.
  bool CheckIfOutofBoundryLens1Shift(double limit, double scale, double time, double readout, bool vertical,
                                     const OrientationAt& cameraOrientation,
                                     const OrientationAt& viewCorrection) const;
  bool CheckIfOutofBoundryLens1Spread(const Eigen::Vector2d& spread, double time, double readout, bool vertical,
                                      const OrientationAt& cameraOrientation,
                                      const OrientationAt& viewCorrection) const;
  bool CheckIfOutofBoundryLens1Both(const Eigen::Vector2d& spread, double limit, double scale, double time,
                                    double readout, bool vertical, const OrientationAt& cameraOrientation,
                                    const OrientationAt& viewCorrection) const;
  // CheckIfOutofBoundryAt with the lenient tests on both lenses.
  bool CheckIfOutofBoundryAtLenient(const Eigen::Quaterniond& frame, const Eigen::Quaterniond& correction,
                                    double time, double readout, bool vertical,
                                    const OrientationAt& cameraOrientation) const;
  // The eight inset samples on lens 1 by the rolling-shutter projection,
  // clockwise from the top-left; (−1, −1) where the projection fails.
  void GetBorderLensPoints(std::vector<Eigen::Vector2d>& out, double time, double readout, bool vertical,
                           const OrientationAt& cameraOrientation, const OrientationAt& viewCorrection) const;
  struct CentreDistance {
    Eigen::Vector2d viewPoint;  // (−1, −1) where it does not map into the view
    double distance;            // from lens 1's principal point, pixels
  };
  // count points of lens 1's image border (the corners, then (count − 4)/4
  // inside each edge: top, right, bottom, left) mapped into the view at q.
  void GetBorderCentreDistances(int count, const Eigen::Quaterniond& q, std::vector<CentreDistance>& out) const;
  // The coarse descent of SearchMaxAngle: from to − (to − from)/8 down in
  // eighths, the first angle at which the view is out, or to.
  double SearchMaxAngleCoarse(double from, double to, const Eigen::Vector3d& axis) const;
  // SearchMaxFov from 0 to the smaller of the supported and the lens's field
  // of view, the view rolled by angle about lens 1's nominal optical axis.
  double SearchMaxFovRolled(double angle);
  // How far the view's middle-right point (turned by yaw) and top-middle
  // point (turned by pitch) reach into lens 1: twice their distances from the
  // image centre, rounded up; false when either misses the lens.
  bool GetPitchYawExtent(double pitch, double yaw, Eigen::Vector2i& out) const;
  // Whether lens 1's narrowest field of view exceeds the view's diagonal by 1 %.
  bool IsLensFovSufficient() const;
  // Whether the view turns a full π/4 about lens 1's nominal optical axis.
  bool CanTurnFullEighth();

 protected:
  // Margin and tolerance at the identity orientation; run by the subclasses
  // at the end of each output set-up.
  void UpdateIdentityMargin();
  // The output samples of the eight border tests, strict or inset.
  std::vector<Eigen::Vector2d> BorderSamples(bool inset) const;
  Eigen::Quaterniond ViewRotation(const Eigen::Quaterniond& lensRotation, const Eigen::Quaterniond& q) const;
  bool ProjectToLens(const GeometryPtr& lens, const Eigen::Quaterniond& lensRotation, const Eigen::Vector2d& pixel,
                     const Eigen::Quaterniond& q, Eigen::Vector2d& out) const;
  bool ProjectRolling(bool second, const Eigen::Vector2d& pixel, const Eigen::Quaterniond& frame,
                      const Eigen::Quaterniond& correction, double time, double lineTime, bool vertical,
                      const OrientationAt& cameraOrientation, Eigen::Vector2d& out) const;
  bool IsValidStrict(bool second, const Eigen::Vector2d& p) const;
  bool IsValidLenient(bool second, const Eigen::Vector2d& p) const;
  double LineTime(double readout, bool vertical) const;
  bool RollingOutAt(const Eigen::Quaterniond& frame, const Eigen::Quaterniond& correction, double time,
                    double readout, bool vertical, const OrientationAt& cameraOrientation, bool lenient) const;
  bool Lens1RollingOut(const Eigen::Vector2d* spread, double limit, double scale, double time, double readout,
                       bool vertical, const OrientationAt& cameraOrientation,
                       const OrientationAt& viewCorrection) const;
  Eigen::Vector3d NominalOpticalAxis() const;

  GeometryPtr lens1_;
  GeometryPtr lens2_;
  int32_t lensIndex_ = -1;
  Eigen::Quaterniond lens1Rotation_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond lens2Rotation_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond nominalRotation_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond tilt_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond baseOrientation_ = Eigen::Quaterniond::Identity();
  double lens1FovDeg_ = 150, lens1HFovDeg_ = 112.5, lens1VFovDeg_ = 187.5;
  double lens2FovDeg_ = 150, lens2HFovDeg_ = 112.5, lens2VFovDeg_ = 187.5;
  double lens1Radius_ = std::numeric_limits<double>::max();
  double lens2Radius_ = std::numeric_limits<double>::max();
  int32_t layout_ = 1;
  double tolerance_ = 0.08;
  int32_t orientationClass_ = 0;
  Eigen::Quaterniond viewBase_ = Eigen::Quaterniond::Identity();
  int32_t keepUpright_ = 1;
  Eigen::Vector2d identityMargin_ = Eigen::Vector2d::Zero();
  double maxFov_ = 1.3962634015954636;
  double maxFov2_ = 1.3962634015954636;
  Eigen::Vector2d lensCentre_ = Eigen::Vector2d::Zero();
  Eigen::Vector2d viewCentre_ = Eigen::Vector2d::Zero();
};

using ProjectBoundryPtr = std::shared_ptr<ProjectBoundry>;

// The rotation by angle about a unit axis.
inline Eigen::Quaterniond AxisRotation(const Eigen::Vector3d& axis, double angle) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis));
}

// The quaternion of q's rotation matrix with every element rounded: the
// nearest axis-aligned mounting.
Eigen::Quaterniond RoundedRotation(const Eigen::Quaterniond& q);

// The dominant direction of a camera whose lens 1 is mounted so: 0 / 2 along
// ±x, 1 / 3 along ±y, 4 along z.
int32_t OrientationClassOf(const Eigen::Quaterniond& lens1Rotation);

}  // namespace cvn
