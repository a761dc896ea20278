/*
 * Applies the remaining gyro filter settings, singly or as one batch through ApplyFilterSettings,
 * and manages the gyro queue's capacity. Single setters lock the filter's mutex, store the value
 * and, where the filter must be rebuilt, reload it. The batch call stores everything first and
 * then rebuilds once. It may also replace the time list, which brings the stabiliser's own mutex
 * into play.
 */
#include "Stabilization/sequence_stabilizer.h"
#include "llog/llog.h"

namespace olmrender {

// Ignored in multi-batch mode and refused unless the filter is an online one. Setting the current
// type again does nothing.
void SequenceStabilizer::SetOnlineFilterType(cvn::Stabilizer::OnlineFilterType type) {
  if (multiBatch_) return;
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  if (gyroFilter_->category_ != GyroFilterCategory::kOnlineFilter) {
    LLOG(WARNING) << "current gyro data from file, but try set Online filter";
    return;
  }
  const auto previous = gyroFilter_->GetOnlineFilterType(lock);
  if (previous == type) return;
  gyroFilter_->SetOnlineFilterType(type, lock);
  // If the filter can't be reloaded for the new type, the old type is put back so that the stored
  // value still describes the filter in use, and Bump() is skipped.
  if (!gyroFilter_->ReloadFilter()) {
    gyroFilter_->SetOnlineFilterType(previous, lock);
    return;
  }
  Bump();
}

cvn::Stabilizer::OnlineFilterType SequenceStabilizer::GetOnlineFilterType() {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->GetOnlineFilterType(lock);
}

void SequenceStabilizer::SetAutoFovRange(double range) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetAutoFovRange(range, lock);
  gyroFilter_->ReloadFilter();
}

void SequenceStabilizer::SetMaxSmoothFactor(double factor) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetMaxSmoothFactor(factor, lock);
  gyroFilter_->ReloadFilter();
}

void SequenceStabilizer::SetMinSmoothFactor(double factor) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetMinSmoothFactor(factor, lock);
  gyroFilter_->ReloadFilter();
}

void SequenceStabilizer::SetOnlineKFCenterViewportAndSmoothFactor() {
  LLOG(ERROR) << "TODO: SetOnlineKFCenterViewportAndSmoothFactor";
}

void SequenceStabilizer::SetOnlineFilterMaxAngle(float degrees) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  // The angle goes to an existing online filter without a reload, so a filter must already be
  // there.
  if (gyroFilter_->category_ != GyroFilterCategory::kOnlineFilter || !gyroFilter_->GetFilter()) {
    LLOG(WARNING) << "SetOnlineFilterMaxAngle fail, not online filter";
    return;
  }
  gyroFilter_->SetOnlineFilterMaxAngle(degrees, lock);
}

// A night mode that was never set reads as false.
bool SequenceStabilizer::GetNightMode() { return gyroFilter_->nightMode_.value_or(false); }

void SequenceStabilizer::SetSpeedUpFlag(int on) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetSpeedUpFlag(on != 0);
}

bool SequenceStabilizer::SetFootageFilterData(std::vector<double>& times, cvn::QuaternionList& orientations,
                                              std::vector<double>& extra) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  // Bump() is called only when the filter accepts the data; on failure the caller just gets false.
  if (!gyroFilter_->SetFootageFilterData(times, orientations, extra)) return false;
  Bump();
  return true;
}

bool SequenceStabilizer::GetFootageFilterData(std::vector<double>& times, cvn::QuaternionList& orientations,
                                              std::vector<double>& extra) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->GetFootageFilterData(times, orientations, extra);
}

bool SequenceStabilizer::Is360GravityCalibAvailable() { return gyroFilter_->Is360GravityCalibAvailable(); }

// Each unset field leaves its setting as it is. All values are stored before the single reload or
// refeed at the end, so the filter is rebuilt once with the full set and not once per field.
void SequenceStabilizer::ApplyFilterSettings(const FilterSettings& s) {
  // The pts list is the stabiliser's: its mutex first, then the filter's,
  // the order every other path takes them in.
  std::unique_lock<std::mutex> ptsLock(mutex_, std::defer_lock);
  if (s.pts) ptsLock.lock();
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  if (s.renderFovAdjust) {
    const auto& r = *s.renderFovAdjust;
    gyroFilter_->SetGyroFilterRenderFovAdjust(r[0], r[1], r[2], r[3], lock);
  }
  if (s.lensOffset) gyroFilter_->SetLensOffset(*s.lensOffset, lock);
  if (s.nightMode) gyroFilter_->SetNightMode(*s.nightMode, lock);
  if (s.useGravityCalib) gyroFilter_->SetUseGravityCalib(*s.useGravityCalib, lock);
  if (s.stabType) gyroFilter_->SetStabType(*s.stabType, lock);
  if (s.pts) {
    RebuildTimeList(*s.pts);
    // Marks a list that arrives for a timelapse before the data is loaded.
    if (timelapseData_ && !isStabilizerLoadedData_) ptsListForTimelapse_ = true;
  }
  if (s.footageFilterType) gyroFilter_->SetFootageFilterType(*s.footageFilterType, lock);
  if (s.onlineFilterType) gyroFilter_->SetOnlineFilterType(*s.onlineFilterType, lock);
  if (s.autoFovRange) gyroFilter_->SetAutoFovRange(*s.autoFovRange, lock);
  // A new time list on loaded data means the filter must be fed again with those times; in other
  // cases a reload is enough.
  if (s.pts && isStabilizerLoadedData_) {
    gyroFilter_->ReFeed(gyroTimeList_);
  } else {
    gyroFilter_->ReloadFilter();
  }
  Bump();
}

void SequenceStabilizer::ReloadFilterIfNotReady() {
  if (!filterReady_) gyroFilter_->ReloadFilter();
}

void SequenceStabilizer::SetQueueSize(int n) {
  // Resizes only on a real change of capacity; without a queue the call does nothing.
  if (gyroQueue_ && static_cast<int>(gyroQueue_->Capacity()) != n) gyroQueue_->Resize(n);
}

// Zero means that there is no queue.
int SequenceStabilizer::GetQueueSize() const { return gyroQueue_ ? static_cast<int>(gyroQueue_->Capacity()) : 0; }

}  // namespace olmrender
