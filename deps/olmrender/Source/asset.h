// The one interface through which the render library asks about a footage:
// a camera video, a photo or a bare metadata trailer. Queries never fail:
// an unparsed asset or a missing value answers the documented default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/asset_info.h"
#include "awl/buffer_ref.h"
#include "Source/camera_name.h"
#include "extra_info/serializer/metadata_value.h"

namespace cvn {
class EmPlaylist;
}  // namespace cvn

namespace olmrender {

// The network id of an asset, byte source or option that has none.
constexpr int64_t kNoNetworkId = -2147483648LL;

namespace MetadataOption {
constexpr int ExtraInfo = 0x1;
// The parse-state bits a successful trailer parse sets.
constexpr int ExtraInfoParsed = 0x1d;
constexpr int Exif = 0x100;
constexpr int Xmp = 0x200;
constexpr int DescMetadata = 0x10000;
}  // namespace MetadataOption

// Seconds of video time; a duration of 0 means all records.
struct TimestampRange {
  double start = 0.0;
  double duration = 0.0;
};

class ExtraInfoAsset;
class GyroRawData;
class ExposureRawData;
class TimelapseRawData;
class TimeMapRawData;
class ThreeARawData;

class Asset {
 public:
  virtual ~Asset() = default;
  virtual std::string GetUrl() const = 0;
  virtual bool Parse(int options) = 0;
  virtual bool GetDescMetadata(AssetInfo& info) = 0;
  virtual void Reset() = 0;
  // True when the metadata is written (or nothing is to be written).
  virtual bool Save() = 0;
  virtual void CreateExtraInfo(int version) = 0;
  virtual ExtraInfoAsset* GetExtraInfoAsset() = 0;
  virtual const ExtraInfoAsset* GetExtraInfoAsset() const = 0;
  virtual std::string GetOffset() = 0;
  virtual std::string GetOffsetV2() = 0;
  virtual std::string GetOffsetV3() = 0;
  virtual bool IsCameraOriginal() = 0;
  virtual bool IsEquirectangular() = 0;
  virtual bool IsMorph180Mode() = 0;
  virtual bool IsBulletTime() = 0;
  virtual bool IsStaticTimelapse() = 0;
  virtual bool IsTimelapse() = 0;
  virtual bool IsLoopVideo() = 0;
  virtual bool IsVideoHdr() = 0;
  virtual bool IsPlane() = 0;
  virtual bool IsSelfie() = 0;
  virtual bool IsGlidelockOnline() = 0;
  virtual bool IsDewarp() = 0;
  virtual bool IsRawGyro() = 0;
  virtual int BatteryType() = 0;
  virtual int CameraPosture() = 0;
  virtual CameraName GetCameraName() = 0;
  virtual int GetLensType() = 0;
  virtual int GetLensVersion() = 0;
  virtual int GetLensCount() = 0;
  virtual bool IsVideo() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual int GetAccRange() = 0;
  virtual int GetGyroRange() = 0;
  virtual int GetGyroDataSize() = 0;
  virtual int GetExposureDataSize() = 0;
  virtual int GetThreeADataSize() = 0;
  virtual int GetThreeASimDataSize() = 0;
  virtual bool HasSecondaryGyroData() = 0;
  virtual bool HasSecondaryExposureData() = 0;
  // Copies of sensor records; null when there are none to give.
  virtual std::shared_ptr<GyroRawData> CopyGyroRawData(bool fileBacked) = 0;
  virtual std::shared_ptr<GyroRawData> CopySecondaryGyroRawData(bool fileBacked) = 0;
  virtual std::shared_ptr<ExposureRawData> CopyExposureRawData() = 0;
  virtual std::shared_ptr<TimelapseRawData> CopyTimelapseRawData() = 0;
  virtual std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(TimestampRange range) = 0;
  virtual std::shared_ptr<GyroRawData> CopySecondaryGyroRawDataInTimestampRange(
      TimestampRange range) = 0;
  virtual std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(
      TimestampRange range) = 0;
  virtual std::shared_ptr<ExposureRawData> CopySecondaryExposureRawDataInTimestampRange(
      TimestampRange range) = 0;
  virtual std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(
      TimestampRange range) = 0;
  virtual std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(TimestampRange range) = 0;
  virtual std::shared_ptr<ExposureRawData> CopySecondaryExposureRawData() = 0;
  virtual std::shared_ptr<TimeMapRawData> CopyTimeMapRawData() = 0;
  virtual awl::WritableBufferRef GetThumbnailData() = 0;
  virtual awl::WritableBufferRef GetExtThumbnailData() = 0;
  virtual awl::WritableBufferRef GetGpsData() = 0;
  virtual awl::WritableBufferRef GetStarNumData() = 0;
  virtual awl::WritableBufferRef GetThreeAData() = 0;
  virtual awl::WritableBufferRef GetExposureData() = 0;
  virtual awl::WritableBufferRef GetHighlightData() = 0;
  virtual awl::WritableBufferRef GetThreeASimData() = 0;
  virtual awl::WritableBufferRef GetGyroData() = 0;
  virtual awl::WritableBufferRef GetSecondaryExposureData() = 0;
  virtual awl::WritableBufferRef GetSecondaryGyroData() = 0;
  virtual awl::WritableBufferRef GetFramePtsData() = 0;
  virtual awl::WritableBufferRef GetTimeMapData() = 0;
  virtual awl::WritableBufferRef GetSpeedData() = 0;
  virtual awl::WritableBufferRef GetTBoxData() = 0;
  virtual bool HasMetadata(const std::string& key, int options) = 0;
  virtual void RemoveExtraMetadata(const std::string& key, int options) = 0;
  // A shared empty value for a key that is absent or an unparsed asset; the
  // reference stays valid until the key is changed or the asset reset.
  virtual const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) = 0;
  virtual void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) = 0;
  // The loop video's playlist; null for an ordinary file.
  virtual std::shared_ptr<cvn::EmPlaylist> GetEmPlayList() = 0;
  virtual double GetFirstFrameTimeOffsetMs() = 0;
  virtual int WriteExtraFrame(uint8_t frameType, const uint8_t* data, int size) = 0;
  virtual std::string GetCacheDir() const = 0;
  virtual int GetPtsType() = 0;
  virtual bool IsVideoSelfie() = 0;
  virtual int GetOffsetState() = 0;
  // The frame dimension the camera recorded; the asset's own size where no
  // record says otherwise, 0 when neither is known. After the operations
  // above, which keep their places in the table.
  virtual int GetDimensionWidth() { return GetWidth(); }
  virtual int GetDimensionHeight() { return GetHeight(); }
};

}  // namespace olmrender
