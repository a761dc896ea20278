// What the application knows about one media file, read once when made.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "Source/asset_info.h"
#include "Source/camera_name.h"
#include "model/base_model.h"
#include "util/angle.h"

namespace olmrender {
class VideoAsset;
}

namespace repair {

struct ExportResolution {
  int width = 0;
  int height = 0;
  bool rotated = false;  // width and height exchanged for a 90/270-degree turn

  bool operator==(const ExportResolution& other) const {
    return width == other.width && height == other.height && rotated == other.rotated;
  }
};

class BaseMetaData : public BaseModel {
  Q_OBJECT
 public:
  explicit BaseMetaData(const QString& path);
  ~BaseMetaData() override = default;

  virtual void Init() = 0;

  virtual bool IsValid() const { return valid_; }
  virtual QString GetPath() const { return path_; }
  virtual int GetMediaType() const { return media_type_; }
  virtual int GetWidth() const { return width_; }
  virtual int GetHeight() const { return height_; }
  virtual int64_t GetFileSize() const { return file_size_; }
  virtual double GetDuration() const { return duration_; }
  virtual double GetFrameRate() const { return frame_rate_; }
  virtual uint64_t GetBitRate() const { return static_cast<uint64_t>(bit_rate_); }
  virtual Angle GetRotation() const { return rotation_; }
  virtual ExportResolution GetOutputResolution() const { return output_resolution_; }
  virtual bool IsFisheyeFrame() const { return fisheye_frame_; }
  virtual bool IsLowResolutionProxy() const { return low_resolution_proxy_; }
  virtual uint8_t GetRenderImageLayout() const { return render_image_layout_; }
  virtual int GetLensType() const { return lens_type_; }
  virtual olmrender::CameraName GetCameraModel() const { return camera_model_; }
  virtual int GetLensCount() const { return lens_count_; }
  virtual int GetFovType() const { return fov_type_; }
  virtual int GetSubMediaType() const { return sub_media_type_; }
  virtual bool IsGlidelockOnline() const { return glidelock_online_; }
  virtual bool IsSlowMotion() const { return slow_motion_; }
  virtual int GetImageLayout() const { return image_layout_; }
  virtual bool IsCameraPc() const { return camera_model_ == olmrender::kCameraNamePC; }
  virtual QString GetRenderOffset() const { return render_offset_; }
  virtual QString GetOffset() const { return offset_; }
  virtual QString GetOffsetV2() const { return offset_v2_; }
  virtual QString GetOffsetV3() const { return offset_v3_; }
  virtual std::shared_ptr<olmrender::AssetInfo> GetAssetInfo() const { return asset_info_; }
  virtual std::shared_ptr<olmrender::VideoAsset> GetAsset() const { return asset_; }
  virtual int64_t GetWindowCropSrcWidth() const { return window_crop_[0]; }
  virtual int64_t GetWindowCropSrcHeight() const { return window_crop_[1]; }
  virtual int64_t GetWindowCropDstWidth() const { return window_crop_[2]; }
  virtual int64_t GetWindowCropDstHeight() const { return window_crop_[3]; }
  // The roll the recording asks its viewer's camera to take; 0 where the
  // metadata records none.
  virtual Angle GetViewRoll() const { return view_roll_; }

  QString GetFileName() const { return file_name_; }
  QString GetDir() const { return dir_; }

 protected:
  bool valid_ = false;
  QString path_;
  int media_type_ = 1;
  int width_ = 0;
  int height_ = 0;
  int64_t file_size_ = 0;
  double duration_ = 0;
  double frame_rate_ = 0;
  double bit_rate_ = 0;
  Angle rotation_;
  Angle view_roll_;
  ExportResolution output_resolution_;
  bool fisheye_frame_ = false;
  bool low_resolution_proxy_ = false;
  uint8_t render_image_layout_ = 0;
  int lens_type_ = 0;
  olmrender::CameraName camera_model_;
  int lens_count_ = 0;
  int fov_type_ = 0;
  int sub_media_type_ = 1005;
  bool glidelock_online_ = false;
  bool slow_motion_ = false;
  int image_layout_ = 0;
  QString render_offset_;
  QString offset_;
  QString offset_v2_;
  QString offset_v3_;
  std::shared_ptr<olmrender::AssetInfo> asset_info_;
  std::shared_ptr<olmrender::VideoAsset> asset_;
  int64_t window_crop_[4] = {0, 0, 0, 0};
  QString file_name_;
  QString dir_;
  // A spare text member of the record; it stays empty.
  QString spare_;
};

// A photo: only its path is known.
class ImageMetaData : public BaseMetaData, public std::enable_shared_from_this<ImageMetaData> {
  Q_OBJECT
 public:
  explicit ImageMetaData(const QString& path);
  ~ImageMetaData() override = default;
  void Init() override {}
};

class VideoMetaData : public BaseMetaData, public std::enable_shared_from_this<VideoMetaData> {
  Q_OBJECT
 public:
  explicit VideoMetaData(const QString& path);
  ~VideoMetaData() override = default;

  // Opens the file's asset and fills every field from it.
  void Init() override;
  // Parses the asset and fills every field from it.
  void InitFromAsset(std::shared_ptr<olmrender::VideoAsset> asset);
};

}  // namespace repair
