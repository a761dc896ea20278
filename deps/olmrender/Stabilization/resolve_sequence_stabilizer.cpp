/*
 * Builds a SequenceStabilizer for one asset and configures it, but does not load it. The
 * stabilisation type and algorithm are settled first, because the check of cached state depends on
 * the algorithm. The outcome of that check decides whether gyro records are copied from the asset
 * or an empty FixGyroData carries just the time offsets. Exposure, time-lapse and time map data
 * follow, then the settings taken from metadata. Cached state is attached near the end, and its
 * presence makes LoadData take the cache route.
 */
#include <cstring>

#include "Source/asset.h"
#include "Source/camera_name.h"
#include "Stabilization/lens_orientation.h"
#include "Stabilization/resolve_gyro_options.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Util/asset_util.h"
#include "Util/offset_util.h"
#include "extra_info/serializer/metadata_keys.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

using cvn::Stabilizer::GyroAlgorithm;

bool IsWearable(const CameraName& c) {
  return c == kCameraNameDart || c == kCameraNameDart2 || c == kCameraNameDart3;
}

// The last matching rule wins: a bullet-time video in morph 180 mode ends as kZDirectional. With
// autoResolveStabType off the caller's type is returned untouched.
StabType ResolveStabType(Asset* asset, const ResolveGyroOptions& o) {
  StabType type = o.stabType;
  if (!o.autoResolveStabType) return type;
  const CameraName camera = asset->GetCameraName();
  const bool video = asset->IsVideo();
  if (IsWearable(camera)) {
    if (type != StabType::kStabOff) type = StabType::CVN_ABSOLUTE_HORIZON_LINE_REFINE;
  } else if (camera == kCameraNameSoloR) {
    if (type != StabType::kStabOff && video && UtilFunc::IsSoloRSpecialLensType(asset->GetLensType())) {
      type = StabType::kFreeFootage;
    }
  } else if ((camera == kCameraNameSoloX2 || camera == kCameraNameApex3) &&
             OffsetUtil::GetLensCount(asset->GetOffset()) == 1) {
    type = StabType::CVN_ABSOLUTE_HORIZON_LINE_REFINE;
  }
  if (video) {
    if (asset->IsBulletTime()) type = StabType::kBulletTime;
    if (asset->IsMorph180Mode()) type = StabType::kZDirectional;
  }
  return type;
}

// The result is also passed to the cache check, so a new rule here can make state stored earlier
// fail that check and send the load back to the source.
GyroAlgorithm ResolveAlgorithm(Asset* asset, const ResolveGyroOptions& o) {
  if (!o.autoResolveGyroAlgorithm) return o.gyroAlgorithm;
  const CameraName camera = asset->GetCameraName();
  if ((camera == kCameraNameSolo2 && !asset->IsBulletTime()) ||
      (IsWearable(camera) && asset->IsTimelapse() && asset->IsVideo()) || asset->IsStaticTimelapse()) {
    return GyroAlgorithm::CVN_AKF_FILTER;
  }
  return GyroAlgorithm::CVN_BRUTE_INTEGRATE;
}

// Accepts the value as 8 or 4 bytes and tells the two apart by length alone. On false, out keeps
// what the caller put in, so it has to be initialised first.
bool ReadDouble(Asset* asset, const char* key, double& out) {
  if (!asset->HasMetadata(key, MetadataOption::ExtraInfo)) return false;
  const auto& value = asset->GetExtraMetadata(key);
  if (value.Length() == sizeof(double)) {
    std::memcpy(&out, value.Data(), sizeof out);
    return true;
  }
  if (value.Length() == sizeof(float)) {
    float f;
    std::memcpy(&f, value.Data(), sizeof f);
    out = f;
    return true;
  }
  return false;
}

// Takes 1, 4 or 8 bytes, the longer two in the machine's byte order; another length is refused and
// leaves out unchanged.
bool ReadInt(Asset* asset, const char* key, int64_t& out) {
  if (!asset->HasMetadata(key, MetadataOption::ExtraInfo)) return false;
  const auto& value = asset->GetExtraMetadata(key);
  const uint64_t n = value.Length();
  if (n != 1 && n != 4 && n != 8) return false;
  if (n == 1) out = value.Data()[0];
  if (n == 4) {
    int32_t v;
    std::memcpy(&v, value.Data(), 4);
    out = v;
  }
  if (n == 8) std::memcpy(&out, value.Data(), 8);
  return true;
}

}  // namespace

std::shared_ptr<SequenceStabilizer> Stabilizer::ResolveSequenceStabilizer(Asset* asset,
                                                                         const ResolveGyroOptions& options) {
  CHECK(asset != nullptr);
  ResolveGyroOptions o = options;
  if (asset->IsStaticTimelapse()) {
    // A static time-lapse is read whole. Clearing the range here, before ranged is computed, makes
    // the copy calls below take their unranged form.
    o.readInStreamMode = false;
    o.clipStartSec = 0;
    o.clipDurationSec = 0;
  }
  const StabType stabType = ResolveStabType(asset, o);
  const GyroAlgorithm algorithm = ResolveAlgorithm(asset, o);
  if (o.singleGyroStabilizer) {
    LLOG(WARNING) << "options.singleGyroStabilizer is not supported. please use SingleGyroStabilizer instead.";
  }
  AssetInfo info;
  const bool hasInfo = asset->GetDescMetadata(info);
  // -1 stands for an unknown gyro type, the same value the SequenceStabilizer constructor uses
  // without gyro data.
  const int gyroType =
      hasInfo ? OffsetUtil::ResolveLensConfigType(info.offset.value_or(""), info.isSelfie.value_or(false)) : -1;

  // Cached core state, used only when every part of it validates.
  bool cacheUsable = false;
  const int algo = static_cast<int>(algorithm);
  if (o.stabilizerBuffer || !o.stabilizerFile.empty()) {
    // The buffer is tried first, and a file given beside it is not looked at.
    cacheUsable = o.stabilizerBuffer ? CanLoadStabFromCachedBuffer(gyroType, algo, o.stabilizerBuffer)
                                     : CanLoadStabFromCachedFile(gyroType, algo, o.stabilizerFile);
    if (!cacheUsable) {
      LLOG(WARNING) << "primary stab serialized buffer invaild, try load failed, load from source file";
    }
    const bool secondGiven = o.secStabilizerBuffer || !o.secStabilizerFile.empty();
    if (asset->HasSecondaryGyroData() && !secondGiven) {
      LLOG(WARNING) << "double imu load from cache but not provide secondary imu cache, try load failed, load "
                       "from source file";
      cacheUsable = false;
    }
    if (cacheUsable && o.useSecondaryImu && secondGiven) {
      const bool ok = o.secStabilizerBuffer ? CanLoadStabFromCachedBuffer(gyroType, algo, o.secStabilizerBuffer)
                                            : CanLoadStabFromCachedFile(gyroType, algo, o.secStabilizerFile);
      if (!ok) {
        LLOG(WARNING) << "primary stab serialized buffer vaild, but secondary invaild, try load failed, load from "
                         "source file";
        // One bad part drops both, so the two sensors are not loaded from different sources.
        cacheUsable = false;
      }
    }
  }
  // Starts true so that a request without a bullet-time buffer does not block the cache; a buffer
  // that fails its check sends the whole load back to the source records.
  bool bulletUsable = true;
  if (o.bulletTimeBuffer) {
    bulletUsable = CanLoadBulletTimeFromCachedBuffer(gyroType, o.bulletTimeBuffer);
    if (bulletUsable) {
      LLOG(INFO) << "load bullet time buffer suceessed.";
    } else {
      LLOG(WARNING) << "bullet time buffer invaild, try load failed, load from file";
    }
  }

  const bool secondary = o.useSecondaryImu && asset->HasSecondaryGyroData();
  const TimestampRange range{o.clipStartSec, o.clipDurationSec};
  const bool ranged = o.clipDurationSec != 0;
  std::shared_ptr<GyroRawData> gyro, secGyro;
  if (!cacheUsable || !bulletUsable) {
    // readInStreamMode has no effect on a ranged copy.
    gyro = ranged ? asset->CopyGyroRawDataInTimestampRange(range) : asset->CopyGyroRawData(o.readInStreamMode);
    if (secondary) {
      secGyro = ranged ? asset->CopySecondaryGyroRawDataInTimestampRange(range)
                       : asset->CopySecondaryGyroRawData(o.readInStreamMode);
    }
  } else {
    // The cached state supplies the orientations; the empty gyro data carries
    // the time offsets: one per file of a playlist recording, else the
    // asset's first-frame offset.
    const std::vector<double> offsets =
        asset->IsLoopVideo() ? AssetUtil::ReadFirstFrameTimestampOffset(asset->GetEmPlayList(), asset->GetCacheDir())
                             : std::vector<double>{asset->GetFirstFrameTimeOffsetMs()};
    // Without buffers Size() is 0, which is why the checks below let a short source pass when
    // cached is true.
    gyro = std::make_shared<FixGyroData>(gyroType, offsets, std::vector<std::shared_ptr<RawDataBufferBase>>{});
    if (secondary) {
      secGyro = std::make_shared<FixGyroData>(gyroType, offsets, std::vector<std::shared_ptr<RawDataBufferBase>>{});
    }
  }
  const bool cached = cacheUsable && bulletUsable;
  if (!o.allowMissingGyro) {
    // Null or fewer than two records ends the call with null. With allowMissingGyro the check is
    // skipped, and the constructor accepts a null gyro.
    if (!gyro || (gyro->Size() < 2 && !cached)) {
      LLOG(ERROR) << "create GyroRawData failed.";
      return nullptr;
    }
    if (secondary && (!secGyro || (secGyro->Size() < 2 && !cached))) {
      LLOG(ERROR) << "create secondary GyroRawData failed.";
      return nullptr;
    }
  }
  if (o.singleGyroStabilizer) {
    LLOG(WARNING) << "options.singleGyroStabilizer was not supported. please use SingleGyroStabilizer instead.";
  }
  auto exposure = ranged ? asset->CopyExposureRawDataInTimestampRange(range) : asset->CopyExposureRawData();
  auto secExposure = ranged ? asset->CopySecondaryExposureRawDataInTimestampRange(range)
                            : asset->CopySecondaryExposureRawData();
  auto timelapse = ranged ? asset->CopyTimelapseRawDataInTimestampRange(range) : asset->CopyTimelapseRawData();
  if (gyro && timelapse && asset->IsVideo() && !asset->IsStaticTimelapse()) {
    const auto offsets = gyro->GetGyroTimeOffsetsMs();
    if (!offsets.empty() && offsets.front() != timelapse->GetFirstTimestampMs()) {
      LLOG(INFO) << "adjust buggy trimed timelapse video gyro time offset";
      // Reads the gap between the gyro offset and the first time-lapse stamp as a video time: with
      // 5000 and 2000 the new offset is the system time of pts 3000. It has to happen before the
      // stabiliser is constructed, because the constructor copies the offsets into its time
      // converter. Segment 0 alone is moved.
      gyro->SetGyroTimeOffsetMs(
          0, timelapse->SystemTimestampFromVideoPts(offsets.front() - timelapse->GetFirstTimestampMs()));
    }
  }
  const awl::WritableBufferRef timeMap = asset->GetTimeMapData();

  auto stabilizer = std::make_shared<SequenceStabilizer>(gyro, secGyro, exposure, secExposure, timelapse, stabType,
                                                         algorithm, o.darklightOptimize, o.exposureTimeOffsetMs);
  // Any value but -1 freezes, 0 included.
  if (o.freezedTimestamp != -1) stabilizer->SetPtsFreeze(o.freezedTimestamp);
  stabilizer->SetTimeMapBuffer(timeMap);
  if (hasInfo) {
    const std::string offset = OffsetUtil::ResolveRenderOffsetByPriority(info, {3, 2, 1}, o.offsetShellFlags);
    if (OffsetUtil::HasLensConfig(offset)) stabilizer->SetSourceOffset(offset);
    if (info.isVideo.value_or(false)) stabilizer->SetVideoDurationSec(info.durationS.value_or(0.0));
  }
  // Without time-lapse data, 1 makes GyroTimeConverter take the frame's time from the exposure
  // data, while 0 adds the segment offset to the video time.
  stabilizer->SetTimestampCalculateMethod(asset->GetPtsType() > 1 ? 1 : 0);
  stabilizer->SetRawGyro(asset->IsRawGyro());
  stabilizer->SetPlaylistAsset(asset->IsLoopVideo());
  stabilizer->SetUseSecondaryImu(secondary);
  stabilizer->SetSensorRanges(asset->GetAccRange(), asset->GetGyroRange());
  if (asset->IsVideo() && IsWearable(asset->GetCameraName())) stabilizer->SetUseMainOrientationWhileStabOff(true);
  stabilizer->SetSubMediaType(asset->IsBulletTime() ? 1 : (hasInfo ? info.subMediaType.value_or(0) : 0));
  if (asset->IsStaticTimelapse() && asset->IsVideo()) stabilizer->SetMultiBatch(true);
  if (o.readInStreamMode) {
    if (o.bulletTimeBuffer || asset->IsBulletTime()) {
      // The stream request is refused with a log only: the batch settings stay as they were and
      // the stabiliser is still returned.
      LLOG(ERROR) << "BulletTime not support readInStreamMode.";
    } else {
      stabilizer->SetBatchConsumeCount(o.batchConsumeCount);
      stabilizer->SetBidirectionOptimize(false);
    }
  }
  if (o.singleGyroStabilizer) {
    stabilizer->SetBatchConsumeCount(1);
    stabilizer->SetBidirectionOptimize(false);
  }
  double delay = 0, sweep = 0;
  if (ReadDouble(asset, extra_info::kKeyGyroDelayTime, delay)) {
    ReadDouble(asset, extra_info::kKeySweepTime, sweep);
    if (sweep != 0) {
      int64_t filterType = 0;
      const CameraName camera = asset->GetCameraName();
      // The metadata decides when it is present: filter type 1 lowers the delay by 1 ms, and
      // another value leaves it without asking the camera. So delay 3 with sweep 20 and type 1
      // gives 2. Camera and lens type count only when the key cannot be read.
      if (ReadInt(asset, extra_info::kKeyGyroFilterType, filterType)) {
        if (filterType == 1) delay -= 1;
      } else if (camera == kCameraNameSoloR ||
                 FindCameraName(UtilFunc::ResolveCameraNameByCameraLensType(asset->GetLensType())) ==
                     kCameraNameSoloR) {
        delay -= 1;
      }
    }
    // Without the delay key neither value is set, and the converter keeps its delay of 0.
    stabilizer->GetTimeConverter()->delayTimeMs_ = static_cast<float>(delay);
    stabilizer->SetSweepTime(sweep);
  }
  if (cached) {
    // Setting a buffer or path is what turns LoadData to LoadFromCache. When the cache was refused
    // nothing is set here, and the records copied above are loaded.
    if (o.stabilizerBuffer) {
      stabilizer->SetSerializedStabilizerBuffer(o.stabilizerBuffer);
      if (o.secStabilizerBuffer) stabilizer->SetSerializedStabilizerSecBuffer(o.secStabilizerBuffer);
    } else {
      stabilizer->SetSerializedStabilizerFile(o.stabilizerFile, false);
      if (!o.secStabilizerFile.empty()) stabilizer->SetSerializedStabilizerSecFile(o.secStabilizerFile);
    }
    if (o.bulletTimeBuffer) stabilizer->SetSerializedBulletTimeBuffer(o.bulletTimeBuffer);
  }
  const std::string assetOffset = asset->GetOffset();
  if (!assetOffset.empty()) {
    // An offset the model builder rejects leaves the fisheye rotation unset.
    if (const auto r = LensOrientation(assetOffset)) stabilizer->SetFisheyeRotation(r->toRotationMatrix());
  }
  return stabilizer;
}

}  // namespace olmrender
