#include "model/base_meta_data.h"

#include <QFileInfo>
#include <cmath>

#include "llog/llog.h"
#include "model/meta_data_helper.h"
#include "model/video_asset.h"
#include "util/path_util.h"
#include "util/qt_log.h"

namespace repair {

namespace {

constexpr int64_t kVideoAssetOptions = -2147483648LL;

bool IsTurned(double degrees) { return std::abs(std::fmod(degrees, 180.0)) == 90.0; }

ExportResolution Exchanged(ExportResolution size) {
  std::swap(size.width, size.height);
  size.rotated = true;
  return size;
}

bool SlowMotion(const VideoAsset* asset) {
  if (!asset) return false;
  const double rate = asset->GetFrameRate();
  if (const std::optional<int32_t> sub = asset->GetMetadataInt("sub_media_type")) {
    if (*sub == 17) return true;
    if (*sub == 0 || *sub == 12) return rate > 99;
    return false;
  }
  return rate > 99;
}

double Rotation(const VideoAsset* asset, const AssetInfo& info) {
  if (!asset) return 0;
  const CameraModel* camera = asset->GetCameraName();
  if (CameraModels::Is(camera, "Corvana Dart")) {
    return info.slow_motion_plane_rotation ? 360 - *info.slow_motion_plane_rotation : 0;
  }
  if (!info.cam_posture) return 0;
  const int base = MetaDataHelper::PostureRotation(*info.cam_posture);
  return asset->IsSelfie() ? (360 - base) % 360 : base;
}

int SubMediaType(const VideoAsset* asset) {
  if (!asset) return 1005;
  const CameraModel* camera = asset->GetCameraName();
  const double rate = asset->GetFrameRate();
  const int c = asset->GetMetadataInt("sub_media_type").value_or(asset->IsVideo() ? 0 : 3);
  const bool pc = CameraModels::Is(camera, "Corvana PC");
  if (c == 4 && pc) return 1004;
  if (asset->IsVideo() && pc && c != 17 && rate > 90) return c;
  if (CameraModels::Is(camera, "Corvana Dart 3")) {
    if (c == 11) return 1003;
    if (c == 0) return 1002;
  }
  if (c == 12) return 12;
  if (asset->IsSubMediaType1()) return 1;
  if (asset->IsVideo() && c == 0 && asset->GetLensCount() == 1 && !asset->IsGlidelockOnline()) {
    if (rate > 90) return 17;
    const bool plain_camera = CameraModels::Is(camera, "Corvana Dart") || pc ||
                              CameraModels::IsSoloRGroup(camera);
    return plain_camera ? 0 : 1000;
  }
  if (CameraModels::IsDartGroup(camera) && asset->IsFlatVideo()) return 17;
  return c;
}

ExportResolution OutputResolution(const VideoAsset* asset, int lens_type, double rotation) {
  if (!asset || !asset->IsVideo()) return {};
  const CameraModel* camera = asset->GetCameraName();
  AssetInfo fresh;
  asset->GetDescMetadata(std::shared_ptr<AssetInfo>(&fresh, [](AssetInfo*) {}));
  ExportResolution start{asset->GetWidth(), asset->GetHeight(), false};
  if (MetaDataHelper::HasRecordedResolution(fresh)) {
    start.width = fresh.resolution_size->first;
    start.height = fresh.resolution_size->second;
  }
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
  if (CameraModels::Is(camera, "Corvana Apex3") && asset->IsSubMediaType18()) {
    const int angle = MetaDataHelper::PostureAngle(fresh.cam_posture.value_or(0));
    return angle % 180 == 90 ? Exchanged(start) : start;
  }
  if (CameraModels::Is(camera, "Corvana Dart")) return turned ? Exchanged(start) : start;

  const bool glidelock = asset->IsGlidelockOnline();
  if (asset->GetLensCount() == 1 &&
      (CameraModels::IsXGroup(camera) || CameraModels::IsDartGroup(camera)) && !glidelock) {
    ExportResolution size = start;
    if (MetaDataHelper::HasRecordedResolution(fresh)) {
      size = {fresh.resolution_size->first, fresh.resolution_size->second, false};
    }
    if (SlowMotion(asset) && !CameraModels::Is(camera, "Corvana Dart 3") && turned) {
      size = Exchanged(size);
    }
    return size;
  }
  if (asset->IsCameraMedia() &&
      PathUtil::IsDualLensMediaFile(QString::fromStdString(asset->GetPath())) &&
      start.width == start.height) {
    return {2 * start.height, start.height, false};
  }
  if (glidelock && (CameraModels::IsXGroup(camera) || CameraModels::Is(camera, "Corvana Dart 2"))) {
    ExportResolution size = start;
    if (fresh.resolution_size) {
      size = {fresh.resolution_size->first, fresh.resolution_size->second, false};
    }
    return turned ? Exchanged(size) : size;
  }
  return start;
}

int ImageLayout(const VideoAsset* asset, const ExportResolution& output, int lens_type) {
  if (!asset) return 0;
  const CameraModel* camera = asset->GetCameraName();
  const int w = output.width;
  const int h = output.height;
  const bool glidelock = asset->IsGlidelockOnline();
  if (asset->IsSubMediaType18()) return 6;
  if (glidelock || asset->IsFlatVideo()) return w == 2 * h ? 4 : 5;
  if (asset->GetLensCount() == 1 &&
      (CameraModels::IsDartGroup(camera) || CameraModels::IsXGroup(camera)) && !glidelock) {
    return 3;
  }
  const bool has_offset = !asset->GetOffset().empty();
  if ((CameraModels::Is(camera, "Corvana Dart 2") || CameraModels::Is(camera, "Corvana Dart 3")) &&
      has_offset) {
    return 3;
  }
  if (!has_offset) {
    int mode = 0;
    const bool stereo = asset->GetStereoMode(mode) && mode != 0;
    if (w == 2 * h && !stereo) return 4;
    if (!asset->IsSphericalVideo()) return 5;
    return stereo ? 5 : 4;
  }
  if (CameraModels::IsSoloRGroup(camera)) {
    return MetaDataHelper::IsWideAngleLensType(lens_type) ? 3 : 2;
  }
  if ((CameraModels::Is(camera, "Corvana SOLO") || CameraModels::Is(camera, "Corvana Apex3")) &&
      asset->IsSubMediaType1()) {
    return 6;
  }
  return 2;
}

QString RenderOffset(const AssetInfo& info) {
  for (const std::optional<std::string>* offset : {&info.offset_v3, &info.offset_v2, &info.offset}) {
    if (*offset && !(*offset)->empty()) return QString::fromStdString(**offset);
  }
  return QString();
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
  InitFromAsset(std::make_shared<VideoAsset>(PathUtil::ToStdString(path_), kVideoAssetOptions), true);
}

void VideoMetaData::InitFromAsset(std::shared_ptr<VideoAsset> asset, bool parse_first) {
  asset_ = std::move(asset);
  valid_ = parse_first ? asset_->Parse(VideoAsset::kParseAll)
                       : (asset_->Container().has_value() || asset_->HasMetadata("offset"));
  asset_info_ = std::make_shared<AssetInfo>();
  asset_->GetDescMetadata(asset_info_);
  const AssetInfo& info = *asset_info_;

  width_ = info.width.value_or(0);
  height_ = info.height.value_or(0);
  file_size_ = QFileInfo(path_).size();
  duration_ = info.duration.value_or(0);
  frame_rate_ = info.frame_rate.value_or(30);
  bit_rate_ = info.bit_rate.value_or(0);
  lens_type_ = info.lens_type.value_or(0);
  rotation_ = Angle(Rotation(asset_.get(), info), Angle::Unit::Degree);
  output_resolution_ = OutputResolution(asset_.get(), lens_type_, rotation_.ToDegrees());
  camera_model_ = CameraModels::Find(QString::fromStdString(info.camera_name.value_or(std::string())));
  lens_count_ = info.lens_count.value_or(0);
  fov_type_ = info.fov_type.value_or(0);
  sub_media_type_ = SubMediaType(asset_.get());
  glidelock_online_ = info.is_glidelock_online.value_or(false);
  slow_motion_ = SlowMotion(asset_.get());
  image_layout_ = ImageLayout(asset_.get(), output_resolution_, lens_type_);
  offset_ = QString::fromStdString(info.offset.value_or(std::string()));
  offset_v2_ = QString::fromStdString(info.offset_v2.value_or(std::string()));
  offset_v3_ = QString::fromStdString(info.offset_v3.value_or(std::string()));
  if (info.window_crop_info) {
    for (int i = 0; i < 4; ++i) window_crop_[i] = (*info.window_crop_info)[i];
  }
  render_offset_ = RenderOffset(info);

  // Proxy: the stream is below half the camera's recorded resolution.
  const int stream_min = std::min(width_, height_);
  low_resolution_proxy_ = false;
  if (MetaDataHelper::HasRecordedResolution(info) && stream_min != 0) {
    const int recorded_min = std::min(info.resolution_size->first, info.resolution_size->second);
    low_resolution_proxy_ = 2 * stream_min < recorded_min;
  }
  if (low_resolution_proxy_ || (image_layout_ != 1 && image_layout_ != 2 && image_layout_ != 6)) {
    fisheye_frame_ = false;
  } else {
    fisheye_frame_ = info.sub_media_type_18.value_or(false) ||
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
