// The render source of one photo: decoded and uploaded once per Prepare,
// then the same texture group on every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Source/image_asset.h"
#include "Source/source.h"

namespace olmrender {

class Stabilizer;

// The display rotation in degrees of the photo's Exif orientation (0, 90,
// 180 or 270); 0 when it has none or an unreadable one (logged).
double ExifRotation(ImageAsset& asset);

class ImageAssetSource : public Source {
 public:
  using UpdateCallback = std::function<void(std::shared_ptr<MediaTextureGroup>&)>;

  ImageAssetSource(const std::string& url, int64_t networkId);
  ImageAssetSource(const std::string& url, const std::string& cacheDir, int64_t networkId);
  explicit ImageAssetSource(const std::shared_ptr<ImageAsset>& asset);

  // Loads the photo's bytes and parses its metadata; a photo that cannot be
  // read leaves the source unprepared (it never produces a group).
  void Prepare() override;
  void Reset() override;
  // Prepared and no group made yet; `status` is not written.
  bool PrepareAndCheckUpdate(int* status) override;
  // Decodes the photo and uploads it top row first, the texture marked for a
  // vertical flip; a photo that does not decode or is larger than the GPU's
  // largest texture gives a 32 x 32 black placeholder.
  void Update() override;
  std::shared_ptr<MediaTextureGroup> GetTextureGroup() override { return textureGroup_; }

  const std::shared_ptr<ImageAsset>& GetAsset() const { return asset_; }
  // The photo's gyro stream stabiliser, else its single-sample one; empty
  // when neither loads.
  std::shared_ptr<Stabilizer> ResolveStabilizer();
  // Called with the new group at the end of every Update that made one.
  void SetUpdateCallback(UpdateCallback callback) { updateCallback = std::move(callback); }

 private:
  std::shared_ptr<ImageAsset> asset_;
  bool prepared_ = false;
  std::shared_ptr<MediaTextureGroup> textureGroup_;
  UpdateCallback updateCallback;
};

}  // namespace olmrender
