/*
 * Loads gyro samples into the integrating cores, or restores the cores from cached state, and then
 * feeds the gyro filter the frame times to answer for. LoadData is the entry: it takes
 * LoadFromCache when a buffer or file was set and LoadFromGyroData otherwise, prepares the filter
 * on the first load, and ends in FeedFilter. Settings that shape the load have to come before it.
 * mutex_ guards the stop flag, the record conversion and the frame time list, while
 * gyroFilter_->mutex_ guards the filter's settings. The time converter is shared with the filter.
 */
#include "Stabilization/sequence_stabilizer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Stabilization/cached_gyro_state.h"
#include "Util/offset_util.h"
#include "awl/file_util.h"
#include "llog/llog.h"
#include "view_filters/imu_mounting.h"

namespace olmrender {
namespace {

// Limit for primary and secondary records together, about 76.7 million records of 56 bytes.
constexpr float kGyroSizeMaxMB = 4096.0f;
constexpr double kPi = 3.14159265358979323846;

uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, StabType type,
                                       cvn::Stabilizer::GyroAlgorithm algorithm)
    : SequenceStabilizer(std::move(gyro), nullptr, nullptr, nullptr, nullptr, type, algorithm, false, 0.0f) {}

SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure,
                                       StabType type, cvn::Stabilizer::GyroAlgorithm algorithm)
    : SequenceStabilizer(std::move(gyro), nullptr, std::move(exposure), nullptr, nullptr, type, algorithm, false,
                         0.0f) {}

SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure,
                                       std::shared_ptr<TimelapseRawData> timelapse, StabType type,
                                       cvn::Stabilizer::GyroAlgorithm algorithm)
    : SequenceStabilizer(std::move(gyro), nullptr, std::move(exposure), nullptr, std::move(timelapse), type,
                         algorithm, false, 0.0f) {}

// The other constructors end here. Bullet time must swap in its core before the filter is made,
// because the filter is handed cvnStabilizer_ at that point. The data sources may be null; a null
// primary gives gyro type -1.
SequenceStabilizer::SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<GyroRawData> secondaryGyro,
                                       std::shared_ptr<ExposureRawData> exposure,
                                       std::shared_ptr<ExposureRawData> secondaryExposure,
                                       std::shared_ptr<TimelapseRawData> timelapse, StabType type,
                                       cvn::Stabilizer::GyroAlgorithm algorithm, bool darklightOptimize,
                                       float exposureTimeOffsetMs)
    : gyroData_(std::move(gyro)),
      secGyroData_(std::move(secondaryGyro)),
      exposureData_(std::move(exposure)),
      secExposureData_(std::move(secondaryExposure)),
      timelapseData_(std::move(timelapse)),
      filterType_(algorithm),
      lastSampleTime_(std::numeric_limits<int64_t>::min()) {
  // Without primary data (a caller that allows missing gyro) the type is unknown.
  const int gyroType = gyroData_ ? gyroData_->gyroType() : -1;
  cvnStabilizer_ = std::make_shared<cvn::Stabilizer::GyroStabilizer>(gyroType, static_cast<int>(algorithm), 1);
  secCvnStabilizer_ = std::make_shared<cvn::Stabilizer::GyroStabilizer>(gyroType, static_cast<int>(algorithm), 1);
  if (type == StabType::kBulletTime || type == StabType::kBulletTime_Offline) {
    bulletViewAlys_ = std::make_shared<cvn::BulletViewportAlys>(gyroType, 1);
    // The analyser has a core of its own; sharing it means that the samples loaded into
    // cvnStabilizer_ are the ones the analyser works on.
    cvnStabilizer_ = bulletViewAlys_->stabilizer_;
  }
  std::vector<std::shared_ptr<ExposureRawData>> exposures;
  if (exposureData_) exposures.push_back(exposureData_);
  if (secExposureData_) exposures.push_back(secExposureData_);
  const bool realtime = gyroData_ && gyroData_->GetGyroSourceType() == 1;
  if (realtime) gyroQueue_ = std::make_shared<CircularQueue>(1000, "SequenceStabilizerQueue");
  timeConverter_ = std::make_shared<GyroTimeConverter>();
  if (gyroData_) timeConverter_->gyroTimeOffsetsMs_ = gyroData_->GetGyroTimeOffsetsMs();
  timeConverter_->exposureData_ = exposures;
  timeConverter_->timelapseData_ = timelapseData_;
  gyroFilter_ = std::make_shared<GyroFilter>(
      cvnStabilizer_, timeConverter_, exposures.empty() ? nullptr : exposures.front(),
      realtime ? GyroFilterCategory::kOnlineFilter : GyroFilterCategory::kOfflineFilter);
  gyroFilter_->gyroQueue_ = gyroQueue_;
  gyroFilter_->bulletTimeAlys_ = bulletViewAlys_;
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->feedExposure_ = darklightOptimize;
  gyroFilter_->gyroType_ = gyroType;
  gyroFilter_->SetStabType(type, lock);
  gyroFilter_->SetExposureTimeOffsetMs(exposureTimeOffsetMs);
  gyroFilter_->InitFilter();
}

void SequenceStabilizer::SetMultiBatch(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (isStabilizerLoadedData_) {
    LLOG(WARNING) << "can only set use multi batch before load data.";
    return;
  }
  LLOG(INFO) << "set multi batch: " << on;
  multiBatch_ = on;
  if (multiBatch_ && !timelapseData_) {
    LLOG(ERROR) << "only work with still timelapse video";
    // ProcessSamples reads the segment times from timelapseData_, so the mode is switched off
    // again without it.
    multiBatch_ = false;
  }
  GyroFilter::Lock filterLock(gyroFilter_->mutex_);
  gyroFilter_->category_ = GyroFilterCategory::kMultiBatchFilter;
}

void SequenceStabilizer::SetDurationForSlidingWindowFilter(unsigned windowSize, double frameRate) {
  if (isStabilizerLoadedData_) {
    LLOG(ERROR) << "can only set duration for sliding window filter before load data";
    return;
  }
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->windowSize_ = windowSize;
  gyroFilter_->windowFrameRate_ = frameRate;
}

std::pair<double, double> SequenceStabilizer::GetDurationForSlidingWindowFilter() {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return {gyroFilter_->windowSize_.value_or(5.0), gyroFilter_->windowFrameRate_.value_or(29.97)};
}

void SequenceStabilizer::SetFixedCacheSize(int n) {
  if (isStabilizerLoadedData_) {
    LLOG(WARNING) << "can only set fixed cache size before load data";
    return;
  }
  // A positive n is final; with 0 or less LoadFromGyroData sizes the cores by their record counts.
  fixedCacheSize_ = n;
  if (n > 0) {
    cvnStabilizer_->SetFixedCacheSize(n);
    if (secGyroData_) secCvnStabilizer_->SetFixedCacheSize(n);
  }
}

// The ranges do two jobs in ConvertBatch: they scale raw 16-bit values and they bound what is
// accepted. gyroRange is in degrees per second and is turned into radians there, so 2000 becomes a
// bound of about 34.9. A change after the load has no effect on samples already taken.
void SequenceStabilizer::SetSensorRanges(int accRange, int gyroRange) {
  accRange_ = accRange;
  gyroRange_ = gyroRange;
}

void SequenceStabilizer::SetLoadSwingMotion(bool load, int maxCyclePeriodCount) {
  CHECK(maxCyclePeriodCount > 0) << "period count must > 0";
  if (isStabilizerLoadedData_) {
    LLOG(WARNING) << "can only set load swing motion before load data";
    return;
  }
  loadSwingMotion_ = load;
  maxCyclePeriodCount_ = maxCyclePeriodCount;
}

void SequenceStabilizer::CaculateSwingMotion(const std::vector<cvn::ImuSample>& primary) {
  if (!loadSwingMotion_ && GetStabType() != StabType::kStabSwingMotion) return;
  std::shared_ptr<cvn::CameraSwingMotion> swing(new (std::nothrow) cvn::CameraSwingMotion(cvnStabilizer_));
  if (!swing) {
    LLOG(WARNING) << "create CameraSwingMotion fail";
    return;
  }
  // A false result leaves the first axis; the runs are followed along it all
  // the same, so a clip where the swing is too short a part still keeps it.
  swing->Calculate(primary, false);
  swing->AnalyseSwingRuns();
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetCameraSwingMotion(swing, maxCyclePeriodCount_, lock);
}

std::vector<SwingMotionPeriod> SequenceStabilizer::GetSwingMotionInfo() {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  if (!loadSwingMotion_ && gyroFilter_->GetStabType(lock) != StabType::kStabSwingMotion) {
    LLOG(ERROR) << "stabtype not CVN_STAB_SWINGMOTION or loadSwingMotion_ is false";
    return {};
  }
  return gyroFilter_->GetSwingMotionInfo(lock);
}

void SequenceStabilizer::SetSourceOffset(const std::string& offset) {
  if (!OffsetUtil::IsValidOffset(offset)) {
    LLOG(ERROR) << "failed set offset, invalid offset:" << offset;
    return;
  }
  if (!OffsetUtil::HasLensConfig(offset)) {
    LLOG(ERROR) << "failed set offset, offset is not support currently:" << offset;
    return;
  }
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  // The same offset again changes nothing, so the filter is not rebuilt and answers kept by
  // callers stay valid.
  if (gyroFilter_->GetLensOffset(lock) == offset) return;
  gyroFilter_->SetLensOffset(offset, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

void SequenceStabilizer::SetFisheyeRotation(const Eigen::Matrix3d& rotation) {
  fisheyeRotation_ = Eigen::Quaterniond(rotation).normalized().cast<float>();
  hasFisheyeRotation_ = true;
}

void SequenceStabilizer::SetPtsFreeze(double timeMs) {
  // The converter puts this time in after the time map, so timeMs is a video time already mapped,
  // in ms. The segment offset is still chosen by the frame.
  timeConverter_->ptsFreeze_ = true;
  timeConverter_->freezedTimestampMs_ = timeMs;
}

void SequenceStabilizer::ClearPtsFreeze() {
  timeConverter_->ptsFreeze_ = false;
  timeConverter_->freezedTimestampMs_ = -1.0;
}

bool SequenceStabilizer::IsPtsFreeze() const { return timeConverter_->ptsFreeze_; }

void SequenceStabilizer::SetTimeMapBuffer(const awl::ReadOnlyBufferRef& payload) {
  // An empty payload removes the map; the converter skips mapping on null.
  timeConverter_->timeMapData_ = payload.Size() > 0 ? std::make_shared<FixedTimeMapRawData>(payload) : nullptr;
}

void SequenceStabilizer::SetTimestampCalculateMethod(int method) {
  timeConverter_->timestampCalculateMethod_ = method;
}

int SequenceStabilizer::GetGyroTimeOffset() const {
  if (!gyroData_) return 0;
  const auto offsets = gyroData_->GetGyroTimeOffsetsMs();
  // The first segment's offset in whole ms, cut toward zero: 12.9 gives 12 and -12.9 gives -12. A
  // result of 0 can also mean that there is no data.
  return offsets.empty() ? 0 : static_cast<int>(offsets.front());
}

void SequenceStabilizer::StopLoading() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the interrupts and under the mutex that ConvertBatch takes, so a batch arriving
    // after this point is refused. The lock is released before the interrupts run.
    stopLoading_ = true;
  }
  if (gyroData_) gyroData_->Interrupt();
  if (secGyroData_) secGyroData_->Interrupt();
  if (exposureData_) exposureData_->Interrupt();
  if (secExposureData_) secExposureData_->Interrupt();
  if (timelapseData_) timelapseData_->Interrupt();
}

void SequenceStabilizer::SetSerializedStabilizerBuffer(const Buffer& buffer) {
  if (loadedFromBuffer_) {
    LLOG(ERROR) << "Stabilizer already load data from buffer. Buffer Should not be seted again.";
    return;
  }
  if (!buffer || buffer->empty()) {
    LLOG(ERROR) << "Stabilizer Buffer is empty!";
    return;
  }
  // Shares the caller's vector, so its bytes must stay unchanged until LoadData has read them.
  stabilizerBuffer_ = buffer;
}

void SequenceStabilizer::SetSerializedStabilizerSecBuffer(const Buffer& buffer) {
  if (loadedFromBuffer_) {
    LLOG(ERROR) << "Stabilizer already load data from buffer. Buffer Should not be seted again.";
    return;
  }
  if (buffer && !buffer->empty()) secStabilizerBuffer_ = buffer;
}

void SequenceStabilizer::SetSerializedStabilizerFile(const std::string& path, bool force) {
  // force skips the checks and stores even an empty path, which turns LoadData away from the file
  // cache.
  if (!force) {
    if (loadedFromFile_) {
      LLOG(ERROR) << "Stabilizer already load data from cached file. Cached file Should not be seted again.";
      return;
    }
    if (path.empty() || !awl::IsFile(path)) {
      LLOG(ERROR) << "primary stabilizer file url is empty or not exist,set serialized file url failed.";
      return;
    }
  }
  stabilizerFile_ = path;
}

void SequenceStabilizer::SetSerializedStabilizerSecFile(const std::string& path) {
  if (loadedFromFile_) {
    LLOG(ERROR) << "Seconday stabilizer already load data from cached file. Cached file should not be seted again.";
    return;
  }
  if (path.empty() || !awl::IsFile(path)) {
    LLOG(ERROR) << "secondary stabilizer file url is empty or not exist,set secStabilizer serialized file url "
                   "failed.";
    return;
  }
  secStabilizerFile_ = path;
}

void SequenceStabilizer::SetSerializedBulletTimeBuffer(const Buffer& buffer) {
  if (bulletTimeLoadedFromBuffer_) {
    LLOG(ERROR) << "Bullettime stabilizer already load data from buffer. Buffer Should not be seted again.";
    return;
  }
  if (buffer && !buffer->empty()) bulletTimeBuffer_ = buffer;
}

bool SequenceStabilizer::GetSerializedBulletTimeBuffer(const Buffer& out) {
  if (!bulletViewAlys_ || !out) return false;
  if (!bulletViewAlys_->Serialize(*out)) {
    LLOG(ERROR) << "bulletViewAlys archieve failed.";
    return false;
  }
  return true;
}

bool SequenceStabilizer::GetSerializedStabilizerBuffer(const Buffer& out) {
  if (!out) {
    LLOG(ERROR) << "Input Buffer is empty.";
    return false;
  }
  if (!cvnStabilizer_->SerializeToBuffer(*out)) {
    LLOG(ERROR) << "Get stabilizer buffer failed.";
    return false;
  }
  return true;
}

bool SequenceStabilizer::GetSerializedStabilizerFile(const std::string& path) {
  if (path.empty()) return false;
  if (!cvnStabilizer_->SerializeToFile(path)) {
    LLOG(ERROR) << "Get stabilizer archive bin file failed.";
    return false;
  }
  return true;
}

bool SequenceStabilizer::GetSerializedStabilizerSecBuffer(const Buffer& out) {
  if (!out) {
    LLOG(ERROR) << "Input Buffer is empty.";
    return false;
  }
  if (!hasSecondaryImu_) {
    LLOG(INFO) << "multi imu disable, can not get stabilizer secondary buffer";
    return false;
  }
  if (!secCvnStabilizer_->SerializeToBuffer(*out)) {
    LLOG(ERROR) << "Get stabilizer buffer failed.";
    return false;
  }
  return true;
}

bool SequenceStabilizer::GetSerializedStabilizerSecFile(const std::string& path) {
  if (path.empty()) return false;
  if (!hasSecondaryImu_) {
    LLOG(INFO) << "multi imu disable, can not get stabilizer secondary serialized file";
    return false;
  }
  if (!secCvnStabilizer_->SerializeToFile(path)) {
    LLOG(ERROR) << "Get secondary stabilizer archive bin file failed.";
    return false;
  }
  return true;
}

// Checks only; nothing is loaded. The state is tested against this stabiliser's gyro type and
// algorithm. A null bullet-time buffer passes, a null or empty primary one does not.
bool SequenceStabilizer::CanLoadSerializedStabilizerBuffer(const Buffer& buffer, const Buffer& bulletTimeBuffer) {
  if (!buffer || buffer->empty()) {
    LLOG(ERROR) << "Input Buffer is empty.";
    return false;
  }
  const int gyroType = gyroFilter_->gyroType_;
  if (!CanLoadStabFromCachedBuffer(gyroType, static_cast<int>(filterType_), buffer)) return false;
  return !bulletTimeBuffer || CanLoadBulletTimeFromCachedBuffer(gyroType, bulletTimeBuffer);
}

// Turns frame times in ms into gyro times in seconds, so 130 ms on the gyro clock is stored as
// 0.13. A new list replaces the old one instead of changing it in place, because the old pointer
// may have been handed to the filter.
void SequenceStabilizer::RebuildTimeList(const std::vector<cvn::MediaSampleTime>& pts) {
  auto list = std::make_shared<std::vector<double>>();
  list->reserve(pts.size());
  for (const auto& p : pts) {
    // ToGyroTimeMs overwrites its argument, and pts belongs to the caller.
    cvn::MediaSampleTime copy = p;
    list->push_back(timeConverter_->ToGyroTimeMs(copy, 0) * 0.001);
  }
  gyroTimeList_ = std::move(list);
}

void SequenceStabilizer::SetVideoPtsList(const std::vector<double>& ptsMs) {
  // Plain times carry no segment and are given segment 0 below. A playlist has one offset per
  // file, so its later files would get the wrong one.
  if (isPlaylistAsset_) {
    LLOG(WARNING) << "LoopVideo use SetVideoPtsList(vector<double>) is incorrect, "
                  << "use SetVideoPtsList(vector<IdxTimed>) instead";
    return;
  }
  std::vector<cvn::MediaSampleTime> pts;
  pts.reserve(ptsMs.size());
  for (double t : ptsMs) pts.emplace_back(0, t);
  SetVideoPtsList(pts);
}

void SequenceStabilizer::SetVideoPtsList(const std::vector<int64_t>& ptsMs) {
  SetVideoPtsList(std::vector<double>(ptsMs.begin(), ptsMs.end()));
}

void SequenceStabilizer::SetVideoPtsList(const std::vector<cvn::MediaSampleTime>& pts) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetVideoPtsListLocked(pts);
}

// The caller holds mutex_. After a load the new list goes to the filter at once. Before it, the
// list waits for FeedFilter, and for a time-lapse the flag tells FeedFilter to prefer it to the
// recorded stamps.
void SequenceStabilizer::SetVideoPtsListLocked(const std::vector<cvn::MediaSampleTime>& pts) {
  RebuildTimeList(pts);
  if (isStabilizerLoadedData_) {
    gyroFilter_->ReFeed(gyroTimeList_);
    Bump();
  } else if (timelapseData_) {
    ptsListForTimelapse_ = true;
  }
}

// Turns records into samples and appends those that pass three tests: the time must move on from
// the last accepted record, the values must be finite, and they must lie within the sensor ranges.
// False means that loading was stopped; dropped records do not make it false.
bool SequenceStabilizer::ConvertBatch(const uint8_t* records, uint64_t count, std::vector<cvn::ImuSample>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopLoading_) return false;
  const double accBound = accRange_;
  const double gyroBound = gyroRange_ * kPi / 180.0;
  // Raw records are 8 bytes of time and six 16-bit values, 20 in all; the others are 8 bytes of
  // time and six doubles, 56 in all.
  const size_t size = rawGyro_ ? 20 : 56;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* r = records + i * size;
    cvn::ImuSample s;
    if (rawGyro_) {
      uint64_t us;
      std::memcpy(&us, r, 8);
      const auto time = static_cast<int64_t>(us);
      // The first stamp must be above 0, since a load starts with lastRawSampleTime_ at 0.
      // Multi-batch accepts stamps that go back.
      if (!multiBatch_ && time <= lastRawSampleTime_) continue;
      for (int k = 0; k < 3; ++k) {
        // 32768 is zero. With accRange_ 16 the value 49152 becomes 16384 * 16 / 32768 = 8; with
        // gyroRange_ 2000 it is 1000 degrees, or about 17.45 radians, per second. The value 0
        // lands exactly on the negative range and fails the strict bound below.
        s.acc[k] = (static_cast<double>(U16(r + 8 + 2 * k)) - 32768.0) * accRange_ / 32768.0;
        s.gyro[k] = (static_cast<double>(U16(r + 14 + 2 * k)) - 32768.0) * gyroRange_ / 32768.0 * kPi / 180.0;
      }
      s.time = static_cast<double>(us) / 1000000.0;
    } else {
      int64_t ms;
      std::memcpy(&ms, r, 8);
      if (!multiBatch_ && ms <= lastSampleTime_) continue;
      std::memcpy(s.acc, r + 8, 24);
      std::memcpy(s.gyro, r + 32, 24);
      s.time = static_cast<double>(ms) / gyroTimeDivisor_;
    }
    // Never taken, not even where out-of-range records are: one NaN or
    // infinity integrated poisons every later orientation.
    if (!cvn::IsFiniteSample(s)) {
      ++nonFiniteRecords_;
      continue;
    }
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      inside = inside && std::fabs(s.acc[k]) < accBound && std::fabs(s.gyro[k]) < gyroBound;
    }
    // Bullet time keeps samples beyond the ranges, and multi-batch keeps those with a negative
    // time. Otherwise the comparison is strict, so a range of 0 would drop every sample.
    if (!inside && !(s.time < 0 && multiBatch_) && !bulletViewAlys_) continue;
    // Only an accepted record moves the time forward; otherwise one broken record with a stamp far
    // ahead would shut out the good ones after it.
    if (rawGyro_) {
      uint64_t us;
      std::memcpy(&us, r, 8);
      lastRawSampleTime_ = static_cast<int64_t>(us);
    } else {
      std::memcpy(&lastSampleTime_, r, 8);
    }
    out.push_back(s);
  }
  // Counts dropped records too, so that progress can reach total_.
  consumed_ += count;
  // Runs with mutex_ held: the callback must not call StopLoading or SetVideoPtsList, which lock
  // the same mutex.
  if (loadProgress_) loadProgress_(consumed_, total_);
  return true;
}

// A result of 0 means success. Multi-batch also hands the core the time-lapse stamps, converted to
// seconds like the sample times; it needs timelapseData_, which SetMultiBatch checks.
int SequenceStabilizer::ProcessSamples(cvn::Stabilizer::GyroStabilizer& core,
                                       const std::vector<cvn::ImuSample>& samples) {
  if (multiBatch_) {
    std::vector<double> times = timelapseData_->GetTimestampsMs();
    for (double& t : times) t /= 1000.0;
    return core.ProcessSegments(samples, times, 1);
  }
  return core.Process(samples, bidirectionOptimize_, false);
}

void SequenceStabilizer::AlignSecondaryImu(const std::vector<cvn::ImuSample>& primary,
                                           std::vector<cvn::ImuSample>& secondary) {
  // Half a turn about z, so (1, 2, 3) becomes (-1, -2, 3). What r holds after AlignImuSamples is
  // applied to acceleration and rotation alike.
  Eigen::Matrix3d r = Eigen::Vector3d(-1, -1, 1).asDiagonal();
  if (!cvn::AlignImuSamples(primary, secondary, r)) {
    LLOG(WARNING) << "imu alignment failed, using the nominal mounting";
  }
  for (auto& s : secondary) {
    const Eigen::Vector3d a = r * Eigen::Vector3d(s.acc[0], s.acc[1], s.acc[2]);
    const Eigen::Vector3d g = r * Eigen::Vector3d(s.gyro[0], s.gyro[1], s.gyro[2]);
    for (int k = 0; k < 3; ++k) {
      s.acc[k] = a[k];
      s.gyro[k] = g[k];
    }
  }
}

bool SequenceStabilizer::Stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopLoading_;
}

// Gathers, filters and integrates the source records, primary first, and sets
// isStabilizerLoadedData_ only after both sensors are through. realtimeTimes is filled for a live
// source alone and hands FeedFilter the sample times in place of a frame list. On an early return
// LoadData passes the status on without feeding the filter.
int SequenceStabilizer::LoadFromGyroData(std::shared_ptr<std::vector<double>>& realtimeTimes) {
  if (!gyroData_) {
    LLOG(ERROR) << "no gyro data to load";
    return kConsumeFailed;
  }
  const bool realtime = gyroData_->GetGyroSourceType() == 1;
  // Forgets the stamps of an earlier load; a first 56-byte record then passes even with a negative
  // time.
  lastSampleTime_ = std::numeric_limits<int64_t>::min();
  lastRawSampleTime_ = 0;
  const bool secondary = hasSecondaryImu_ && secGyroData_;
  const bool hasSecondaryStab = secondary, isRealtime = realtime;
  CHECK(!(hasSecondaryStab && isRealtime)) << "double imu not support online stabilizer";
  const double recordSize = rawGyro_ ? 20.0 : 56.0;
  const uint64_t count = gyroData_->Size();
  const uint64_t secCount = secondary ? secGyroData_->Size() : 0;
  if (!realtime) {
    // One million 56-byte records come to about 53.4 MB. A total equal to the limit is refused
    // too, before room is reserved.
    const auto mb = static_cast<float>(count * recordSize / 1024.0 / 1024.0);
    const auto secMb = static_cast<float>(secCount * recordSize / 1024.0 / 1024.0);
    LLOG(INFO) << "load gyro data size: " << mb << "MB";
    if (secondary) LLOG(INFO) << "load secondary gyro data size: " << secMb << "MB";
    if (!(mb + secMb < kGyroSizeMaxMB)) {
      LLOG(ERROR) << "size out of limit, size:" << mb + secMb << "MB";
      return kOutOfMemory;
    }
  }
  std::vector<cvn::ImuSample> primary, second;
  nonFiniteRecords_ = 0;
  try {
    primary.reserve(count);
    second.reserve(secCount);
    if (fixedCacheSize_ < 1) {
      cvnStabilizer_->SetFixedCacheSize(static_cast<int32_t>(count));
      if (secondary) secCvnStabilizer_->SetFixedCacheSize(static_cast<int32_t>(secCount));
    }
    total_ = count + secCount;
    consumed_ = 0;
    // 0 means whole buffers. Multi-batch forces it, as ProcessSegments takes all samples in one
    // call.
    const uint64_t batch = multiBatch_ ? 0 : batchConsumeCount_;
    // Whole buffers are gathered and processed once after the last one; in
    // batches the samples go to the core as they come.
    const bool ok = gyroData_->Consume(batch, [&](const uint8_t* records, uint64_t n, uint64_t, bool& stop) {
      const size_t before = primary.size();
      if (!ConvertBatch(records, n, primary)) {
        stop = true;
        // stop reaches only the buffer being read; the interrupt reaches the other segments as
        // well.
        gyroData_->Interrupt();
        return;
      }
      if (batch != 0) {
        // before marks where this batch starts in primary, so no sample is fed twice. The samples
        // also stay in primary for the alignment and the analyses below.
        for (size_t i = before; i < primary.size(); ++i) cvnStabilizer_->FeedSample(primary[i]);
      }
    });
    // Asked before ok, since an interrupted read may also come back as failed and has to be
    // reported as stopped.
    if (Stopped()) return kStopped;
    if (!ok) return kConsumeFailed;
    // Fed in batches, a recorded clip of which the core kept nothing has
    // failed as a whole one has; a live source may still have to arrive.
    const bool integrated = batch == 0 ? ProcessSamples(*cvnStabilizer_, primary) == 0
                                       : realtime || cvnStabilizer_->GetOrientationCount() > 0;
    if (!integrated) {
      LLOG(ERROR) << "gyro core could not integrate the samples";
      return kConsumeFailed;
    }
    if (secondary) {
      // Where the secondary sensor covers the same time as the primary, its records up to the last
      // primary stamp would be dropped as old without this reset.
      lastSampleTime_ = std::numeric_limits<int64_t>::min();
      lastRawSampleTime_ = 0;
      const bool secOk = secGyroData_->Consume(batch, [&](const uint8_t* records, uint64_t n, uint64_t, bool& stop) {
        if (!ConvertBatch(records, n, second)) stop = true;
      });
      if (Stopped()) return kStopped;
      if (!secOk) return kConsumeFailed;
      // Needs both lists complete, so the secondary samples are processed whole even when the
      // primary ones were fed in batches.
      AlignSecondaryImu(primary, second);
      if (ProcessSamples(*secCvnStabilizer_, second) != 0) {
        LLOG(ERROR) << "secondary gyro core could not integrate the samples";
        return kConsumeFailed;
      }
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (nonFiniteRecords_ > 0) {
    LLOG(WARNING) << "olmrender::SequenceStabilizer::LoadData: skipped " << nonFiniteRecords_
                  << " gyro records holding a value that is not a finite number";
  }
  isStabilizerLoadedData_ = true;
  LLOG(INFO) << "Second way success, already loaded from souce media file's extra-asset-info.";
  if (bulletViewAlys_ && bulletViewAlys_->Process(primary, false) != 0) {
    LLOG(WARNING) << "bullet time analysis found no steady swing";
  }
  if (!realtime) CaculateSwingMotion(primary);
  // The span stays as it was without samples, as front() and back() need one. FeedFilter falls
  // back on it when it has no list of times.
  if (!primary.empty()) {
    firstSampleSec_ = primary.front().time;
    lastSampleSec_ = primary.back().time;
  }
  if (realtime) {
    realtimeTimes = std::make_shared<std::vector<double>>();
    realtimeTimes->reserve(primary.size());
    for (const auto& s : primary) realtimeTimes->push_back(s.time);
  }
  if (!multiBatch_ && batchConsumeCount_ != 0) {
    cvnStabilizer_->UpdateCurrentOrientation();
    secCvnStabilizer_->UpdateCurrentOrientation();
  }
  return kLoaded;
}

// Restores the primary core, then the secondary, then the bullet-time analysis, with a different
// status for each that fails. A buffer goes before a file, and the sources are released only once
// the restore is complete.
int SequenceStabilizer::LoadFromCache() {
  const bool isRealtime = gyroData_ && gyroData_->GetGyroSourceType() == 1;
  CHECK(!isRealtime);
  if (stabilizerBuffer_) {
    LLOG(INFO) << "load from primary serialized stabilizer buffer, size: " << stabilizerBuffer_->size();
    loadedFromBuffer_ = LoadCachedGyroState(*cvnStabilizer_, *stabilizerBuffer_);
    isStabilizerLoadedData_ = loadedFromBuffer_;
  } else {
    loadedFromFile_ = cvnStabilizer_->LoadFromFile(stabilizerFile_);
    isStabilizerLoadedData_ = loadedFromFile_;
  }
  if (!loadedFromBuffer_ && !loadedFromFile_) {
    LLOG(ERROR) << "failed load from serialized primary stabilizer buffer";
    return kPrimaryRestoreFailed;
  }
  // No samples pass through here, so the span comes from the restored core.
  firstSampleSec_ = cvnStabilizer_->GetFirstTimestamp();
  lastSampleSec_ = cvnStabilizer_->GetLastTimestamp();
  if (loadedFromBuffer_ && secStabilizerBuffer_) {
    LLOG(INFO) << "load from secondary serialized stabilizer buffer, size: " << secStabilizerBuffer_->size();
    // Overwrites the primary's flag, so that a failure here makes the test below report
    // kSecondaryRestoreFailed and leaves the stabiliser marked as not loaded.
    loadedFromBuffer_ = LoadCachedGyroState(*secCvnStabilizer_, *secStabilizerBuffer_);
    isStabilizerLoadedData_ = loadedFromBuffer_;
  } else if (loadedFromFile_ && !secStabilizerFile_.empty()) {
    loadedFromFile_ = secCvnStabilizer_->LoadFromFile(secStabilizerFile_);
    isStabilizerLoadedData_ = loadedFromFile_;
  }
  if (!loadedFromBuffer_ && !loadedFromFile_) {
    LLOG(ERROR) << "failed load from serialized secondary stabilizer cached file";
    return kSecondaryRestoreFailed;
  }
  if (bulletTimeBuffer_ && bulletViewAlys_) {
    LLOG(INFO) << "load from serialized bullet time buffer, size:" << bulletTimeBuffer_->size();
    bulletTimeLoadedFromBuffer_ = bulletViewAlys_->Deserialize(*bulletTimeBuffer_);
    if (!bulletTimeLoadedFromBuffer_) {
      isStabilizerLoadedData_ = false;
      LLOG(ERROR) << "failed load from serialized bullettime buffer";
      return kBulletTimeRestoreFailed;
    }
  }
  const bool fromBuffer = loadedFromBuffer_;
  stabilizerBuffer_.reset();
  secStabilizerBuffer_.reset();
  bulletTimeBuffer_.reset();
  stabilizerFile_.clear();
  secStabilizerFile_.clear();
  LLOG(INFO) << "First way success, already loaded from " << (fromBuffer ? "buffer" : "cached file");
  return kLoaded;
}

// Picks the times to feed in this order: recorded time-lapse stamps, unless a frame list was set
// for the time-lapse before the load; then the sample times of a live source; then the frame list;
// and last the plain span of the samples.
int SequenceStabilizer::FeedFilter(const std::shared_ptr<std::vector<double>>& realtimeTimes) {
  std::shared_ptr<std::vector<double>> list;
  bool ptsForTimelapse;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is copied under mutex_, because SetVideoPtsList can replace gyroTimeList_
    // meanwhile; Feed runs after the release.
    list = realtimeTimes ? realtimeTimes : gyroTimeList_;
    ptsForTimelapse = ptsListForTimelapse_ && gyroTimeList_;
  }
  if (timelapseData_ && timelapseData_->Size() != 0 && !ptsForTimelapse) {
    auto times = std::make_shared<std::vector<double>>(timelapseData_->GetTimestampsMs());
    for (double& t : *times) t /= 1000.0;
    list = std::move(times);
  }
  if (list) {
    gyroFilter_->Feed(list);
    return kLoaded;
  }
  LLOG(WARNING) << "needs set video pts list before load data";
  // Samples from 10 s to 4000 s with a 300 s video leave 3690, over the hour allowed, and nothing
  // is fed.
  if (lastSampleSec_ - firstSampleSec_ - videoDurationSec_ > 3600) {
    LLOG(WARNING) << "got invalid gyro time stamp,(gyroEnd-gyroStart) is too big";
    return kInvalidGyroSpan;
  }
  gyroFilter_->Feed(firstSampleSec_, lastSampleSec_);
  return kLoaded;
}

// A recorded source or a cache loads once, while a live source may be loaded again, feeding the
// filter anew each time. A failed load returns its status before the filter is prepared or fed.
int SequenceStabilizer::LoadData() {
  if (loadedFromBuffer_ || loadedFromFile_) {
    LLOG(ERROR) << "already load data from serialized buffer or file";
    return kAlreadyLoaded;
  }
  const bool realtime = gyroData_ && gyroData_->GetGyroSourceType() == 1;
  if (!realtime && isStabilizerLoadedData_) {
    LLOG(ERROR) << "load data, but it has loaded once";
    return kAlreadyLoaded;
  }
  std::shared_ptr<std::vector<double>> realtimeTimes;
  const int status =
      (!stabilizerBuffer_ && stabilizerFile_.empty()) ? LoadFromGyroData(realtimeTimes) : LoadFromCache();
  if (status != kLoaded) return status;
  // Done on the first load only, once the core holds its data and before the first feed.
  if (!filterReady_) {
    gyroFilter_->ReloadFilter();
    InitPoseDetector();
    if (useMainOrientationWhileStabOff_) CalcMainRotationByPoseDetector();
    filterReady_ = true;
  }
  const int fed = FeedFilter(realtimeTimes);
  // The answers change with the load: callers that kept earlier ones ask again.
  Bump();
  return fed;
}

int SequenceStabilizer::PrepareData() { return LoadData(); }

}  // namespace olmrender
