#include "model/base_meta_data.h"

#include <QFileInfo>
#include <cmath>
#include <optional>
#include <string>

#include "Source/metadata_bytes.h"
#include "Source/video_asset.h"
#include "Util/offset_util.h"
#include "lens_offset/lens_offset.h"
#include "llog/llog.h"
#include "model/camera_model.h"
#include "model/meta_data_helper.h"
#include "util/path_util.h"
#include "util/qt_log.h"

namespace repair {

namespace {

using olmrender::AssetInfo;
using olmrender::CameraName;
using olmrender::VideoAsset;

constexpr int64_t kVideoAssetOptions = -2147483648LL;
constexpr int kParseFlags = 0x1021D;

bool IsTurned(double degrees) { return std::abs(std::fmod(degrees, 180.0)) == 90.0; }

ExportResolution Exchanged(ExportResolution size) {
  std::swap(size.width, size.height);
  size.rotated = true;
  return size;
}

// An integer metadata value: the little-endian bytes of its first four.
std::optional<int32_t> MetadataInt(VideoAsset* asset, const std::string& key) {
  if (!asset->HasMetadata(key, olmrender::MetadataOption::ExtraInfo)) return std::nullopt;
  return olmrender::metadata::IntOf(asset->GetExtraMetadata(key));
}

bool SlowMotion(VideoAsset* asset) {
  if (!asset) return false;
  const double rate = asset->VideoFrameRate();
  if (const std::optional<int32_t> sub = MetadataInt(asset, "sub_media_type")) {
    if (*sub == 17) return true;
    if (*sub == 0 || *sub == 12) return rate > 99;
    return false;
  }
  return rate > 99;
}

double Rotation(VideoAsset* asset, const AssetInfo& info) {
  if (!asset) return 0;
  if (asset->GetCameraName() == olmrender::kCameraNameDart) {
    return info.planeRotationDegree ? 360 - *info.planeRotationDegree : 0;
  }
  return MetaDataHelper::PostureRotation(info.cameraPosture, asset->IsSelfie());
}

int SubMediaType(VideoAsset* asset) {
  if (!asset) return 1005;
  const CameraName camera = asset->GetCameraName();
  const double rate = asset->VideoFrameRate();
  const int c = MetadataInt(asset, "sub_media_type").value_or(asset->IsVideo() ? 0 : 3);
  const bool pc = camera == olmrender::kCameraNamePC;
  if (c == 4 && pc) return 1004;
  if (asset->IsVideo() && pc && c != 17 && rate > 90) return c;
  if (camera == olmrender::kCameraNameDart3) {
    if (c == 11) return 1003;
    if (c == 0) return 1002;
  }
  if (c == 12) return 12;
  if (asset->IsBulletTime()) return 1;
  if (asset->IsVideo() && c == 0 && asset->GetLensCount() == 1 && !asset->IsGlidelockOnline()) {
    if (rate > 90) return 17;
    const bool plain_camera =
        camera == olmrender::kCameraNameDart || pc || CameraModels::IsSoloRGroup(camera);
    return plain_camera ? 0 : 1000;
  }
  if (CameraModels::IsDartGroup(camera) && asset->IsPlane()) return 17;
  return c;
}

ExportResolution OutputResolution(VideoAsset* asset, int lens_type, double rotation) {
  if (!asset || !asset->IsVideo()) return {};
  const CameraName camera = asset->GetCameraName();
  AssetInfo fresh;
  if (asset->Parse(kParseFlags)) asset->GetDescMetadata(fresh);
  const bool recorded = MetaDataHelper::HasRecordedResolution(fresh);
  ExportResolution start{asset->GetWidth(), asset->GetHeight(), false};
  if (recorded) start = {*fresh.resolutionWidth, *fresh.resolutionHeight, false};
  if (CameraModels::IsSoloRGroup(camera) && start.width == 2944 && start.height == 2880) {
    start = {5888, 2944, false};
  }
  if (!camera) return start;
  const bool turned = IsTurned(rotation);
  if (CameraModels::IsSoloRGroup(camera) && MetaDataHelper::IsWideAngleLensType(lens_type)) {
    const ExportResolution mapped = MetaDataHelper::MapSoloRWideAngleCrop(start.width, start.height);
    return turned ? Exchanged(mapped) : mapped;
  }
  if (asset->GetOffset().empty()) return start;
  if (camera == olmrender::kCameraNameApex3 && asset->IsVideoSelfie()) {
    const int angle = MetaDataHelper::PostureAngle(true, fresh.cameraPosture.value_or(0));
    return angle % 180 == 90 ? Exchanged(start) : start;
  }
  if (camera == olmrender::kCameraNameDart) return turned ? Exchanged(start) : start;

  if (MetaDataHelper::IsSingleLensActionVideo(asset)) {
    ExportResolution size = start;
    if (recorded) size = {*fresh.resolutionWidth, *fresh.resolutionHeight, false};
    if (SlowMotion(asset) && camera != olmrender::kCameraNameDart3 && turned) size = Exchanged(size);
    return size;
  }
  if (asset->IsCameraOriginal() &&
      PathUtil::IsDualLensMediaFile(QString::fromStdString(asset->GetUrl())) &&
      start.width == start.height) {
    return {2 * start.height, start.height, false};
  }
  return MetaDataHelper::GlidelockOnlineResolution(asset, fresh, start, turned).value_or(start);
}

int ImageLayout(VideoAsset* asset, const ExportResolution& output, int lens_type) {
  if (!asset) return 0;
  const CameraName camera = asset->GetCameraName();
  const int w = output.width;
  const int h = output.height;
  const bool glidelock = asset->IsGlidelockOnline();
  if (asset->IsVideoSelfie()) return 6;
  if (glidelock || asset->IsPlane()) return w == 2 * h ? 4 : 5;
  if (asset->GetLensCount() == 1 &&
      (CameraModels::IsDartGroup(camera) || CameraModels::IsXGroup(camera)) && !glidelock) {
    return 3;
  }
  const bool has_offset = !asset->GetOffset().empty();
  if ((camera == olmrender::kCameraNameDart2 || camera == olmrender::kCameraNameDart3) &&
      has_offset) {
    return 3;
  }
  if (!has_offset) {
    int mode = 0;
    const bool stereo = asset->GetStereoType(&mode) && mode != 0;
    if (w == 2 * h && !stereo) return 4;
    if (!asset->IsEquirectangular()) return 5;
    return stereo ? 5 : 4;
  }
  if (CameraModels::IsSoloRGroup(camera)) {
    return MetaDataHelper::IsWideAngleLensType(lens_type) ? 3 : 2;
  }
  if ((camera == olmrender::kCameraNameSolo || camera == olmrender::kCameraNameApex3) &&
      asset->IsBulletTime()) {
    return 6;
  }
  return 2;
}

// The offset the renderer is given: version 3, else 2, else 1. A SOLO X2
// whose resolved offset is the built-in default carries no calibration of
// its own there, so its version-1 offset is taken.
QString RenderOffset(const AssetInfo& info, CameraName camera) {
  const olmrender::OffsetConvertStates states;
  std::string offset = olmrender::OffsetUtil::ResolveRenderOffsetByPriority(info, {3, 2, 1}, states);
  if (camera == olmrender::kCameraNameSoloX2 && cvn::LensOffset::IsDefaultOffset(offset) == 1) {
    // Logged under the operation that asks for the render offset.
    llog::LogMessage(LLOG_FILE, "repair::VideoMetaData::Init", __LINE__, llog::kSeverityINFO).stream()
        << "default offset value is : " << offset << ", switch to v1";
    offset = olmrender::OffsetUtil::ResolveRenderOffsetByPriority(info, {1}, states);
  }
  return QString::fromStdString(offset);
}

}  // namespace

BaseMetaData::BaseMetaData(const QString& path)
    : path_(path), file_name_(PathUtil::GetFileName(path)), dir_(PathUtil::GetDirPath(path)) {}

ImageMetaData::ImageMetaData(const QString& path) : BaseMetaData(path) { media_type_ = 0; }

VideoMetaData::VideoMetaData(const QString& path) : BaseMetaData(path) { media_type_ = 1; }

void VideoMetaData::Init() {
  if (!QFileInfo::exists(path_)) {
    LLOG(ERROR) << "File is not exist : " << path_;
    return;
  }
  if (!PathUtil::IsMediaFile(path_)) {
    LLOG(ERROR) << "cannot init video meta from " << path_;
    return;
  }
  InitFromAsset(std::make_shared<VideoAsset>(PathUtil::ToStdString(path_), kVideoAssetOptions));
}

void VideoMetaData::InitFromAsset(std::shared_ptr<VideoAsset> asset) {
  asset_ = std::move(asset);
  valid_ = asset_->Parse(kParseFlags);
  asset_info_ = std::make_shared<AssetInfo>();
  asset_->GetDescMetadata(*asset_info_);
  const AssetInfo& info = *asset_info_;

  width_ = info.width.value_or(0);
  height_ = info.height.value_or(0);
  file_size_ = QFileInfo(path_).size();
  duration_ = info.durationS.value_or(0);
  frame_rate_ = info.frameRate.value_or(0) > 0 ? *info.frameRate : 30;
  bit_rate_ = info.videoBitRate.value_or(0);
  lens_type_ = info.lensType.value_or(0);
  rotation_ = Angle(Rotation(asset_.get(), info), Angle::Unit::Degree);
  output_resolution_ = OutputResolution(asset_.get(), lens_type_, rotation_.ToDegrees());
  camera_model_ = olmrender::FindCameraName(info.cameraName.value_or(std::string()));
  lens_count_ = info.lensCount.value_or(0);
  fov_type_ = info.fovType.value_or(0);
  sub_media_type_ = SubMediaType(asset_.get());
  glidelock_online_ = info.isGlidelockOnline.value_or(false);
  slow_motion_ = SlowMotion(asset_.get());
  image_layout_ = ImageLayout(asset_.get(), output_resolution_, lens_type_);
  offset_ = QString::fromStdString(info.offset.value_or(std::string()));
  offset_v2_ = QString::fromStdString(info.offsetV2.value_or(std::string()));
  offset_v3_ = QString::fromStdString(info.offsetV3.value_or(std::string()));
  window_crop_[0] = info.cropSrcWidth.value_or(0);
  window_crop_[1] = info.cropSrcHeight.value_or(0);
  window_crop_[2] = info.cropDstWidth.value_or(0);
  window_crop_[3] = info.cropDstHeight.value_or(0);
  render_offset_ = RenderOffset(info, camera_model_);

  // Proxy: the stream is below half the camera's recorded resolution.
  const int stream_min = std::min(width_, height_);
  low_resolution_proxy_ = false;
  if (MetaDataHelper::HasRecordedResolution(info) && stream_min != 0) {
    const int recorded_min = std::min(*info.resolutionWidth, *info.resolutionHeight);
    low_resolution_proxy_ = 2 * stream_min < recorded_min;
  }
  if (low_resolution_proxy_ || (image_layout_ != 1 && image_layout_ != 2 && image_layout_ != 6)) {
    fisheye_frame_ = false;
  } else {
    fisheye_frame_ = info.isVideoSelfie.value_or(false) ||
                     MetaDataHelper::IsFisheyeSize(width_, height_);
  }
  if (fisheye_frame_) {
    render_image_layout_ = 2;
  } else {
    render_image_layout_ = (image_layout_ == 6 && sub_media_type_ != 18) ? 1 : 0;
  }

  if (low_resolution_proxy_) {
    const auto self = std::static_pointer_cast<BaseMetaData>(shared_from_this());
    const bool keep_aspect = MetaDataHelper::IsSingleFishEye(self) || MetaDataHelper::IsWideAngle(self);
    int w0 = output_resolution_.width;
    int h0 = output_resolution_.height;
    if (keep_aspect && w0 > 0 && h0 > 0) {
      const bool landscape_output = w0 > h0;
      if (h0 > w0) std::swap(w0, h0);
      const double r = static_cast<double>(w0) / h0;
      const double s = static_cast<double>(width_) / height_;
      ExportResolution fitted = r > s ? ExportResolution{width_, static_cast<int>(width_ / r), false}
                                      : ExportResolution{static_cast<int>(height_ * r), height_, false};
      if (!landscape_output) std::swap(fitted.width, fitted.height);
      output_resolution_ = fitted;
    } else {
      output_resolution_ = {width_, height_, false};
    }
  }
}

}  // namespace repair
