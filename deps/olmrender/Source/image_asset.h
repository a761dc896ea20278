// The asset of a photo: its Exif and XMP metadata, the maker-note record
// some cameras store in it, and the camera trailer appended to the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/asset.h"
#include "Source/extra_info_asset.h"
#include "Source/photo_metadata.h"
#include "Source/url.h"
#include "extra_info/serializer/metadata_container.h"

namespace olmrender {

// A text maker note: a lens offset, one space, then six numbers joined by
// "_" (accelerometer and gyroscope at capture). Fills "offset", and "gyro"
// as a 56-byte record when all six numbers read; false for another text.
bool ParseTextMakerNote(const std::string& text, std::unique_ptr<extra_info::MetadataContainer>& out);

class ImageAsset : public Asset {
 public:
  ImageAsset(const std::string& url, int64_t networkId);
  ImageAsset(const std::string& url, const std::string& cacheDir, int64_t networkId);
  explicit ImageAsset(const std::vector<uint8_t>& data);
  ~ImageAsset() override;
  ImageAsset(const ImageAsset&) = delete;
  ImageAsset& operator=(const ImageAsset&) = delete;

  bool LoadData();
  const std::vector<uint8_t>& GetData() const { return fileData_; }
  bool ParseExif();
  void ParseExifOffset();
  void CopyMetaDataFrom(const std::shared_ptr<ImageAsset>& other);
  // "" for a key the photo does not hold; nothing is added.
  std::string GetExifValue(const std::string& key) const;
  std::string GetXmpValue(const std::string& key) const;
  int64_t GetXmpLong(const std::string& key) const;
  std::unique_ptr<ExtraInfoAsset> CreateExtraInfoAsset();

  std::string GetUrl() const override { return url_.text(); }
  bool Parse(int options) override;
  bool GetDescMetadata(AssetInfo& info) override;
  void Reset() override;
  bool Save() override;
  void CreateExtraInfo(int version) override;
  ExtraInfoAsset* GetExtraInfoAsset() override { return extraInfo_.get(); }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return extraInfo_.get(); }
  std::string GetOffset() override;
  std::string GetOffsetV2() override { return extraInfo_ ? extraInfo_->GetOffsetV2() : ""; }
  std::string GetOffsetV3() override { return extraInfo_ ? extraInfo_->GetOffsetV3() : ""; }
  bool IsCameraOriginal() override;
  bool IsEquirectangular() override;
  bool IsMorph180Mode() override;
  bool IsBulletTime() override { return false; }
  bool IsStaticTimelapse() override { return false; }
  bool IsTimelapse() override { return false; }
  bool IsLoopVideo() override { return false; }
  bool IsVideoHdr() override { return false; }
  bool IsPlane() override;
  bool IsSelfie() override;
  bool IsGlidelockOnline() override;
  bool IsDewarp() override;
  bool IsRawGyro() override;
  int BatteryType() override;
  int CameraPosture() override;
  CameraName GetCameraName() override;
  int GetLensType() override;
  int GetLensVersion() override;
  int GetLensCount() override;
  bool IsVideo() override { return false; }
  int GetWidth() override;
  int GetHeight() override;
  int GetAccRange() override { return extraInfo_ ? extraInfo_->GetAccRange() : 8; }
  int GetGyroRange() override { return extraInfo_ ? extraInfo_->GetGyroRange() : 2000; }
  int GetGyroDataSize() override { return extraInfo_ ? extraInfo_->GetGyroDataSize() : 0; }
  int GetExposureDataSize() override { return extraInfo_ ? extraInfo_->GetExposureDataSize() : 0; }
  int GetThreeADataSize() override { return extraInfo_ ? extraInfo_->GetThreeADataSize() : 0; }
  int GetThreeASimDataSize() override { return extraInfo_ ? extraInfo_->GetThreeASimDataSize() : 0; }
  bool HasSecondaryGyroData() override { return extraInfo_ && extraInfo_->HasSecondaryGyroData(); }
  bool HasSecondaryExposureData() override {
    return extraInfo_ && extraInfo_->HasSecondaryExposureData();
  }
  std::shared_ptr<GyroRawData> CopyGyroRawData(bool fileBacked) override {
    return extraInfo_ ? extraInfo_->CopyGyroRawData(fileBacked) : nullptr;
  }
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawData(bool fileBacked) override {
    return extraInfo_ ? extraInfo_->CopySecondaryGyroRawData(fileBacked) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopyExposureRawData() override {
    return extraInfo_ ? extraInfo_->CopyExposureRawData() : nullptr;
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData() override {
    return extraInfo_ ? extraInfo_->CopyTimelapseRawData() : nullptr;
  }
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyGyroRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopySecondaryGyroRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyExposureRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopySecondaryExposureRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyTimelapseRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyThreeARawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawData() override {
    return extraInfo_ ? extraInfo_->CopySecondaryExposureRawData() : nullptr;
  }
  std::shared_ptr<TimeMapRawData> CopyTimeMapRawData() override {
    return extraInfo_ ? extraInfo_->CopyTimeMapRawData() : nullptr;
  }
  awl::WritableBufferRef GetThumbnailData() override { return Forward(&Asset::GetThumbnailData); }
  awl::WritableBufferRef GetExtThumbnailData() override {
    return Forward(&Asset::GetExtThumbnailData);
  }
  awl::WritableBufferRef GetGpsData() override { return Forward(&Asset::GetGpsData); }
  awl::WritableBufferRef GetStarNumData() override { return Forward(&Asset::GetStarNumData); }
  awl::WritableBufferRef GetThreeAData() override { return Forward(&Asset::GetThreeAData); }
  awl::WritableBufferRef GetExposureData() override { return Forward(&Asset::GetExposureData); }
  awl::WritableBufferRef GetHighlightData() override { return Forward(&Asset::GetHighlightData); }
  awl::WritableBufferRef GetThreeASimData() override { return Forward(&Asset::GetThreeASimData); }
  awl::WritableBufferRef GetGyroData() override { return Forward(&Asset::GetGyroData); }
  awl::WritableBufferRef GetSecondaryExposureData() override {
    return Forward(&Asset::GetSecondaryExposureData);
  }
  awl::WritableBufferRef GetSecondaryGyroData() override {
    return Forward(&Asset::GetSecondaryGyroData);
  }
  awl::WritableBufferRef GetFramePtsData() override { return Forward(&Asset::GetFramePtsData); }
  awl::WritableBufferRef GetTimeMapData() override { return Forward(&Asset::GetTimeMapData); }
  awl::WritableBufferRef GetSpeedData() override { return Forward(&Asset::GetSpeedData); }
  awl::WritableBufferRef GetTBoxData() override { return Forward(&Asset::GetTBoxData); }
  bool HasMetadata(const std::string& key, int options) override;
  void RemoveExtraMetadata(const std::string& key, int options) override;
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  double GetFirstFrameTimeOffsetMs() override;
  int WriteExtraFrame(uint8_t frameType, const uint8_t* data, int size) override {
    return extraInfo_ ? extraInfo_->WriteExtraFrame(frameType, data, size) : -1;
  }
  std::string GetCacheDir() const override { return cacheDir_; }
  int GetPtsType() override { return extraInfo_ ? extraInfo_->GetPtsType() : 0; }
  bool IsVideoSelfie() override { return extraInfo_ && extraInfo_->IsVideoSelfie(); }
  int GetOffsetState() override { return extraInfo_ ? extraInfo_->GetOffsetState() : 0; }

 private:
  awl::WritableBufferRef Forward(awl::WritableBufferRef (Asset::*get)()) {
    return extraInfo_ ? (extraInfo_.get()->*get)() : awl::WritableBufferRef();
  }
  bool ModelTextOffset();
  bool TaggedMakerNote();
  bool TextMakerNote();
  bool HasKey(const std::string& key) { return HasMetadata(key, MetadataOption::ExtraInfo); }
  int32_t IntOf(const std::string& key);
  bool WriteFile(const std::vector<uint8_t>& bytes);

  Url url_;
  std::vector<uint8_t> fileData_;
  bool metadataCopied_ = false;
  bool metadataRemoved_ = false;
  int parseFlags_ = 0;
  std::unique_ptr<PhotoMetadata> image_;
  std::unique_ptr<ExtraInfoAsset> extraInfo_;
  std::unique_ptr<extra_info::MetadataContainer> makerNote_;
  CameraName cameraName_;
  int64_t networkId_;
  std::string cacheDir_;
};

}  // namespace olmrender
