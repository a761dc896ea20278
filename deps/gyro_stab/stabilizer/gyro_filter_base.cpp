/*
 * Holds the state handling common to the orientation filters and the factory that picks one.
 * Saving, loading and sizing run the same member visitor with different functors, so byte order
 * and length agree. A snapshot is raw member bytes without a header, which leaves its length as
 * the only check on loading.
 */
#include "stabilizer/gyro_filter_base.h"

#include "stabilizer/orientation_akf.h"
#include "stabilizer/orientation_akf_plus.h"
#include "stabilizer/rotation_math.h"

namespace cvn {
namespace Stabilizer {

void IGyroFilterBase::Reset() {
  initialised = false;
  orientation.setIdentity();
}

int IGyroFilterBase::ExtrapolateOrientation(double dt, Eigen::Matrix3d& out) const {
  out = RotationExp(-lastRate * dt) * orientation;
  return 0;
}

FilterState IGyroFilterBase::SaveState() const {
  FilterState out;
  StateWriter w(out);
  const_cast<IGyroFilterBase*>(this)->VisitCommon(w);
  return out;
}

bool IGyroFilterBase::LoadState(const FilterState& state) {
  // Must come before the read: StateReader copies without checking bounds.
  if (static_cast<int>(state.size()) != GetStateSize()) return false;
  StateReader r(state);
  VisitCommon(r);
  return true;
}

int IGyroFilterBase::GetStateSize() const {
  StateSizer s;
  const_cast<IGyroFilterBase*>(this)->VisitCommon(s);
  return static_cast<int>(s.size);
}

std::shared_ptr<IGyroFilterBase> CreateGyroFilter(int32_t algorithm, int32_t filterMode) {
  if (filterMode == 1 && algorithm >= 0 && algorithm <= 5) return nullptr;
  if (filterMode == 1 && algorithm == 13) return std::make_shared<OrientationAKFPlus>();
  return std::make_shared<OrientationAKF>();
}

}  // namespace Stabilizer
}  // namespace cvn
