// The asset of a photo: its Exif and XMP metadata, the maker-note record
// some cameras store in it, and the camera trailer appended to the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/asset.h"
#include "Source/extra_info_asset.h"
#include "Source/trailer_forwarding_asset.h"
#include "Source/photo_metadata.h"
#include "Source/url.h"
#include "extra_info/serializer/metadata_container.h"

namespace olmrender {

// A text maker note: a lens offset, one space, then six numbers joined by
// "_" (accelerometer and gyroscope at capture). Fills "offset", and "gyro"
// as a 56-byte record when all six numbers read; false for another text.
bool ParseTextMakerNote(const std::string& text, std::unique_ptr<extra_info::MetadataContainer>& out);

class ImageAsset : public TrailerForwardingAsset {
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
  std::string GetOffset() override;
  bool IsCameraOriginal() override;
  bool IsEquirectangular() override;
  bool IsMorph180Mode() override;
  bool IsBulletTime() override { return false; }
  bool IsStaticTimelapse() override { return false; }
  bool IsTimelapse() override { return false; }
  bool IsLoopVideo() override { return false; }
  bool IsVideoHdr() override { return false; }
  bool IsPlane() override;
  CameraName GetCameraName() override;
  int GetLensType() override;
  int GetLensVersion() override;
  int GetLensCount() override;
  bool IsVideo() override { return false; }
  int GetWidth() override;
  int GetHeight() override;
  bool HasMetadata(const std::string& key, int options) override;
  void RemoveExtraMetadata(const std::string& key, int options) override;
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  std::string GetCacheDir() const override { return cacheDir_; }

 private:
  void LogNoTrailer(const char* op, const char* what) override;
  bool ModelTextOffset();
  bool TaggedMakerNote();
  bool TextMakerNote();
  bool WriteFile(const std::vector<uint8_t>& bytes);

  Url url_;
  std::vector<uint8_t> fileData_;
  // Set together when another photo's Exif and XMP were copied in.
  bool exifCopied_ = false;
  bool xmpCopied_ = false;
  bool metadataRemoved_ = false;
  int parseFlags_ = 0;
  std::unique_ptr<PhotoMetadata> image_;
  std::unique_ptr<extra_info::MetadataContainer> makerNote_;
  CameraName cameraName_;
  int64_t networkId_;
  std::string cacheDir_;
};

}  // namespace olmrender
