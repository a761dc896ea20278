// Base of the online orientation filters: fed one camera orientation per
// frame time, they release smoothed orientations that a query interpolates.
// Everything works on the conjugated (internal) form of what was fed; the
// query adds the boundary's view rotation and does not conjugate back.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <deque>
#include <functional>
#include <vector>

#include "view_filters/footage/filter_interf.h"

namespace cvn {

class SlidingWindowFilterBase : public FilterInterf {
 public:
  using Acceptable = std::function<bool(const Eigen::Quaterniond&)>;

  SlidingWindowFilterBase();

  // The lens set-up of the interface, then Reset whatever its result.
  bool SetLensOffset(const std::string& offsetText, bool classify) override;
  bool SetLensRecord(const LensCalib& record) override;
  // 0 inside the released range, 2 with fewer than two releases, 3 after the
  // newest, 5 before the oldest; out always set.
  int32_t GetOrient(double t, Eigen::Quaterniond& out) override;
  // The horizon hold, all queues and flags; the boundary's OpenGL mounting
  // again when that mode is on.
  void Reset() override;
  // 0, or −2 when the boundary holds no lens model.
  virtual int32_t Feed(const Eigen::Quaterniond& q, double t, double control) = 0;
  virtual void Finish() { finished_ = true; }
  virtual void RaiseFlag() { flag_ = true; }
  virtual bool GetFlag() const { return flag_; }

  // The query of GetOrient in the fed form, without the view rotation.
  int32_t GetFedOrientation(double t, Eigen::Quaterniond& out) const;
  double GetBoundaryViewAngle() const;
  void SetLimitTable(const std::vector<double>& table) { limitTable_ = table; }
  // Sets both limit cosines from an angle in degrees.
  void SetMaxAngle(double degrees);

  std::deque<Eigen::Quaterniond> inputOrients_;
  std::deque<double> inputTimes_;
  std::deque<Eigen::Quaterniond> outputOrients_;
  std::deque<double> outputTimes_;
  std::vector<double> limitTable_;
  int32_t windowSize_ = 5;
  int32_t outputCapacity_ = 21;
  bool flag_ = false;
  bool finished_ = false;
  double maxAngleCos_;
  double limitCos_;
  double snapAngle_ = 0.2 * M_PI;
  Acceptable outOfBoundary_;
  Eigen::Quaterniond blendFromOld_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond blendToLevel_ = Eigen::Quaterniond::Identity();

 protected:
  bool HasLens() const;
  bool WithinLimit(const Eigen::Quaterniond& d) const { return std::abs(d.w()) > limitCos_; }
  Eigen::Vector2d Margins(const Eigen::Quaterniond& q) const;
  // limitCos_ eased toward the tighter of the configured limit and the one
  // an exposure control value asks for.
  void UpdateLimit(double control);
  // The OpenGL mounting and no roll, then the starting roll of q for the
  // free-footage and relative-horizon types.
  void StartBoundary(const Eigen::Quaterniond& q);
  void Release(const Eigen::Quaterniond& q, double t);
  // 1/k for the largest power d^k (1 ≤ k ≤ 5, bisected) still acceptable;
  // 0 when d⁵ is.
  static double HeadroomSearch(const Eigen::Quaterniond& d, const Acceptable& acceptable);
  // slerp(s, g, h) for the smallest of seven halvings h that is acceptable;
  // g when none is.
  static Eigen::Quaterniond PullToward(const Eigen::Quaterniond& s, const Eigen::Quaterniond& g,
                                       const Acceptable& acceptable);
  // The causal follower of the non-linear filters: c itself on the first
  // sample, then prevOutput moved toward c by a gain that grows as the
  // deviation nears the limit and, sample by sample, beyond it.
  static Eigen::Quaterniond FollowNonLinear(const Eigen::Quaterniond& c, double limitCos,
                                            Eigen::Quaterniond& prevOutput, int32_t& sampleCount, int32_t& catchUp);
  // Horizon levelling of the internal-form orientation c by the
  // stabilisation type: 2 and 9 level the roll, 8 snaps to the nearest axis.
  void LevelByType(Eigen::Quaterniond& c);
  void LevelHorizon(Eigen::Quaterniond& c);
  void SnapHorizonToAxis(Eigen::Quaterniond& c);

 private:
  int32_t Query(double t, Eigen::Quaterniond& out) const;
  int FindInterval(double t) const;
};

}  // namespace cvn
