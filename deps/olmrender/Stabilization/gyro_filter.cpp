/*
 * Turns gyro readings into the rotation that steadies a frame. Most setters only store a value
 * under a lock the caller holds; ReloadFilterLocked then builds the filter if its type changed and
 * hands it the stored settings. Feeding samples raw orientations from the gyro core: offline they
 * go straight into a footage filter that is run over the whole clip, online they go to a queue
 * from which GetOrient later feeds a sliding window. The multi-batch category builds and feeds no
 * filter here. The mutex is recursive, so a thread that still holds its Lock can reload, feed and
 * query.
 */
#include "Stabilization/gyro_filter.h"

#include <cmath>

#include "Stabilization/lens_orientation.h"
#include "Util/offset_util.h"
#include "llog/llog.h"
#include "orient_filters/create_orient_filter.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/footage/create_footage_filter.h"
#include "view_filters/fov_conversions.h"

namespace olmrender {
namespace {

using cvn::Stabilizer::FootageFilterType;

// q · (0, 0, 1, 0): the half turn about z every answer is composed with.
Eigen::Quaterniond HalfTurn(const Eigen::Quaterniond& q) {
  // Eigen's constructor takes w first. The identity (w = 1) becomes w = 0, z = 1, which is the
  // half turn itself. The factor stands on the right, so it acts before q does.
  return Eigen::Quaterniond(-q.z(), q.y(), -q.x(), q.w());
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

// An empty offset passes with every type. Types -2, -1, 5, 6 and 15 pass without the text being
// parsed; the others depend on the lens count, so type 4 passes with one lens and fails with two.
bool CheckOffsetSupportStabType(const std::string& offset, StabType type) {
  if (offset.empty()) return true;
  const int t = static_cast<int>(type);
  if (t == -2 || t == -1 || t == 5 || t == 6 || t == 15) return true;
  const int n = OffsetUtil::GetLensCount(offset);
  if (n <= 0) {
    LLOG(ERROR) << "offset: " << offset << " lens count <= 0";
    return false;
  }
  if (n == 1) return t == 4 || t == 8 || t == 9;
  return t == 0 || t == 1 || t == 2;
}

// The stabilizer must not be null, since RawOrientation calls through it unchecked. The exposure
// data may be null: the feeds test it before they use it.
GyroFilter::GyroFilter(std::shared_ptr<cvn::Stabilizer::GyroStabilizer> stabilizer,
                       std::shared_ptr<GyroTimeConverter> converter, std::shared_ptr<ExposureRawData> exposure,
                       GyroFilterCategory category)
    : category_(category),
      gyroStabilizer_(std::move(stabilizer)),
      timeConverter_(std::move(converter)),
      exposureData_(std::move(exposure)) {}

Eigen::Quaterniond GyroFilter::RawOrientation(double t) const {
  // The identity is the answer if the core leaves q unwritten.
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  gyroStabilizer_->GetOrientation(q, t);
  return q;
}

bool GyroFilter::InitFilter() {
  // Allowed only while no filter exists; later changes go through ReloadFilter.
  CHECK_EQ(filter_, nullptr);
  return ReloadFilter();
}

bool GyroFilter::ReloadFilter() {
  // A mismatch is only logged. The reload still goes ahead, and its own result is what the caller
  // gets.
  if (!CheckOffsetSupportStabType(lensOffset_, stabType_)) {
    LLOG(ERROR) << "StabType, LensCount not match, maybe out of boundary";
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return ReloadFilterLocked();
}

// The new filter is built into a local first, so a failure leaves filter_ as it was. The category
// picks the factory: the footage type counts offline, the online type otherwise.
bool GyroFilter::Init() {
  std::shared_ptr<cvn::FilterInterf> next;
  if (category_ == GyroFilterCategory::kOfflineFilter) {
    next = cvn::CreateFootageFilter(static_cast<int>(footageFilterType_));
  } else {
    next = cvn::CreateOrientFilter(static_cast<int32_t>(onlineFilterType_));
  }
  // A type without a filter is refused and the previous filter kept.
  if (!next) {
    LLOG(ERROR) << "unsupport filter type, init fail: category " << category_ << " footage "
                << footageFilterType_ << " online " << onlineFilterType_;
    return false;
  }
  filter_ = std::move(next);
  return true;
}

// Expects mutex_ to be held. The order matters: build, lens offset, settings that need the
// boundary, replay of the old feed, and last the filter run, so that the run sees the new settings
// and samples.
bool GyroFilter::ReloadFilterLocked() {
  if (category_ == GyroFilterCategory::kMultiBatchFilter) return true;
  bool rebuilt = false;
  if (needInit_) {
    if (!Init()) return false;
    // Cleared only after a successful build, so a failed one is tried again at the next reload.
    // ReFeed also reads this flag to learn whether a filter was built.
    needInit_ = false;
    rebuilt = true;
  }
  filter_->stabType_ = static_cast<int32_t>(stabType_);
  // Set ahead of the replay below, so a replayed range already uses the finer step: 40 samples a
  // second instead of the default 20.
  if (stabType_ == StabType::kBulletTime) feedStepSec_ = 0.025;
  // An empty offset is skipped and is no error. A rejected one ends the reload here, before the
  // settings below reach the filter and before any replay.
  if (!lensOffset_.empty() && !filter_->SetLensOffset(lensOffset_, true)) {
    LLOG(ERROR) << "set offset string fail, please check that input offset is valid";
    return false;
  }
  if (renderParams_ && filter_->boundary_) {
    const RenderParams& p = *renderParams_;
    const double fov = cvn::ViewFovToSphereFov(p.distance, p.xFovRad, p.sphereRadius);
    // The distance is passed in units of the sphere radius, and the image is taken as 1920 wide: a
    // height to width ratio of 0.5625 gives 1080.
    filter_->boundary_->Setup({p.distance / p.sphereRadius, fov, 1920.0, p.ratio * 1920.0});
  }
  // Only switches that were set at some time are written; for an unset one the filter keeps its
  // own value.
  if (nightMode_) filter_->nightMode_ = *nightMode_;
  if (autoRoll_) filter_->autoRoll_ = *autoRoll_;
  if (openGLMode_) filter_->openGLMode_ = *openGLMode_;
  if (useGravityCalib_) filter_->useGravityCalib_ = *useGravityCalib_;
  if (filter_->boundary_) {
    // The smoothing limits the boundary's clamps read: the maximum factor is
    // the second stored maximum, the minimum the first.
    if (maxSmoothFactor_) filter_->boundary_->SetMaxFov2(*maxSmoothFactor_);
    if (minSmoothFactor_) filter_->boundary_->SetMaxFov(*minSmoothFactor_);
  }
  // The range needs the render geometry as well, so it waits until both are set and the auto-FOV
  // filter is chosen.
  if (autoFovRange_ && renderParams_ && footageFilterType_ == FootageFilterType::CVN_AUTO_FOV) {
    ToOfflineFilter()->SetFovRangeByDistance(renderParams_->xFovRad, renderParams_->distance, *autoFovRange_);
  }
  // Milliseconds to seconds: a sweep of 16 ms is stored as 0.016.
  filter_->readoutTime_ = sweepTimeMs_ * 0.001;
  filter_->readoutVertical_ = true;
  filter_->gyroStabilizer_ = gyroStabilizer_;
  auto core = gyroStabilizer_;
  // The function captures the shared pointer and not this, so it keeps the gyro core alive and
  // stays usable even if the filter outlives this object.
  filter_->orientationAt_ = [core](double t) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    core->GetOrientation(q, t);
    return q;
  };
  filter_->EnableBoundaryTest();
  if (category_ == GyroFilterCategory::kOnlineFilter) {
    // Missing window settings do not stop the load: the size falls back to 5.0 here and the frame
    // rate to 29.97 in SlidingWindowRotation.
    if (!windowFrameRate_ || !windowSize_) LLOG(ERROR) << "sliding window parameters not set before load!";
    cvn::SlidingWindowFilterBase* online = ToOnlineFilter();
    online->outputCapacity_ = windowBufferLimit_;
    online->inputOrients_.clear();
    online->inputTimes_.clear();
    online->Reset();
    // The cast drops any fraction, so a size of 5.9 becomes 5.
    online->windowSize_ = static_cast<int32_t>(windowSize_.value_or(5.0));
    online->Reset();
  }
  if (category_ == GyroFilterCategory::kOfflineFilter) {
    ToOfflineFilter()->speedUpFlag_ = speedUpFlag_;
    LLOG(INFO) << "while reloadFilter, set speedUpFlag_: " << Bool(speedUpFlag_);
  }
  // A rebuilt filter is empty, so what the old one was fed is fed again: the time list if there
  // was one, else the range.
  if (rebuilt && feed_) {
    auto list = std::move(timeList_);
    const double begin = feedBeginSec_, end = feedEndSec_;
    timeList_.reset();
    // The feed record is cleared first because FeedLocked refuses a second offline feed while
    // feed_ is set. It fills the record again as it runs.
    feedBeginSec_ = feedEndSec_ = -1.0;
    feed_ = false;
    if (list && !list->empty()) {
      FeedLocked(list);
    } else {
      FeedLocked(begin, end);
    }
  }
  // Runs on an offline reload even when nothing was rebuilt, because the settings above may have
  // changed under samples the filter already holds.
  if (category_ == GyroFilterCategory::kOfflineFilter) FinishFeeding();
  return true;
}

// The check fails for a missing filter as well as for one of another kind, since a cast of null
// gives null. Callers must test the category and, where it can be absent, filter_ first.
cvn::FootageFilterBase_FIR* GyroFilter::ToOfflineFilter() const {
  auto* p = dynamic_cast<cvn::FootageFilterBase_FIR*>(filter_.get());
  CHECK_NE(p, nullptr);
  return p;
}

cvn::SlidingWindowFilterBase* GyroFilter::ToOnlineFilter() const {
  auto* p = dynamic_cast<cvn::SlidingWindowFilterBase*>(filter_.get());
  CHECK_NE(p, nullptr);
  return p;
}

void GyroFilter::FinishFeeding() { ToOfflineFilter()->Filter(); }

// Needs a filter from an earlier InitFilter or reload. The locked feed only adds samples; the run
// afterwards does the smoothing.
void GyroFilter::Feed(double beginSec, double endSec) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CHECK_NE(filter_, nullptr);
  FeedLocked(beginSec, endSec);
  if (category_ == GyroFilterCategory::kOfflineFilter) FinishFeeding();
}

void GyroFilter::Feed(const std::shared_ptr<std::vector<double>>& timeList) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CHECK_NE(filter_, nullptr);
  FeedLocked(timeList);
  if (category_ == GyroFilterCategory::kOfflineFilter) FinishFeeding();
}

// Replaces the fed data by building a new filter, which gets round the rule that an offline filter
// is fed once.
void GyroFilter::ReFeed(const std::shared_ptr<std::vector<double>>& timeList) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (category_ == GyroFilterCategory::kMultiBatchFilter) return;
  if (!feed_) {
    LLOG(ERROR) << "refeed before any feed";
    return;
  }
  needInit_ = true;
  // Cleared before the reload so that it does not replay the old data into the new filter, and so
  // that the feed below is accepted.
  feed_ = false;
  ReloadFilterLocked();
  // A reload that stopped at a rejected offset has still built the new filter,
  // which takes the list all the same; one that built none has nothing to feed.
  if (needInit_) return;
  FeedLocked(timeList);
  if (category_ == GyroFilterCategory::kOfflineFilter) FinishFeeding();
}

// Samples the range at feedStepSec_. Equal ends give one sample; a begin after the end is refused.
void GyroFilter::FeedLocked(double beginSec, double endSec) {
  if (category_ == GyroFilterCategory::kMultiBatchFilter) return;
  if (category_ == GyroFilterCategory::kOnlineFilter) {
    LLOG(WARNING) << "can not feed sliding filter with timestamp range, use Feed(timelist) instead";
    return;
  }
  if (beginSec > endSec) {
    LLOG(ERROR) << std::fixed << "end timestamp:" << endSec << " > " << "begin timestamp:" << beginSec
                << "gyro data invalid! begin/end time error!, feed fail";
    return;
  }
  if (feed_) {
    LLOG(ERROR) << "can not feed data to FIR filter more than once";
    return;
  }
  // The flag and both ends are kept so that a later rebuild can repeat this feed.
  feed_ = true;
  feedBeginSec_ = beginSec;
  feedEndSec_ = endSec;
  const bool useExposure = feedExposure_ && exposureData_;
  // The end is sampled only if a step lands on it: 0 to 0.12 at 0.05 gives 0, 0.05 and 0.10.
  for (double t = beginSec; t <= endSec; t += feedStepSec_) FeedOne(t, useExposure);
}

void GyroFilter::FeedLocked(const std::shared_ptr<std::vector<double>>& timeList) {
  if (category_ == GyroFilterCategory::kMultiBatchFilter) return;
  if (!timeList || timeList->empty()) {
    LLOG(ERROR) << "timelist is empty, feed filter fail";
    return;
  }
  // Only the offline category is limited to one list. An online filter may get further lists as
  // the clip goes on; each replaces timeList_ and its samples are pushed to the queue.
  if (category_ == GyroFilterCategory::kOfflineFilter && feed_) {
    LLOG(ERROR) << "can not feed gyro timelist to FIR filter more than once";
    return;
  }
  feed_ = true;
  timeList_ = timeList;
  if (category_ == GyroFilterCategory::kOfflineFilter) {
    const bool useExposure = feedExposure_ && exposureData_;
    for (double t : *timeList) FeedOne(t, useExposure);
    return;
  }
  // Without a queue the list is still remembered, but no samples are stored, and
  // SlidingWindowRotation then feeds nothing.
  if (!gyroQueue_) return;
  std::vector<GyroQuatItem> items(timeList->size());
  for (size_t i = 0; i < items.size(); ++i) {
    const double t = (*timeList)[i];
    const Eigen::Quaterniond q = RawOrientation(t);
    // Cut to whole milliseconds: 0.0334 s becomes 33. The quaternion is narrowed to float, and
    // both constructors take w first.
    items[i].timestampMs = static_cast<int64_t>(t * 1000.0);
    items[i].orientQuat = glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()),
                                    static_cast<float>(q.y()), static_cast<float>(q.z()));
  }
  gyroQueue_->PushBatch(items);
}

void GyroFilter::FeedOne(double t, bool useExposure) {
  const Eigen::Quaterniond q = RawOrientation(t);
  // -1 stands for no exposure. Otherwise the lookup takes milliseconds and its answer is scaled by
  // 1000 before the offset is added: 0.01 with an offset of 2 gives 12 ms.
  double exposureMs = -1.0;
  if (useExposure) exposureMs = exposureTimeOffsetMs_ + 1000.0 * exposureData_->GetExposureTimeAt(t * 1000.0);
  ToOfflineFilter()->Feed(q, t, exposureMs);
}

// The cases are tried in order. The first two need neither a filter nor a valid time, and bullet
// time and swing motion use their own analysers, so only the later cases reach filter_. The fixed
// and fallback answers come without the half turn.
Eigen::Quaterniond GyroFilter::GetOrient(double t) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (category_ == GyroFilterCategory::kMultiBatchFilter || stabType_ == StabType::kStabOff) return offsetQuat_;
  if (stabType_ == StabType::kStill) return Eigen::Quaterniond::Identity();
  if (std::isnan(t)) {
    // A time that is not a number has no orientation.
    LLOG(ERROR) << "no gyro time for the frame, answering the identity";
    return Eigen::Quaterniond::Identity();
  }
  if (stabType_ == StabType::kBulletTime || stabType_ == StabType::kBulletTime_Offline) return BulletRotation(t);
  if (stabType_ == StabType::kStabSwingMotion) return SwingMotionRotation(t);
  if (category_ == GyroFilterCategory::kOfflineFilter && filter_) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    // A failed lookup is logged but still answered with what q holds, which is the half turn alone
    // if the filter left the identity in place.
    const int32_t status = filter_->GetOrient(t, q);
    if (status != 0) {
      LLOG(ERROR) << "getSmoothedFootageOrient error. ErrorStatus:" << status << " timestampInS:" << t;
    }
    return HalfTurn(q);
  }
  if (category_ == GyroFilterCategory::kOnlineFilter && filter_) return SlidingWindowRotation(t);
  LLOG(ERROR) << "GetOrient fail, return Identity, stab type:" << stabType_ << "category:" << category_;
  return Eigen::Quaterniond::Identity();
}

// Without an analyser the answer is the lens orientation, with no half turn added.
Eigen::Quaterniond GyroFilter::BulletRotation(double t) {
  if (!bulletTimeAlys_) {
    LLOG(ERROR) << "bulletTime Alys is empty.";
    return offsetQuat_;
  }
  return HalfTurn(bulletTimeAlys_->GetRotation(t));
}

// Outside the known swing periods, or without an analyser, the view falls back to the lens
// orientation. Inside one, the period's direction is passed on as true for clockwise.
Eigen::Quaterniond GyroFilter::SwingMotionRotation(double t) {
  if (!cameraSwingMotion_) {
    LLOG(ERROR) << "cameraSwingMotion_ is empty";
    return offsetQuat_;
  }
  const int d = GetMotionTrail(t);
  if (d == 0) {
    LLOG(ERROR) << "timestamp:" << t << "s get invaild motion trail";
    return offsetQuat_;
  }
  return HalfTurn(cameraSwingMotion_->GetRotation(t, d == 1));
}

int GyroFilter::GetMotionTrail(double t) {
  if (!cameraSwingMotion_) {
    LLOG(ERROR) << "cameraSwingMotion_ is empty";
    return 0;
  }
  for (const MotionTrail& m : motionTrails_) {
    // Both ends belong to the period and the first match wins: with periods 1 to 2 and 2 to 3, a
    // time of 2 gets the direction of the first.
    if (m.beginSec <= t && t <= m.endSec) return m.clockwise ? 1 : 2;
  }
  LLOG(WARNING) << "gyroTimeStamp:" << t << "s, not match any periods";
  return 0;
}

// Feeds the window with evenly spaced samples from the queue up to the last fed time, then asks it
// for t. Calls depend on each other through the feed position and the last good answer.
Eigen::Quaterniond GyroFilter::SlidingWindowRotation(double t) {
  double lastMs;
  if (timeList_ && !timeList_->empty()) {
    lastMs = 1000.0 * timeList_->back();
  } else {
    lastMs = 1000.0 * feedEndSec_;
    // The end starts at -1, so a negative value here means that nothing was fed.
    if (feedEndSec_ < 0) {
      LLOG(ERROR) << "MUST feed before get orient";
      return Eigen::Quaterniond::Identity();
    }
  }
  const double frameMs = 1000.0 / windowFrameRate_.value_or(29.97);
  double next;
  if (windowFeedStarted_) {
    // Feeding goes on one frame after the last sample, whatever t is; only the first call starts
    // at t.
    next = lastWindowFeedMs_ + frameMs;
  } else {
    windowFeedStarted_ = true;
    next = 1000.0 * t;
  }
  cvn::SlidingWindowFilterBase* online = ToOnlineFilter();
  // At 40 ms a frame, a start at 0 and a last time of 100 ms, this feeds 0, 40 and 80. The next
  // call starts at 120, which waits until a longer list has been fed.
  while (next <= lastMs && gyroQueue_) {
    const glm::quat o = gyroQueue_->GetGyroData(next).orientQuat;
    online->Feed(Eigen::Quaterniond(o.w, o.x, o.y, o.z), next * 0.001, -1.0);
    lastWindowFeedMs_ = next;
    next += frameMs;
  }
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  const int32_t status = online->GetOrient(t, q);
  q = HalfTurn(q);
  if (status == 0) {
    // Kept with the half turn already applied, so the fallback below can return it as it is.
    // Before the first success that fallback is the identity.
    lastWindowQuat_ = q;
    return q;
  }
  const double firstMs = timeList_ && !timeList_->empty() ? 1000.0 * timeList_->front() : 1000.0 * feedBeginSec_;
  LLOG(ERROR) << std::fixed << "getSmoothedFootageOrient error, code:" << status << " current frame time:" << 1000.0 * t
              << "ms," << " gyro timestamp begin:" << firstMs << "ms," << " gyro timestamp end:" << lastMs << "ms,"
              << " filter feed timestamp begin:" << next << "ms," << " filter feed timestamp end:" << lastWindowFeedMs_
              << "ms," << " window size:" << windowSize_.value_or(5.0) << " frame duration:" << frameMs << "ms,";
  return lastWindowQuat_;
}

// True means out of the boundary. Modes without a test answer false, while a missing filter or
// boundary counts as out.
bool GyroFilter::CheckIfOutofBoundry(double gyroTimeSec, double sweepTimeSec, bool direction, Lock& lock) {
  CHECK(lock.owns_lock());
  if (category_ == GyroFilterCategory::kMultiBatchFilter || stabType_ == StabType::kStabOff ||
      stabType_ == StabType::kStill || footageFilterType_ == FootageFilterType::CVN_AUTO_FOV) {
    return false;
  }
  if (!filter_ || !filter_->boundary_) return true;
  auto filter = filter_;
  auto core = gyroStabilizer_;
  // This is the inverse of view base times view offset for unit quaternions. It does not depend on
  // time, so it is worked out once and applied to each smoothed orientation.
  const Eigen::Quaterniond reference = filter->viewOffset_.conjugate() * filter->boundary_->GetViewBase().conjugate();
  const cvn::OrientationAt raw = [core](double t) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    core->GetOrientation(q, t);
    return q;
  };
  // Reads the filter directly, so these orientations lack the half turn that GetOrient adds. The
  // captured shared pointer keeps the filter alive during the test.
  const cvn::OrientationAt smoothed = [filter, reference](double t) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    filter->GetOrient(t, q);
    return q * reference;
  };
  return filter->boundary_->CheckIfOutofBoundry(gyroTimeSec, sweepTimeSec, direction, raw, smoothed);
}

double GyroFilter::ToGyroTimeSec(const cvn::MediaSampleTime& videoTime) const {
  // The converter gets a copy, so the caller's sample time stays untouched.
  cvn::MediaSampleTime copy = videoTime;
  return timeConverter_->ToGyroTimeMs(copy, 0) * 0.001;
}

void GyroFilter::SetStabType(StabType type, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set stab type: " << type;
  // GetOrient follows the new type at once, but the filter's own copy changes only at the next
  // reload.
  stabType_ = type;
}

StabType GyroFilter::GetStabType(Lock& lock) const {
  CHECK(lock.owns_lock());
  return stabType_;
}

void GyroFilter::SetFootageFilterType(FootageFilterType type, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set footage filter: " << type;
  // Setting the same type again keeps the filter and its samples. A real change waits for the next
  // reload, which builds the new filter and replays the feed.
  if (type != footageFilterType_ || !filter_) needInit_ = true;
  footageFilterType_ = type;
}

FootageFilterType GyroFilter::GetFootageFilterType(Lock& lock) const {
  CHECK(lock.owns_lock());
  return footageFilterType_;
}

void GyroFilter::SetOnlineFilterType(cvn::Stabilizer::OnlineFilterType type, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set online filter type: " << type;
  if (type != onlineFilterType_ || !filter_) needInit_ = true;
  onlineFilterType_ = type;
}

cvn::Stabilizer::OnlineFilterType GyroFilter::GetOnlineFilterType(Lock& lock) const {
  CHECK(lock.owns_lock());
  return onlineFilterType_;
}

void GyroFilter::SetLensOffset(const std::string& offset, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set lens offset: " << offset;
  lensOffset_ = offset;
  // The lens orientation takes effect at once for the answers that use it, while the filter gets
  // the offset text at the next reload.
  offsetQuat_ = OffsetViewLensOrientation(offset);
}

std::string GyroFilter::GetLensOffset(Lock& lock) const {
  CHECK(lock.owns_lock());
  return lensOffset_;
}

void GyroFilter::SetNightMode(bool on, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set night mode:" << Bool(on);
  // Once set, even to false, the value is written to the filter at each reload that reaches the
  // switches.
  nightMode_ = on;
}

void GyroFilter::SetAutoRoll(bool on, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set auto roll:" << Bool(on);
  autoRoll_ = on;
}

void GyroFilter::SetOpenGLMode(bool on, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set opengl mode:" << Bool(on);
  openGLMode_ = on;
}

void GyroFilter::SetUseGravityCalib(bool on, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set use gravity calib: " << Bool(on);
  useGravityCalib_ = on;
}

bool GyroFilter::GetOpenGLMode(Lock& lock) const {
  CHECK(lock.owns_lock());
  // Unset reads as false here, although the filter then runs with its own default.
  return openGLMode_.value_or(false);
}

bool GyroFilter::GetAutoRoll(Lock& lock) const {
  CHECK(lock.owns_lock());
  return autoRoll_.value_or(false);
}

void GyroFilter::SetAutoFovRange(double range, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << std::fixed << "set auto fov range:" << range;
  autoFovRange_ = range;
}

void GyroFilter::SetMaxSmoothFactor(double factor, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set max smooth factor:" << factor;
  maxSmoothFactor_ = factor;
}

void GyroFilter::SetMinSmoothFactor(double factor, Lock& lock) {
  CHECK(lock.owns_lock());
  LLOG(INFO) << "set min smooth factor:" << factor;
  minSmoothFactor_ = factor;
}

void GyroFilter::SetGyroFilterRenderFovAdjust(double radius, double distance, double vFov, double ratio,
                                              Lock& lock) {
  // The tangents of the half angles scale with the image sides, so the vertical one is divided by
  // height over width. A vertical 90 degrees at ratio 0.5 gives atan(2) twice, about 126.9
  // degrees. The ratio must not be zero.
  const double xFov = 2.0 * std::atan(std::tan(vFov * 0.5) * (1.0 / ratio));
  LLOG(INFO) << std::fixed << "set render adjust info: " << "sphereR=" << radius << ", distance=" << distance
             << ", h/w ratio=" << ratio << ", vFov=" << vFov << ", vFov=" << vFov * 57.29577951308232
             << ", xFov=" << xFov << ", xFov=" << xFov * 57.29577951308232;
  CHECK(lock.owns_lock());
  // The fields are filled by position and are all doubles, so a swapped radius and distance would
  // still compile.
  renderParams_ = RenderParams{radius, distance, xFov, ratio};
}

void GyroFilter::SetExposureTimeOffsetMs(float ms) {
  LLOG(INFO) << "set exposure time offset:" << ms << "ms";
  // Counts for samples fed from now on; those already in the filter keep their exposure until they
  // are fed again.
  exposureTimeOffsetMs_ = ms;
}

void GyroFilter::SetSpeedUpFlag(bool on) {
  if (category_ != GyroFilterCategory::kOfflineFilter) return;
  LLOG(INFO) << "set speed-up flag: " << Bool(on);
  // The live filter gets the flag directly and the stored copy serves later reloads. The filter is
  // not run again here.
  if (filter_) ToOfflineFilter()->speedUpFlag_ = on;
  speedUpFlag_ = on;
}

bool GyroFilter::GetFootageFilterData(std::vector<double>& times, cvn::QuaternionList& orientations,
                                      std::vector<double>& extra) {
  if (category_ != GyroFilterCategory::kOfflineFilter || !filter_) return false;
  if (ToOfflineFilter()->GetFootageFilterData(times, orientations, extra) != 0) {
    LLOG(WARNING) << "timestamp data is empty.";
    return false;
  }
  return true;
}

bool GyroFilter::SetFootageFilterData(const std::vector<double>& times, const cvn::QuaternionList& orientations,
                                      const std::vector<double>& extra) {
  if (category_ != GyroFilterCategory::kOfflineFilter || !filter_) return false;
  // The data goes into the filter alone and is not recorded as a feed, so a rebuild loses it.
  if (ToOfflineFilter()->SetFootageFilterData(times, orientations, extra) != 0) {
    LLOG(WARNING) << "timestamp data is empty.";
    return false;
  }
  return true;
}

bool GyroFilter::Is360GravityCalibAvailable() {
  CHECK_NE(filter_, nullptr);
  // A filter without a lens offset has no boundary to ask.
  if (!filter_->boundary_) {
    LLOG(ERROR) << "no filter boundary to ask";
    return false;
  }
  return filter_->boundary_->Is360GravityCalibAvailable();
}

double GyroFilter::GetMaxAvailableFovOf360GravityCalib() {
  CHECK_NE(filter_, nullptr);
  if (!filter_->boundary_) {
    LLOG(ERROR) << "no filter boundary to ask";
    return 0.0;
  }
  if (auto* stereo = dynamic_cast<cvn::StereoscopicProjectBoundry*>(filter_->boundary_.get())) {
    // A copy has to be made from the concrete type, hence the cast; copying through the base would
    // lose the derived part. Other boundary types are searched in place.
    cvn::StereoscopicProjectBoundry probe(*stereo);
    return probe.SearchGravityCalibFov();
  }
  return filter_->boundary_->SearchGravityCalibFov();
}

double GyroFilter::GetHorizontalFovRad(double t) {
  CHECK_EQ(footageFilterType_, cvn::Stabilizer::FootageFilterType::CVN_AUTO_FOV);
  CHECK(renderParams_.has_value());
  return ToOfflineFilter()->GetViewFovAt(t, renderParams_->distance);
}

double GyroFilter::CheckLookUpRate(Lock& lock, double angle, float x, float y, float z) {
  CHECK(lock.owns_lock());
  return ToOfflineFilter()->CheckLookUpRate(angle, Eigen::Vector3d(x, y, z));
}

void GyroFilter::SetOnlineFilterMaxAngle(float degrees, Lock& lock) {
  CHECK(lock.owns_lock());
  // Goes straight to the live filter and is not stored, so it has to be set again after a rebuild.
  ToOnlineFilter()->SetMaxAngle(static_cast<double>(degrees));
}

bool GyroFilter::SupportTrackCameraOrientation(Lock& lock) const {
  CHECK(lock.owns_lock());
  return category_ == GyroFilterCategory::kOfflineFilter && stabType_ == StabType::kFullDirectional &&
         footageFilterType_ == FootageFilterType::CVN_EULER_ORIENT;
}

// Null has three causes: settings that do not support tracking, no filter yet, or a filter of
// another class. The last can occur when the type was changed but not yet reloaded.
cvn::AdaptiveViewPortFilter* GyroFilter::GetAdaptiveViewPortFilter(Lock& lock) const {
  if (!SupportTrackCameraOrientation(lock)) {
    LLOG(WARNING) << "current footage filter type: " << static_cast<int>(footageFilterType_);
    return nullptr;
  }
  if (!filter_) {
    LLOG(WARNING) << "filter not init yet";
    return nullptr;
  }
  auto* p = dynamic_cast<cvn::AdaptiveViewPortFilter*>(filter_.get());
  if (!p) LLOG(ERROR) << "bad filter type, filter ptr: " << static_cast<const void*>(filter_.get());
  return p;
}

void GyroFilter::UpdateCameraTrackOrientation(Lock& lock, double t, double first, double second) {
  CHECK(lock.owns_lock());
  cvn::AdaptiveViewPortFilter* f = GetAdaptiveViewPortFilter(lock);
  if (!f) {
    LLOG(ERROR) << "failed update camera track orientation";
    return;
  }
  // The filter takes the angle about y before the one about z, so the two are swapped here: first
  // 0.1 and second 0.2 go in as 0.2, 0.1. GetCameraTrackOrientation swaps them back.
  f->UpdateCameraTrackOrientation(t, second, first);
}

bool GyroFilter::GetCameraTrackOrientation(Lock& lock, double t, double& first, double& second) {
  CHECK(lock.owns_lock());
  cvn::AdaptiveViewPortFilter* f = GetAdaptiveViewPortFilter(lock);
  if (!f) {
    LLOG(ERROR) << "failed get camera track orientation";
    return false;
  }
  double angles[2] = {0, 0};
  f->GetTrackAngles(t, angles);
  first = angles[1];
  second = angles[0];
  return true;
}

void GyroFilter::SetCameraSwingMotion(std::shared_ptr<cvn::CameraSwingMotion> analyser, int maxCount, Lock& lock) {
  CHECK(lock.owns_lock());
  // A null analyser is stored too and turns swing motion off: the old periods stay in the list,
  // but their readers test the analyser first.
  cameraSwingMotion_ = std::move(analyser);
  if (!cameraSwingMotion_) {
    LLOG(ERROR) << "cameraSwingMotion_ is empty";
    return;
  }
  std::vector<bool> isClockWise;
  const auto properClockWise = cameraSwingMotion_->GetSwingPeriods(isClockWise, maxCount);
  CHECK(isClockWise.size() == properClockWise.size()) << "motion trail size() MUST equal with peroid size()";
  motionTrails_.resize(properClockWise.size());
  for (size_t i = 0; i < properClockWise.size(); ++i) {
    // MotionTrail declares its end before its begin, so the pair goes in reversed: a period from 1
    // to 2 is filled as 2, 1.
    motionTrails_[i] = MotionTrail{isClockWise[i], properClockWise[i].second, properClockWise[i].first};
  }
}

// An empty result stands both for a missing analyser and for a clip without periods; only the log
// tells them apart.
std::vector<SwingMotionPeriod> GyroFilter::GetSwingMotionInfo(Lock& lock) {
  CHECK(lock.owns_lock());
  if (!cameraSwingMotion_) {
    LLOG(ERROR) << "cameraSwingMotion_ is empty";
    return {};
  }
  if (motionTrails_.empty()) {
    LLOG(WARNING) << "video not have any cycle period";
    return {};
  }
  std::vector<SwingMotionPeriod> out;
  out.reserve(motionTrails_.size());
  for (const MotionTrail& m : motionTrails_) {
    // Periods are held in gyro seconds and the converter works in milliseconds, so 1.5 goes in as
    // 1500. The direction codes match those of GetMotionTrail.
    out.push_back({timeConverter_->ToVideoTimeMs(m.beginSec * 1000.0, 0),
                   timeConverter_->ToVideoTimeMs(m.endSec * 1000.0, 0), m.clockwise ? 1 : 2});
  }
  return out;
}

}  // namespace olmrender
