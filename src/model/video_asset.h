// A video file as the metadata reader and the file analyser see it: the
// container's facts and the camera's metadata trailer, with the rules that
// derive the footage's kind from them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/asset_info.h"
#include "model/camera_metadata_reader.h"
#include "model/camera_model.h"
#include "model/container_probe.h"

namespace repair {

class VideoAsset {
 public:
  static constexpr int kParseCameraMetadata = 0x1;
  static constexpr int kParseContainer = 0x10000;
  static constexpr int kParseAll = 0x1021D;

  explicit VideoAsset(std::string utf8_path, int64_t options = 0);
  // An asset whose container and camera metadata are already known.
  VideoAsset(std::string utf8_path, std::optional<ContainerInfo> container,
             std::optional<CameraMetadata> camera);

  // Reads the camera metadata (flag bit 0) and the container (bit 16); true
  // when either was read.
  bool Parse(int flags);
  void GetDescMetadata(const std::shared_ptr<AssetInfo>& info) const;

  const std::string& GetPath() const { return path_; }
  bool IsVideo() const { return true; }
  std::string GetOffset() const;
  bool IsCameraMedia() const;
  bool IsSphericalVideo() const;
  bool IsSubMediaType1() const;
  bool IsSubMediaType18() const;
  bool IsFlatVideo() const;
  bool IsSelfie() const;
  bool IsGlidelockOnline() const;
  const CameraModel* GetCameraName() const;
  int GetLensType() const;
  int GetLensCount() const;
  int GetWidth() const;
  int GetHeight() const;
  double GetFrameRate() const;
  bool GetStereoMode(int& mode) const;
  bool HasMetadata(const std::string& key) const;
  std::optional<int32_t> GetMetadataInt(const std::string& key) const;
  std::optional<std::string> GetMetadataText(const std::string& key) const;
  const std::optional<ContainerInfo>& Container() const { return container_; }

 private:
  std::string path_;
  std::optional<ContainerInfo> container_;
  std::optional<CameraMetadata> camera_;
};

}  // namespace repair
