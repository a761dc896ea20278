// Footage filter that smooths the full camera rotation of a whole clip into
// a calm view, within the lens boundary; what stays fixed (heading,
// direction, horizon or nothing) follows the stabilisation type.
#pragma once

#include <vector>

#include "view_filters/footage/footage_filter_base_fir.h"

namespace cvn {

class FootageRotation3dFilter_FIR : public FootageFilterBase_FIR {
 public:
  FootageRotation3dFilter_FIR();

  // 0 with out set; 2, out untouched, before anything was smoothed.
  int32_t GetOrient(double t, Eigen::Quaterniond& out) override;
  // The rotation vector between the smoothed orientations at t − 0.05 and
  // t + 0.05 (the later times the conjugate of the earlier), over 0.1 s;
  // zero before anything was smoothed.
  Eigen::Vector3d GetAngularVelocity(double t);
  bool Serialize(ByteVector& out) const override;
  bool Deserialize(BinaryReader& in) override;
  bool DeserializeBody(BinaryReader& in) override;
  double SetFrameInterval(double x) override;
  double SetViewVector(const Eigen::Vector3d& v) override;
  void Feed(const Eigen::Quaterniond& q, double t, double exposureMs) override;
  // −1 without a boundary, else 0.
  int32_t Filter() override;
  void Clear() override;
  // Share of the smoothed views whose turned axis lies within angle of the
  // vertical.
  double CheckLookUpRate(double angle, const Eigen::Vector3d& axis) override;
  // Writes nothing: the size the state would take, 976 bytes plus the
  // lists', as an unsigned 32-bit count.
  int32_t SaveState(ByteVector& bytes) override;
  // Times and smoothed orientations; the third list is left alone.
  int32_t GetFootageFilterData(std::vector<double>& times, QuaternionList& orientations,
                               std::vector<double>& fovs) override;
  int32_t SetFootageFilterData(const std::vector<double>& times, const QuaternionList& orientations,
                               const std::vector<double>& fovs) override;

  Eigen::Vector3d viewAxis_{0, 0, 1};
  Eigen::Quaterniond spareRotation_ = Eigen::Quaterniond::Identity();
  double spareAngle_ = 1.0471975511965976;
  double spareCosine_ = 0.7071067811865476;
  int32_t spareCount_ = 10;
  Eigen::Vector3d horizonUp_{0, 0, 1};
  Eigen::Vector3d spinUp_{0, 0, 1};
  Eigen::Vector3d spinAxis_{0, 1, 0};
  int32_t spinAxisState_ = -1;
  double frameInterval_ = 0.033;
  double frameRate_ = 1 / 0.033;
  std::vector<Eigen::Vector3d> upVectors_;

 protected:
  // Smoothing chains of the free-footage and horizon types over smoothed_.
  void FreeFootageChain(int window);
  void RelativeHorizonChain(int window);
  void AbsoluteHorizonChain(int window);
  void AbsoluteHorizonChainLayout4(int window);

 private:
  double MeanInterval() const;
  // The smoothed orientation and the up reference at t (smoothed_ not empty).
  void SmoothedAt(double t, Eigen::Quaterniond& s, Eigen::Vector3d& up) const;
  void TrackUpVectors();
  int32_t FindSpinAxis();
  bool ReadOwnFields(BinaryReader& in);
};

}  // namespace cvn
