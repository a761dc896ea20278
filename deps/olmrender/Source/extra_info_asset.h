// The asset over the metadata trailer that cameras append to their files.
// The video and photo assets own one and forward most queries to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/asset.h"
#include "Source/url.h"
#include "editor2/EmPlaylist.h"
#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/metadata_container.h"

namespace olmrender {

// While parseState_ is 0, tool_ must not be used, so the copy workers test Parsed() before they
// touch it. A copy finds its frame through tool_, turns the time range into record indices and
// then reads just those records. Loop videos are the exception for gyro and exposure, whose copies
// go through playlist_.
class ExtraInfoAsset : public Asset {
 public:
  ExtraInfoAsset(const std::string& url, const std::string& cacheDir, int64_t networkId);
  ExtraInfoAsset(const std::string& url, int64_t networkId);
  // A complete trailer block, or (isTrailerBlock false) the payload of a
  // metadata frame alone, wrapped into a version-3 block.
  ExtraInfoAsset(const std::vector<uint8_t>& bytes, bool isTrailerBlock);
  ~ExtraInfoAsset() override;
  ExtraInfoAsset(const ExtraInfoAsset&) = delete;
  ExtraInfoAsset& operator=(const ExtraInfoAsset&) = delete;

  bool ParseExtraMetadata();
  bool ParseExtraGyro();
  bool IsPhotoGroupMediaType() const;
  int GetSubMediaType() const;
  std::string GetFileGroupIdentify() const;
  int GetFileGroupIndex() const;
  int GetFileGroupTotal() const;
  double GetTotalTime() const;
  int GetTotalFrames() const;
  bool GetMetadataBool(const std::string& key, bool fallback) const;
  int32_t GetMetadataInt(const std::string& key, int32_t fallback) const;
  uint32_t GetMetadataUInt(const std::string& key, uint32_t fallback) const;
  std::string GetMetadataString(const std::string& key, const std::string& fallback) const;
  std::vector<uint8_t> GetMetadataBuffer() const;
  int64_t GetExtraInfoOffset() const;
  uint32_t GetExtraInfoSize() const;
  awl::WritableBufferRef GetExtraInfoData();
  int GetFrameSize(uint8_t frameType) const;
  int64_t GetFrameFileOffset(uint8_t frameType) const;
  extra_info::IOTool* GetIOTool();
  awl::WritableBufferRef GetFrameData(uint8_t frameType);

  std::string GetUrl() const override { return url_.text(); }
  bool Parse(int options) override;
  bool GetDescMetadata(AssetInfo& info) override;
  void Reset() override;
  bool Save() override;
  void CreateExtraInfo(int version) override;
  ExtraInfoAsset* GetExtraInfoAsset() override { return this; }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return this; }
  std::string GetOffset() override;
  std::string GetOffsetV2() override;
  std::string GetOffsetV3() override;
  bool IsCameraOriginal() override { return true; }
  bool IsEquirectangular() override { return false; }
  bool IsMorph180Mode() override;
  bool IsBulletTime() override;
  // Tests Parsed() first, so an asset that is not parsed answers false without looking up the sub
  // media type; the same holds for the timelapse, HDR and video selfie checks.
  bool IsStaticTimelapse() override { return Parsed() && GetSubMediaType() == 8; }
  bool IsTimelapse() override { return Parsed() && GetSubMediaType() == 2; }
  // Answers from the flag alone, without Parsed(), so it is false before anything has set
  // loopVideo_.
  bool IsLoopVideo() override { return loopVideo_; }
  bool IsVideoHdr() override { return Parsed() && GetSubMediaType() == 6; }
  bool IsPlane() override;
  bool IsSelfie() override { return GetMetadataBool("is_selfie", false); }
  bool IsGlidelockOnline() override { return GetMetadataBool("is_glidelock_online", false); }
  bool IsDewarp() override { return GetMetadataBool("is_dewarp", false); }
  // This flag decides how the sensor frames are read: raw gyro records are 20 bytes instead of 56,
  // and the times in gyro, exposure and timelapse records are counted in thousandths of a
  // millisecond instead of milliseconds.
  bool IsRawGyro() override { return GetMetadataBool("is_raw_gyro", false); }
  int BatteryType() override { return static_cast<int>(GetMetadataUInt("battery_type", 0)); }
  int CameraPosture() override { return static_cast<int>(GetMetadataUInt("cam_posture", 0)); }
  CameraName GetCameraName() override { return Parsed() ? camera_ : CameraName(); }
  // -1 stands for an unparsed asset as well as for a type that was not set, since the field starts
  // at -1 too.
  int GetLensType() override { return Parsed() ? lensType_ : -1; }
  int GetLensVersion() override { return Parsed() ? lensVersion_ : -1; }
  int GetLensCount() override { return lensCount_; }
  bool IsVideo() override { return false; }
  int GetWidth() override;
  int GetHeight() override;
  int GetAccRange() override;
  int GetGyroRange() override;
  int GetGyroDataSize() override { return GetFrameSize(3); }
  int GetExposureDataSize() override { return GetFrameSize(4); }
  int GetThreeADataSize() override { return GetFrameSize(9); }
  int GetThreeASimDataSize() override { return GetFrameSize(11); }
  // An empty frame counts as absent here, in line with FrameOf, which also rejects a frame of size
  // 0.
  bool HasSecondaryGyroData() override { return GetFrameSize(15) > 0; }
  bool HasSecondaryExposureData() override { return GetFrameSize(12) > 0; }
  // The worker reads a range of duration 0 as the whole frame, so ranged and unranged copies can
  // share it.
  std::shared_ptr<GyroRawData> CopyGyroRawData(bool fileBacked) override {
    return CopyGyroRawData({}, fileBacked, 3);
  }
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawData(bool fileBacked) override {
    return CopyGyroRawData({}, fileBacked, 15);
  }
  std::shared_ptr<ExposureRawData> CopyExposureRawData() override {
    return CopyExposureRawData({}, 4);
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData() override {
    return CopyTimelapseRawData(TimestampRange{});
  }
  // Passes false for fileBacked: the selected records are read into memory, so the result does not
  // go back to the file.
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(TimestampRange range) override {
    return CopyGyroRawData(range, false, 3);
  }
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawDataInTimestampRange(
      TimestampRange range) override {
    return CopyGyroRawData(range, false, 15);
  }
  std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(
      TimestampRange range) override {
    return CopyExposureRawData(range, 4);
  }
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawDataInTimestampRange(
      TimestampRange range) override {
    return CopyExposureRawData(range, 12);
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(
      TimestampRange range) override {
    return CopyTimelapseRawData(range);
  }
  std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(TimestampRange range) override;
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawData() override {
    return CopyExposureRawData({}, 12);
  }
  std::shared_ptr<TimeMapRawData> CopyTimeMapRawData() override;

  // The copy workers: frame 3 or 15 for gyro, 4 or 12 for exposure; any
  // other frame type is a failed check.
  std::shared_ptr<GyroRawData> CopyGyroRawData(TimestampRange range, bool fileBacked,
                                               uint8_t frameType);
  std::shared_ptr<ExposureRawData> CopyExposureRawData(TimestampRange range, uint8_t frameType);
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(TimestampRange range);
  // The length comes before the offset, both in bytes within the frame. For a version 2 trailer
  // they count serialized bytes, so the result can differ in size from length, and the pair has to
  // cover the whole frame.
  awl::WritableBufferRef CopyGyroData(uint8_t frameType, int length, int offset);
  awl::WritableBufferRef GetThumbnailData() override { return WholeFrame(2); }
  awl::WritableBufferRef GetExtThumbnailData() override { return WholeFrame(5); }
  awl::WritableBufferRef GetGpsData() override;
  awl::WritableBufferRef GetStarNumData() override;
  awl::WritableBufferRef GetThreeAData() override;
  awl::WritableBufferRef GetExposureData() override;
  awl::WritableBufferRef GetHighlightData() override { return WholeFrame(10); }
  awl::WritableBufferRef GetThreeASimData() override { return WholeFrame(11); }
  awl::WritableBufferRef GetGyroData() override;
  awl::WritableBufferRef GetSecondaryExposureData() override;
  awl::WritableBufferRef GetSecondaryGyroData() override;
  awl::WritableBufferRef GetFramePtsData() override { return WholeFrame(6); }
  awl::WritableBufferRef GetTimeMapData() override { return WholeFrame(128); }
  awl::WritableBufferRef GetSpeedData() override { return WholeFrame(16); }
  awl::WritableBufferRef GetTBoxData() override { return WholeFrame(17); }
  bool HasMetadata(const std::string& key, int options) override;
  void RemoveExtraMetadata(const std::string& key, int options) override;
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  double GetFirstFrameTimeOffsetMs() override;
  int WriteExtraFrame(uint8_t frameType, const uint8_t* data, int size) override;
  std::string GetCacheDir() const override { return cacheDir_; }
  std::shared_ptr<cvn::EmPlaylist> GetEmPlayList() override { return playlist_; }
  int GetPtsType() override { return GetMetadataInt("pts_type", 0); }
  bool IsVideoSelfie() override { return Parsed() && GetSubMediaType() == 18; }
  int GetOffsetState() override { return GetMetadataInt("offset_states", 0); }

 private:
  bool Parsed() const { return parseState_ != 0; }
  // The file the trailer is read from: the first segment of a loop video.
  std::string SourceUrl() const;
  bool HasKey(const std::string& key) const;
  const extra_info::MetadataValue* Value(const std::string& key) const;
  std::string ValidOffset(const char* key, const char* message);
  awl::WritableBufferRef WholeFrame(uint8_t frameType);
  int GyroConfigHalf(int half, int fallback, const char* reset);
  // The records of a range of video time: [i0, i1) of the frame's items.
  struct RecordRange {
    // Both at 0 means no records. end must not fall below first, because the callers compute end -
    // first on unsigned values: {2, 5} is three records, which at 16 bytes each start at byte 32
    // and take 48.
    uint64_t first = 0;
    uint64_t end = 0;
  };
  bool FrameOf(uint8_t frameType, extra_info::FrameInfo& frame);
  // scale is the number of record time units in a millisecond, and firstMs the video's offset on
  // the record clock in milliseconds; time extracts the timestamp from one record. The records
  // must be in time order for the result to match the range.
  RecordRange FindRecords(const extra_info::FrameInfo& frame, uint64_t itemSize, TimestampRange range,
                          double scale, double firstMs,
                          const std::function<int64_t(const uint8_t*)>& time);
  // The same for records of type T, read from the file through a typed buffer.
  template <typename T>
  RecordRange FindTypedRecords(const extra_info::FrameInfo& frame, TimestampRange range, double scale,
                               double firstMs);
  // ok is the only way to tell a read of zero bytes, which succeeds, from a failure: both return
  // an empty vector.
  std::vector<uint8_t> ReadFrameBytes(const extra_info::FrameInfo& frame, uint64_t offset,
                                      uint64_t length, bool& ok);
  double FrameRateOrDefault();

  Url url_;
  int64_t networkId_;
  // When not empty, the trailer itself is in memory: record searches then run on its bytes and,
  // outside loop videos, a request for a file-backed gyro copy gets a memory buffer.
  std::vector<uint8_t> bytes_;
  int urlType_ = 0;
  // 0 means not parsed and Parsed() takes any other value as parsed, so it may be non-zero only
  // while tool_ is set: FrameOf dereferences tool_ right after the test.
  int parseState_ = 0;
  // Members are destroyed in reverse order of declaration, so source_ is still alive while tool_
  // is torn down.
  std::unique_ptr<extra_info::IOSource> source_;
  std::unique_ptr<extra_info::IOTool> tool_;
  std::unique_ptr<extra_info::MetadataContainer> extraMetadatas_;
  CameraName camera_;
  int lensType_ = -1;
  int lensVersion_ = -1;
  int lensCount_ = 0;
  bool metadataChanged_ = false;
  // Set for an asset whose media is a playlist of segments. Gyro and exposure copies then join the
  // segments through playlist_, and the timelapse copy returns null.
  bool loopVideo_ = false;
  std::shared_ptr<cvn::EmPlaylist> playlist_;
  bool skipGyroParse_ = false;
  // Handed on to the file readers that the copies create.
  std::string cacheDir_;
};

// 0 an ordinary media url, 1 a loop-video playlist file (".json"), 2 an
// inline playlist text ("EmuJson:").
using cvn::GetEmuJsonUrlType;

// A trailer block can be made of version 2 or 3 only, and the trailer
// library ends the program on any other: each asset's CreateExtraInfo asks
// this first and, on false (logged under its name), changes nothing.
bool AcceptsTrailerVersion(int version, const char* entry);

}  // namespace olmrender
