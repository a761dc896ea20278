/*
 * Builds the metadata object for a path and answers questions about it: lens family, layout,
 * colour, posture and output size. The functions are static and keep no state between calls; those
 * that take a Meta accept null and answer it with false or, for the export size, a placeholder.
 * Lens and layout answers come from the metadata already loaded, while the two colour checks open
 * the file again through FirstVideoTrack, so they cost far more.
 */
#include "model/meta_data_helper.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "Source/video_asset.h"
#include "editor2/MediaAsset.h"
#include "extra_info/serializer/metadata_keys.h"
#include "llog/llog.h"
#include "model/camera_model.h"
#include "util/corva_ratio.h"
#include "util/path_util.h"

namespace repair {

namespace {

bool LensIn(const MetaDataHelper::Meta& meta, std::initializer_list<int> types) {
  if (!meta) return false;
  for (int type : types) {
    if (meta->GetLensType() == type) return true;
  }
  return false;
}

// The first video track of the file opened as a media asset; null when it
// does not open or has no video. A fast parse decodes no picture: what it
// gives of a track comes from the container and the parameter sets.
cvn::MediaAssetTrackPtr FirstVideoTrack(const MetaDataHelper::Meta& meta, bool fastParse = false) {
  if (!meta) return nullptr;
  auto asset = std::make_shared<cvn::MediaAsset>(PathUtil::ToStdString(meta->GetPath()), 0);
  asset->set_enable_fast_parse(fastParse);
  // A true result from Load means failure, hence the test without a negation.
  if (asset->Load()) return nullptr;
  return asset->GetFirstTrackByMediaType(0);
}

}  // namespace

MetaDataHelper::Meta MetaDataHelper::CreateMetaData(const QString& path) {
  if (!QFileInfo::exists(path)) {
    LLOG(ERROR) << "file is not exists";
    return nullptr;
  }
  Meta meta;
  if (PathUtil::IsMediaFile(path)) {
    meta = std::make_shared<VideoMetaData>(path);
  } else {
    meta = std::make_shared<ImageMetaData>(path);
  }
  // Init runs before the object is handed out, so callers need not do it themselves.
  meta->Init();
  return meta;
}

ExportResolution MetaDataHelper::GetDefaultExportResolution(const Meta& meta) {
  if (!meta) {
    LLOG(ERROR) << "meta is null";
    return {10, 10, false};
  }
  // Tested before the output resolution is read, so render layout 1 gives 1920x1080 whatever size
  // was recorded.
  if (meta->GetRenderImageLayout() == 1) return {1920, 1080, false};
  const ExportResolution output = meta->GetOutputResolution();
  if (meta->IsLowResolutionProxy() && meta->GetSubMediaType() == 18) {
    const std::shared_ptr<olmrender::AssetInfo> info = meta->GetAssetInfo();
    if (!info || !HasRecordedResolution(*info)) return output;
    const auto [rw, rh] = CorvaAspectRatio::RatioOfType(
        CorvaAspectRatio::TypeFromSize(*info->resolutionWidth, *info->resolutionHeight));
    // The proxy takes its shape from the recorded size and its scale from half the longer output
    // side. With output 2720x1530 and a ratio of 16:9, f is 2720 / 2 / 16 = 85, and clearing the
    // lowest bit makes it 84, so the result is 1344x756. An even f keeps both sides even for odd
    // ratio terms such as 9.
    int f = std::max(output.width, output.height) / 2 / std::max(rw, rh);
    f &= ~1;
    return {rw * f, rh * f, false};
  }
  return output;
}

bool MetaDataHelper::IsSensor283Lens(const Meta& meta) { return LensIn(meta, {35, 62, 64}); }

bool MetaDataHelper::IsSensor577Lens(const Meta& meta) {
  return LensIn(meta, {33, 34, 38, 39, 40, 41, 42, 43, 44, 50, 68, 81, 82});
}

bool MetaDataHelper::IsSensor586Lens(const Meta& meta) {
  return LensIn(meta, {58, 63, 70, 71, 74, 75});
}

bool MetaDataHelper::IsSensorOV13870Lens(const Meta& meta) { return LensIn(meta, {30}); }

bool MetaDataHelper::IsWideAngleLens(const Meta& meta) {
  return meta && IsWideAngleLensType(meta->GetLensType());
}

// The three per-sensor wide-angle lists are subsets of their sensor's list, and together they hold
// exactly the types in IsWideAngleLensType. To keep that true, a new wide-angle type goes into its
// sensor's two lists and into that one.
bool MetaDataHelper::IsSensor283WideAngleLens(const Meta& meta) { return LensIn(meta, {35}); }

bool MetaDataHelper::IsSensor577WideAngleLens(const Meta& meta) { return LensIn(meta, {34, 68}); }

bool MetaDataHelper::IsSensor586WideAngleLens(const Meta& meta) {
  return LensIn(meta, {58, 63, 74, 75});
}

// One-lens slow motion is left out here and counted by IsWideAngle instead. The two answers can
// still both be true: a one-lens X recording with lens type 34, neither slow motion nor
// glidelock-online, satisfies each, so the order in which a caller asks matters.
bool MetaDataHelper::IsSingleFishEye(const Meta& meta) {
  if (!meta) return false;
  const olmrender::CameraName camera = meta->GetCameraModel();
  return meta->GetLensCount() == 1 &&
         (CameraModels::IsXGroup(camera) || CameraModels::IsDartGroup(camera)) &&
         !meta->IsGlidelockOnline() && !meta->IsSlowMotion();
}

bool MetaDataHelper::IsWideAngle(const Meta& meta) {
  if (!meta) return false;
  return IsWideAngleLensType(meta->GetLensType()) ||
         (meta->GetLensCount() == 1 && meta->IsSlowMotion());
}

// These are the layouts that RenderTypeResolver maps to codes 11 and 12.
bool MetaDataHelper::IsPanorama(const Meta& meta) {
  return meta && (meta->GetImageLayout() == 2 || meta->GetImageLayout() == 4);
}

bool MetaDataHelper::IsBt709ColorSpace(const Meta& meta) {
  // An H.264 or HEVC decoder takes the colour space from the SPS, where the
  // fast parse reads it; other codecs may carry it in their pictures.
  cvn::MediaAssetTrackPtr track = FirstVideoTrack(meta, true);
  if (track && track->codecId != AV_CODEC_ID_H264 && track->codecId != AV_CODEC_ID_HEVC) {
    track = FirstVideoTrack(meta);
  }
  // 1 is FFmpeg's AVCOL_SPC_BT709. A file with no readable video track gives false, just like one
  // in another colour space.
  return track && track->colorSpace == 1;
}

// 2 is FFmpeg's AVCOL_RANGE_JPEG, so an unspecified range counts as not full. Unlike the
// colour-space check, this one makes the full parse for every codec.
bool MetaDataHelper::IsFullColorRange(const Meta& meta) {
  const cvn::MediaAssetTrackPtr track = FirstVideoTrack(meta);
  return track && track->colorRange == 2;
}

// Square sizes pass, and so does the one near-square size 2944x2880. Without the zero tests, 0x0
// would pass as a square here and as 2:1 in IsEquirectangularSize.
bool MetaDataHelper::IsFisheyeSize(int width, int height) {
  return width != 0 && height != 0 && (width == height || (width == 2944 && height == 2880));
}

bool MetaDataHelper::IsEquirectangularSize(int width, int height) {
  return width != 0 && height != 0 && width == 2 * height;
}

bool MetaDataHelper::IsWideAngleLensType(int lens_type) {
  for (int type : {34, 35, 58, 63, 68, 74, 75}) {
    if (lens_type == type) return true;
  }
  return false;
}

// Both sides must match, since 3072 and 2304 each occur with two heights. Each row keeps its
// aspect ratio: 3072x1728 becomes 2720x1530 (16:9) and 3072x2304 becomes 2720x2040 (4:3). A
// portrait size such as 1728x3072 matches no row and comes back unchanged.
ExportResolution MetaDataHelper::MapSoloRWideAngleCrop(int width, int height) {
  const struct {
    int w, h, out_w, out_h;
  } table[] = {{4352, 2448, 3840, 2160},
               {3072, 1728, 2720, 1530},
               {2304, 1296, 1920, 1080},
               {3072, 2304, 2720, 2040},
               {2304, 1728, 1920, 1440}};
  for (const auto& row : table) {
    if (row.w == width && row.h == height) return {row.out_w, row.out_h, false};
  }
  return {width, height, false};
}

int MetaDataHelper::PostureAngle(bool applies, int posture) {
  if (!applies) return 0;
  switch (posture) {
    case 1: return 90;
    case 2: return 180;
    case 3: return 270;
    default: return 0;
  }
}

bool MetaDataHelper::IsSoloRWideAngleNewFirmware(const Meta& meta) {
  if (!meta || meta->GetCameraModel() != olmrender::kCameraNameSoloR) return false;
  if (!IsWideAngleLensType(meta->GetLensType())) return false;
  const std::shared_ptr<olmrender::VideoAsset> asset = meta->GetAsset();
  if (!asset || !asset->HasMetadata(extra_info::kKeyFwVersion, olmrender::MetadataOption::ExtraInfo)) return false;
  const extra_info::MetadataValue& value = asset->GetExtraMetadata(extra_info::kKeyFwVersion);
  // The value is bytes plus a length, so it is copied into a string to give sscanf its terminating
  // zero.
  const std::string text(reinterpret_cast<const char*>(value.Data()), value.Length());
  int version[3] = {0, 0, 0};
  char rest[64] = {};
  std::sscanf(text.c_str(), "v%d.%d.%d_%63s", &version[0], &version[1], &version[2], rest);
  const int newest_old[3] = {1, 3, 8};
  // Compares number by number and strictly: v1.3.8 gives false, v1.3.10 gives true although it
  // sorts lower as text, and v2 reads as 2.0.0 and gives true. Text that does not parse stays
  // 0.0.0 and gives false.
  return std::lexicographical_compare(newest_old, newest_old + 3, version, version + 3);
}

// For a selfie this equals PostureAngle; otherwise it is the opposite turn, so posture 1 gives 360
// - 90 = 270. 180 is its own opposite, which is why posture 2 ignores selfie.
int MetaDataHelper::PostureRotation(std::optional<int> posture, bool selfie) {
  switch (posture.value_or(0)) {
    case 1: return selfie ? 90 : 270;
    case 2: return 180;
    case 3: return selfie ? 270 : 90;
    default: return 0;
  }
}

bool MetaDataHelper::HasViewRoll(const Meta& meta) { return meta && meta->GetViewRoll().ToRadians() != 0.0; }

// Absent and 0 count alike, so after a true result both optionals can be dereferenced, as
// GetDefaultExportResolution does.
bool MetaDataHelper::HasRecordedResolution(const olmrender::AssetInfo& info) {
  return info.resolutionWidth.value_or(0) != 0 && info.resolutionHeight.value_or(0) != 0;
}

// Close to IsSingleFishEye, but it reads the asset directly and does not exclude slow motion.
bool MetaDataHelper::IsSingleLensActionVideo(olmrender::VideoAsset* asset) {
  if (!asset || !asset->IsVideo() || asset->GetLensCount() != 1 || asset->IsGlidelockOnline()) return false;
  const olmrender::CameraName camera = asset->GetCameraName();
  return CameraModels::IsXGroup(camera) || CameraModels::IsDartGroup(camera);
}

std::optional<ExportResolution> MetaDataHelper::GlidelockOnlineResolution(olmrender::VideoAsset* asset,
                                                                         const olmrender::AssetInfo& info,
                                                                         ExportResolution start, bool turned) {
  if (!asset || !asset->IsVideo() || !asset->IsGlidelockOnline()) return std::nullopt;
  const olmrender::CameraName camera = asset->GetCameraName();
  if (!CameraModels::IsXGroup(camera) && camera != olmrender::kCameraNameDart2) return std::nullopt;
  ExportResolution size = start;
  if (info.resolutionWidth && info.resolutionHeight) size = {*info.resolutionWidth, *info.resolutionHeight, false};
  // The exchange applies to the recorded and the start size alike and sets the third field:
  // 3840x2160 turned becomes {2160, 3840, true}.
  if (turned) size = {size.height, size.width, true};
  return size;
}

}  // namespace repair
