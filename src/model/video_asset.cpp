/*
 * Answers questions about a video from two optional sources: container data from the demuxer and a
 * key-value map of camera metadata. Both come from Parse or straight from the constructor, and
 * getters fall back to a neutral value when their source is absent. Size and frame rate prefer the
 * container, while camera, lens and media type come from the metadata. GetDescMetadata gathers the
 * results into one record for callers.
 */
#include "model/video_asset.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <vector>

#include "llog/llog.h"

namespace repair {

namespace {

// Returns at least one field, even for empty text, so callers may use front() and back()
// unchecked. Neighbouring or trailing separators yield empty fields: "2__7_" gives "2", "", "7",
// "".
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('_', start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// Reads a leading decimal number and ignores what follows, so "12abc" gives 12. Text without
// leading digits gives no value, which differs from a real 0.
std::optional<long long> ToNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

// Reads a little-endian integer and treats missing high bytes as zero: the two bytes 2C 01 give
// 300. There is no value only when the position is at or past the end.
std::optional<int32_t> ReadLe32(const std::string& bytes, size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  uint32_t value = 0;
  const size_t count = std::min<size_t>(4, bytes.size() - at);
  for (size_t i = 0; i < count; ++i) {
    // Going through uint8_t first stops a byte above 7F from being sign-extended and filling the
    // higher bits with ones.
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// Stores the path alone; until Parse runs, the getters answer as for a file without container or
// camera data.
VideoAsset::VideoAsset(std::string utf8_path, int64_t) : path_(std::move(utf8_path)) {}

VideoAsset::VideoAsset(std::string utf8_path, std::optional<ContainerInfo> container,
                       std::optional<CameraMetadata> camera)
    : path_(std::move(utf8_path)), container_(std::move(container)), camera_(std::move(camera)) {}

// Reads just the sources named in the flags and leaves the other as it was. The result is true if
// either source is present afterwards, so a failed probe still succeeds when camera metadata
// exists.
bool VideoAsset::Parse(int flags) {
  if (flags & kParseCameraMetadata) camera_ = ReadCameraMetadata(path_);
  if (flags & kParseContainer) {
    std::string error;
    container_ = ProbeContainer(path_, &error);
    if (!container_) LLOG(ERROR) << "demuxer parse asset failed: " << error;
  }
  return container_.has_value() || camera_.has_value();
}

bool VideoAsset::HasMetadata(const std::string& key) const {
  return camera_ && camera_->count(key) > 0;
}

std::optional<int32_t> VideoAsset::GetMetadataInt(const std::string& key) const {
  if (!HasMetadata(key)) return std::nullopt;
  return ReadLe32(camera_->at(key), 0);
}

// A key stored with an empty value returns an empty string, not nullopt.
std::optional<std::string> VideoAsset::GetMetadataText(const std::string& key) const {
  if (!HasMetadata(key)) return std::nullopt;
  return camera_->at(key);
}

std::string VideoAsset::GetOffset() const { return GetMetadataText("offset").value_or(std::string()); }

// Either the file suffix, in any letter case, or a non-empty offset is enough, so a file with the
// suffix counts even before it is parsed.
bool VideoAsset::IsCameraMedia() const {
  std::string lower = path_;
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // of a UTF-8 path can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string suffix = ".cvnv";
  const bool cvnv = lower.size() >= suffix.size() &&
                    lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  return cvnv || !GetOffset().empty();
}

bool VideoAsset::IsSphericalVideo() const {
  return container_ && container_->spherical && container_->equirectangular && !IsCameraMedia();
}

bool VideoAsset::IsSubMediaType1() const {
  if (!IsCameraMedia() || !camera_) return false;
  const CameraModel* camera = GetCameraName();
  const std::optional<int32_t> sub = GetMetadataInt("sub_media_type");
  // Comparing the optional with 1 is false when the field is missing, so no separate check is
  // needed.
  if (sub == 1 && !CameraModels::Is(camera, "Corvana Dart")) return true;
  // For this camera a rate of 90 or more decides by itself, whatever the field holds; for the one
  // below, the rate counts only if the field is missing.
  if (CameraModels::Is(camera, "Corvana SOLO") && GetFrameRate() >= 90) return true;
  return CameraModels::Is(camera, "Corvana Solo2") && !sub && GetFrameRate() >= 90;
}

bool VideoAsset::IsSubMediaType18() const { return GetMetadataInt("sub_media_type") == 18; }

// Camera files are flat only for one camera group at 90 frames or more and outside sub media type
// 1. Other files are flat unless they are spherical.
bool VideoAsset::IsFlatVideo() const {
  if (IsCameraMedia()) {
    return CameraModels::IsDartGroup(GetCameraName()) && !IsSubMediaType1() && GetFrameRate() >= 90;
  }
  return !IsSphericalVideo();
}

bool VideoAsset::IsSelfie() const { return GetMetadataInt("is_selfie").value_or(0) != 0; }

bool VideoAsset::IsGlidelockOnline() const {
  return GetMetadataInt("is_glidelock_online").value_or(0) != 0;
}

// Null when the metadata names no camera, so callers have to handle a missing model.
const CameraModel* VideoAsset::GetCameraName() const {
  const std::optional<std::string> name = GetMetadataText("camera_type");
  return name ? CameraModels::Find(QString::fromStdString(*name)) : nullptr;
}

// The offset's first field is the lens count; its last holds the lens type in
// its low byte (lens and format versions above it).
int VideoAsset::GetLensType() const {
  if (!camera_) return -1;
  const std::vector<std::string> fields = SplitFields(GetOffset());
  const std::optional<long long> last = ToNumber(fields.back());
  // Masking keeps the low byte: a last field of 1063 is 0x427 and yields 0x27, which is 39. An
  // empty offset has no number and yields -1.
  return last ? static_cast<int>(*last & 0xFF) : -1;
}

int VideoAsset::GetLensCount() const {
  if (!camera_) return 0;
  const std::optional<long long> count = ToNumber(SplitFields(GetOffset()).front());
  // Counts from 1 to 15 are accepted; anything else is reported as 0, like a missing count.
  return count && *count > 0 && *count < 16 ? static_cast<int>(*count) : 0;
}

int VideoAsset::GetWidth() const {
  if (container_ && container_->has_video) return container_->width;
  const std::optional<std::string> size = GetMetadataText("resolution_size");
  // The value packs two integers, width in bytes 0 to 3 and height in bytes 4 to 7.
  return size ? ReadLe32(*size, 0).value_or(0) : 0;
}

int VideoAsset::GetHeight() const {
  if (container_ && container_->has_video) return container_->height;
  const std::optional<std::string> size = GetMetadataText("resolution_size");
  return size ? ReadLe32(*size, 4).value_or(0) : 0;
}

double VideoAsset::GetFrameRate() const {
  if (container_ && container_->frame_rate) return *container_->frame_rate;
  const std::optional<std::string> rate = GetMetadataText("frame_rate");
  if (!rate) return 0;
  // A frame rate is stored as a text or as a 32-bit integer.
  if (const std::optional<long long> number = ToNumber(*rate)) return static_cast<double>(*number);
  return ReadLe32(*rate, 0).value_or(0);
}

// The output argument is left untouched when the result is false, so read it only after true.
bool VideoAsset::GetStereoMode(int& mode) const {
  if (!container_ || !container_->stereo_mode) return false;
  mode = *container_->stereo_mode;
  return true;
}

// Size, rate and duration already in the record survive when no source supplies them. With camera
// metadata present, fields such as the offsets are assigned regardless, and a missing key clears
// them.
void VideoAsset::GetDescMetadata(const std::shared_ptr<AssetInfo>& info) const {
  if (!info) return;
  if (container_ && container_->has_video) {
    info->width = container_->width;
    info->height = container_->height;
  } else if (HasMetadata("resolution_size")) {
    info->width = GetWidth();
    info->height = GetHeight();
  }
  if (const double rate = GetFrameRate(); rate > 0) info->frame_rate = rate;
  if (container_) {
    info->duration = container_->duration;
    info->bit_rate = container_->video_bit_rate;
  }
  if (!camera_) return;
  info->offset = GetMetadataText("offset");
  info->offset_v2 = GetMetadataText("offset_v2");
  info->offset_v3 = GetMetadataText("offset_v3");
  if (const CameraModel* camera = GetCameraName()) info->camera_name = camera->name;
  if (const std::optional<std::string> size = GetMetadataText("resolution_size")) {
    info->resolution_size = std::make_pair(ReadLe32(*size, 0).value_or(0), ReadLe32(*size, 4).value_or(0));
  }
  info->fov_type = GetMetadataInt("fov_type");
  // An explicitly stored lens type wins over the one taken from the offset; with neither, the
  // record keeps its value.
  if (const std::optional<int32_t> lens = GetMetadataInt("lens_type")) {
    info->lens_type = *lens;
  } else if (GetLensType() >= 0) {
    info->lens_type = GetLensType();
  }
  info->lens_count = GetLensCount();
  info->sub_media_type_18 = IsSubMediaType18();
  info->is_glidelock_online = IsGlidelockOnline();
  info->cam_posture = GetMetadataInt("cam_posture");
  if (const std::optional<std::string> crop = GetMetadataText("window_crop_info")) {
    std::array<int, 6> values{};
    // Six integers lie back to back at bytes 0, 4 and so on up to 20; those beyond the end of a
    // short value become 0.
    for (size_t i = 0; i < values.size(); ++i) values[i] = ReadLe32(*crop, 4 * i).value_or(0);
    info->window_crop_info = values;
  }
}

}  // namespace repair
