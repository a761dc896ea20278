/*
 * Fills an AssetInfo from the asset's own virtual answers and from the keyed metadata behind
 * HasMetadata and GetExtraMetadata. Three small helpers do the key lookups, and FillDescription
 * tests a key before it copies an optional field, so a field left unset means the key was absent
 * and not that its value was 0 or empty. The lens fields come last because, without a trailer
 * asset, they are worked out from the offset stored earlier in the same call.
 */
#include "Source/trailer_forwarding_asset.h"

#include "Source/metadata_bytes.h"
#include "Util/offset_util.h"

namespace olmrender {

bool TrailerForwardingAsset::HasKey(const std::string& key) {
  // Asks for ExtraInfo only, so a plain container tag of the same name does not count as a key
  // here.
  return HasMetadata(key, MetadataOption::ExtraInfo);
}

std::string TrailerForwardingAsset::Text(const std::string& key) {
  return GetExtraMetadata(key).ToString();
}

int32_t TrailerForwardingAsset::IntOf(const std::string& key) {
  return metadata::IntOf(GetExtraMetadata(key));
}

void TrailerForwardingAsset::FillDescription(AssetInfo& info) {
  info.isVideo = IsVideo();
  info.isCameraOriginal = IsCameraOriginal();
  info.isMorph180Mode = IsMorph180Mode();
  info.isEquirectangular = IsEquirectangular();
  info.isBulletTime = IsBulletTime();
  info.isStaticTimelapse = IsStaticTimelapse();
  info.isLoopVideo = IsLoopVideo();
  info.isPlane = IsPlane();
  info.width = GetWidth();
  info.height = GetHeight();
  info.url = GetUrl();
  info.accRange = GetAccRange();
  info.gyroRange = GetGyroRange();
  // The key can be present while GetOffset rejects its text; the field is then set, but to an
  // empty string.
  if (HasKey("offset")) info.offset = GetOffset();
  info.gyroDataSize = GetGyroDataSize();
  info.exposureDataSize = GetExposureDataSize();
  if (HasKey("original_offset")) info.originalOffset = Text("original_offset");
  if (HasKey("serial_number")) info.serialNumber = Text("serial_number");
  if (HasKey("fw_version")) info.fwVersion = Text("fw_version");
  // HasKey can be true with no trailer asset, since VideoAsset also looks in its offset container,
  // so the pointer needs its own test.
  if (HasKey("sub_media_type") && extraInfo_) info.subMediaType = extraInfo_->GetSubMediaType();
  if (extraInfo_) {
    if (HasKey("file_group_info_identify")) info.fileGroupIdentify = extraInfo_->GetFileGroupIdentify();
    if (HasKey("file_group_info_index")) info.fileGroupIndex = extraInfo_->GetFileGroupIndex();
    if (HasKey("file_group_info_total")) info.fileGroupTotal = extraInfo_->GetFileGroupTotal();
  }
  if (HasKey("window_crop_info")) {
    const extra_info::MetadataValue& v = GetExtraMetadata("window_crop_info");
    std::optional<int32_t>* fields[] = {&info.cropSrcWidth, &info.cropSrcHeight,
                                        &info.cropDstWidth, &info.cropDstHeight,
                                        &info.cropOffsetX,  &info.cropOffsetY};
    // Six consecutive 4-byte integers: field i starts at byte 4 * i, so cropOffsetY is read from
    // byte 20.
    for (size_t i = 0; i < 6; ++i) *fields[i] = metadata::WholeIntAt(v, 4 * i);
  }
  if (extraInfo_) info.totalFrames = extraInfo_->GetTotalFrames();
  if (HasKey("is_selfie")) info.isSelfie = IsSelfie();
  if (HasKey("is_glidelock_online")) info.isGlidelockOnline = IsGlidelockOnline();
  if (HasKey("is_dewarp")) info.isDewarp = IsDewarp();
  if (HasKey("battery_type")) info.batteryType = BatteryType();
  if (HasKey("cam_posture")) info.cameraPosture = CameraPosture();
  if (HasKey("resolution_size")) {
    const extra_info::MetadataValue& v = GetExtraMetadata("resolution_size");
    // Both sides take 8 bytes together. A shorter value gives 0 for both, never a width without
    // its height, and the fields still count as set.
    const bool whole = v.Length() >= 8;
    info.resolutionWidth = whole ? metadata::WholeIntAt(v, 0) : 0;
    info.resolutionHeight = whole ? metadata::WholeIntAt(v, 4) : 0;
  }
  if (HasKey("fov_type")) info.fovType = IntOf("fov_type");
  const CameraName camera = GetCameraName();
  if (!camera.empty()) info.cameraName = camera.text();
  if (extraInfo_) {
    info.lensType = GetLensType();
    info.lensVersion = GetLensVersion();
    info.lensCount = GetLensCount();
  } else if (info.offset) {
    info.lensType = OffsetUtil::GetLensType(*info.offset);
    info.lensCount = OffsetUtil::GetLensCount(*info.offset);
  }
  // An absent key leaves the optional field as the caller passed it in.
  auto integer = [&](const char* key, std::optional<int32_t>& field) {
    if (HasKey(key)) field = IntOf(key);
  };
  auto text = [&](const char* key, std::optional<std::string>& field) {
    if (HasKey(key)) field = Text(key);
  };
  integer("gyro_filter_type", info.gyroFilterType);
  integer("gyro_type", info.gyroType);
  text("offset_v2", info.offsetV2);
  text("offset_v3", info.offsetV3);
  text("original_offset_v2", info.originalOffsetV2);
  text("original_offset_v3", info.originalOffsetV3);
  integer("focusSensor", info.focusSensor);
  integer("expectOutputType", info.expectOutputType);
  if (HasKey("is_raw_gyro")) info.isRawGyro = IsRawGyro();
  integer("raw_capture_type", info.rawCaptureType);
  integer("pts_type", info.ptsType);
  integer("offset_states", info.offsetState);
}

}  // namespace olmrender
