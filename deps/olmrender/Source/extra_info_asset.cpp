/*
 * Reads, edits and writes back the block of camera metadata that a media file carries as typed
 * frames. A constructor sets up a byte source and an IOTool over it; Parse() then opens the block,
 * loads frame 1 into the metadata container, works out camera and lens, and fills gaps from the
 * gyro frame. Most getters look a key up in that container and give a default until Parse() has
 * succeeded, while the frame getters go to the tool. Edits stay in memory, flagged by
 * metadataChanged_, until Save() writes frame 1 again. For a loop video the block comes from the
 * first segment, but the sensor data is joined over the whole playlist.
 */
#include "Source/extra_info_asset.h"

#include <algorithm>
#include <cstring>

#include "Source/extra_info_source.h"
#include "Source/metadata_bytes.h"
#include "Util/asset_util.h"
#include "Util/offset_util.h"
#include "awl/text_encoding.h"
#include "extra_info/memory_source.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/gyro_data_parser.h"
#include "Util/log_context.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

using metadata::EmptyValue;
using metadata::I64Of;
using metadata::U32At;

// Upper bound of what ParseExtraGyro() loads from a version-3 gyro frame: one of 4,000,000 bytes
// still costs a read of 560.
constexpr int32_t kGyroHeadBytes = 560;

}  // namespace

ExtraInfoAsset::ExtraInfoAsset(const std::string& url, const std::string& cacheDir,
                               int64_t networkId)
    : url_(url), networkId_(networkId), cacheDir_(cacheDir) {
  urlType_ = GetEmuJsonUrlType(url);
  if (urlType_ != 0) {
    loopVideo_ = true;
    cvn::EmuJsonDeserializer playlist;
    // Deserialize() gives zero on success. A playlist without segments is refused too, since
    // SourceUrl() takes segment 0 unasked.
    if (!playlist.Deserialize(url) && playlist.GetPlaylist() &&
        !playlist.GetPlaylist()->segments_.empty()) {
      playlist_ = playlist.GetPlaylist();
    } else {
      OLMRENDER_LOG(WARNING, ExtraInfoAsset) << "deserialize loop video json fail, path:" << url;
    }
  }
  // Needs playlist_ settled, because SourceUrl() depends on it. The tool is handed a bare pointer
  // to the source, so the source is made first.
  source_ = CreateExtraInfoSource(Url(SourceUrl()), cacheDir_, networkId_);
  tool_ = std::make_unique<extra_info::IOTool>(source_.get());
}

// Without a usable playlist this falls back to the asset's own url, even when that url was
// recognized as a loop video.
std::string ExtraInfoAsset::SourceUrl() const {
  return playlist_ ? playlist_->GetSegment(0).url : url_.text();
}

ExtraInfoAsset::ExtraInfoAsset(const std::string& url, int64_t networkId)
    : ExtraInfoAsset(url, std::string(), networkId) {}

// The bytes are either a complete trailer block, used as it is, or a bare metadata payload, around
// which a version-3 block is built so that Parse() can treat both alike. url_ stays empty, which
// ParseExtraGyro() uses to recognize an asset made from a buffer.
ExtraInfoAsset::ExtraInfoAsset(const std::vector<uint8_t>& bytes, bool isTrailerBlock)
    : networkId_(kNoNetworkId) {
  // Sizes in the block are signed 32-bit, so a longer input is cut at INT32_MAX.
  const int32_t length = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
  if (isTrailerBlock) {
    bytes_ = bytes;
    source_ = std::make_unique<extra_info::MemorySource>(bytes_.data(), length);
    tool_ = std::make_unique<extra_info::IOTool>(source_.get());
    return;
  }
  // The payload, its frame footer (metadata frame, frame version 1, size) and
  // the version-3 block end: 32 zero bytes, block size, version 3 and the
  // block tag, taken from an empty block the trailer library makes.
  std::vector<uint8_t> tag;
  {
    extra_info::MemorySource empty(nullptr, 0);
    extra_info::IOTool maker(&empty);
    std::vector<uint8_t> block;
    // The tag is the last 32 bytes of the generated block; the size test keeps the iterator
    // arithmetic below inside the vector.
    if (maker.CreateExtraInfo(3) == 0 && maker.ReadExtraInfo(&block) == 0 && block.size() >= 32) {
      tag.assign(block.end() - 32, block.end());
    }
  }
  // Appends lowest byte first: 0x01020304 goes out as 04 03 02 01.
  auto put32 = [this](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  bytes_.assign(bytes.begin(), bytes.begin() + length);
  // Frame version 1 makes ParseExtraMetadata() decode the payload as protobuf, so the caller's
  // bytes have to be in that form.
  bytes_.push_back(1);
  bytes_.push_back(1);
  put32(static_cast<uint32_t>(length));
  bytes_.insert(bytes_.end(), 32, 0);
  // The size counts the whole block: payload, 6 bytes of frame footer, 32 zeros, 4 of size, 4 of
  // version and 32 of tag. A payload of 100 bytes gives 178.
  put32(static_cast<uint32_t>(length) + 78);
  put32(3);
  bytes_.insert(bytes_.end(), tag.begin(), tag.end());
  // Made only now that bytes_ is complete: growing the vector later could move its storage away
  // from the pointer given here.
  source_ = std::make_unique<extra_info::MemorySource>(bytes_.data(),
                                                       static_cast<int32_t>(bytes_.size()));
  tool_ = std::make_unique<extra_info::IOTool>(source_.get());
}

ExtraInfoAsset::~ExtraInfoAsset() {
  // The tool goes first because it was built on a pointer to the source.
  tool_.reset();
  source_.reset();
}

// The argument is ignored and everything is parsed. The state is marked only after both stages
// succeed, so a failed call can be repeated, while a parsed asset returns at once and keeps its
// edits.
bool ExtraInfoAsset::Parse(int) {
  if (parseState_ & MetadataOption::ExtraInfo) return true;
  if (!awl::IsValidUtf8(url_.text())) {
    OLMRENDER_LOG(INFO, ExtraInfoAsset) << "extrainfo asset Parse fail: windows need utf-8 encode path";
    return false;
  }
  // Has to come before the frame and version queries of the two stages below.
  if (tool_->Open() != 0) {
    OLMRENDER_LOG(INFO, ExtraInfoAsset) << "extrainfo asset Parse: iotool read header fail";
    return false;
  }
  if (!ParseExtraMetadata()) return false;
  // The gyro stage comes second because it reads the container and the camera that the metadata
  // stage sets.
  if (!skipGyroParse_ && !ParseExtraGyro()) return false;
  parseState_ |= MetadataOption::ExtraInfoParsed;
  return true;
}

// Fails only when the block or its frame 1 cannot be read. An unknown camera or an invalid offset
// is logged and the parse still succeeds, so callers have to cope with an empty camera_.
bool ExtraInfoAsset::ParseExtraMetadata() {
  if (tool_->Version() < 2) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "parse extra metadata fail, io version < 2";
    return false;
  }
  extra_info::FrameInfo frame;
  if (tool_->GetFrameInfo(1, frame) != 0 || frame.size < 0) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "parse extra metadata fail, read frame info: metadata fail";
    return false;
  }
  std::string payload(static_cast<size_t>(frame.size), '\0');
  // An empty frame is accepted without a read and gives an empty payload.
  if (frame.size > 0 && tool_->ReadFrame(frame, payload.data(), frame.size, 0) != 0) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "parse extra metadata fail, read frame: metadata fail";
    return false;
  }
  // The frame's own version picks the format: 1 is protobuf, anything else JSON. The container
  // keeps the serializer, so Save() writes in the format that was read.
  const bool protobuf = frame.version == 1;
  std::shared_ptr<extra_info::MetadataSerializer> serializer;
  if (protobuf) {
    serializer = std::make_shared<extra_info::CppPbSerializer>();
  } else {
    serializer = std::make_shared<extra_info::CppJsonSerializer>();
  }
  extraMetadatas_ = std::make_unique<extra_info::MetadataContainer>(serializer);
  extraMetadatas_->Deserialize(payload);

  camera_ = CameraName();
  // A camera_type that is present but not recognized also leaves camera_ empty, and the offset
  // below gets its turn.
  if (extraMetadatas_->Has("camera_type")) {
    camera_ = FindCameraName(extraMetadatas_->Get("camera_type").ToString());
  } else if (protobuf) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "Camera Name is empty!";
  } else {
    // JSON metadata without a camera_type is taken to be a Pebble, so the offset is not asked for
    // the camera in that case.
    camera_ = kCameraNamePebble;
  }
  const std::string offset =
      extraMetadatas_->Has("offset") ? extraMetadatas_->Get("offset").ToString() : std::string();
  if (OffsetUtil::IsValidOffset(offset)) {
    lensType_ = OffsetUtil::GetLensType(offset);
    lensVersion_ = OffsetUtil::GetLensVersion(offset);
    lensCount_ = OffsetUtil::GetLensCount(offset);
    // The offset is only a second source for the camera; a name found in camera_type is kept even
    // if the offset would resolve to another. The lens fields come from the offset either way.
    if (camera_.empty()) {
      camera_ = OffsetUtil::ResolveCameraNameFromOffset(offset);
      if (camera_ == kCameraNameSoloR) {
        OLMRENDER_LOG(WARNING, ExtraInfoAsset)
                      << "get camera form offset result is SoloR, but actual camera maybe SoloRS";
      }
    }
  }
  if (lensType_ == -1) OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "Camera's LensType is incorrect. offset is " << offset;
  if (camera_.empty()) OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "Capture Camera is nullptr.";
  return true;
}

// Fills in first_frame_timestamp and gyro when the metadata lacks them, using the gyro frame. A
// frame that is absent is no failure; one that is there but cannot be read or decoded makes
// Parse() fail.
bool ExtraInfoAsset::ParseExtraGyro() {
  if (!extraMetadatas_) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "parse extra gyro fail, metadata container emtpy, parse gyro fail";
    return false;
  }
  if (camera_ == kCameraNamePebbleS) return true;
  // A stored timestamp of zero or less counts as missing and is replaced from the gyro frame.
  const bool firstFrameValid =
      extraMetadatas_->Has("first_frame_timestamp") && I64Of(extraMetadatas_->Get("first_frame_timestamp")) > 0;
  const bool hasGyroKey = extraMetadatas_->Has("gyro");
  const int groupIndex = extraMetadatas_->Has("file_group_info_index")
                             ? static_cast<int32_t>(U32At(extraMetadatas_->Get("file_group_info_index"), 0))
                             : -1;
  // Nothing left to fill in, so the gyro frame is not read.
  if (firstFrameValid && hasGyroKey) return true;
  // Within a photo group only the file with index 0 goes on. With sub_media_type 7, index 2 stops
  // here, and so does a missing index, which was set to -1.
  if (IsPhotoGroupMediaType() && groupIndex != 0) return true;
  extra_info::FrameInfo frame;
  const bool gyroFrame = tool_->GetFrameInfo(3, frame) == 0 && frame.size > 0;
  if (!gyroFrame) {
    // Both branches return true and differ only in the log: an asset from a file reports the
    // absent frame, one from a buffer reports which values it will have to do without.
    if (!url_.text().empty() || bytes_.empty()) {
      OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "parse extra gyro fail, read frame info: gyro fail";
      return true;
    }
    if (!firstFrameValid) {
      OLMRENDER_LOG(WARNING, ExtraInfoAsset) << "ctor from buffer, but first frame timestamp is invaild";
    }
    if (!hasGyroKey) {
      OLMRENDER_LOG(WARNING, ExtraInfoAsset) << "ctor from buffer, but both lose kGyro and no gyro frame";
    }
    return true;
  }
  const bool raw = extraMetadatas_->Has("is_raw_gyro") && extraMetadatas_->Get("is_raw_gyro").Length() > 0 &&
                   extraMetadatas_->Get("is_raw_gyro").Data()[0] == 1;
  const int version = tool_->Version();
  // A version-3 frame gives its head only; a frame shorter than that fails the read.
  const int32_t length = version == 3 ? kGyroHeadBytes : frame.size;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (tool_->ReadFrame(frame, bytes.data(), length, 0) != 0) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "parse extra gyro fail, read frame: gyro fail";
    return false;
  }
  std::unique_ptr<extra_info::GyroDataParser> parser;
  // Version 2 decodes its samples through a protobuf serializer, the other versions without one.
  if (version == 2) {
    parser = std::make_unique<extra_info::GyroDataParser>(
        std::make_shared<extra_info::CppPbSerializer>(), raw);
  } else {
    parser = std::make_unique<extra_info::GyroDataParser>(raw, 0);
  }
  if (!parser->Parse(bytes)) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "GyroDataParse parse fail";
    return false;
  }
  if (!firstFrameValid) {
    // Set on the container directly, without raising metadataChanged_: GetFrameData(1) goes on
    // giving the stored frame, though a later Save() writes these values too.
    extraMetadatas_->Set("first_frame_timestamp", extra_info::MetadataValue(parser->TimeOffset()));
  }
  // A frame that decodes to no record (a version-2 frame may) has no first
  // sample to give.
  if (!hasGyroKey && parser->Count() > 0) {
    const std::vector<uint8_t>& records = parser->Records();
    const size_t size = parser->RecordSize();
    // Only the first record is stored, RecordSize() bytes from the start, not the whole recording.
    extraMetadatas_->Set("gyro", extra_info::MetadataValue(
                               std::string(reinterpret_cast<const char*>(records.data()), size)));
  }
  return true;
}

bool ExtraInfoAsset::HasKey(const std::string& key) const {
  return Parsed() && extraMetadatas_ && extraMetadatas_->Has(key);
}

// Null for an unparsed asset and for an absent key alike, so one test covers both. The pointer is
// not to be kept across a change to the container or a Reset().
const extra_info::MetadataValue* ExtraInfoAsset::Value(const std::string& key) const {
  return HasKey(key) ? &extraMetadatas_->Get(key) : nullptr;
}

// ParseExtraGyro() calls this before Parse() has marked its state, when Value() would still answer
// null. A missing or too short value counts as no photo group.
bool ExtraInfoAsset::IsPhotoGroupMediaType() const {
  // Read straight from the container, which parsing has made by now.
  CHECK(extraMetadatas_ != nullptr);
  if (!extraMetadatas_->Has("sub_media_type")) return false;
  const extra_info::MetadataValue& v = extraMetadatas_->Get("sub_media_type");
  if (v.Length() < 4) return false;
  switch (static_cast<int32_t>(U32At(v, 0))) {
    case 4: case 5: case 7: case 10: case 19: return true;
    default: return false;
  }
}

int ExtraInfoAsset::GetSubMediaType() const {
  const auto* v = Value("sub_media_type");
  return (v && v->Length() >= 4) ? static_cast<int32_t>(U32At(*v, 0)) : 0;
}

std::string ExtraInfoAsset::GetFileGroupIdentify() const {
  const auto* v = Value("file_group_info_identify");
  return v ? v->ToString() : std::string();
}

// A missing index is -1, since 0 is a real position in the group.
int ExtraInfoAsset::GetFileGroupIndex() const {
  const auto* v = Value("file_group_info_index");
  return v ? static_cast<int32_t>(U32At(*v, 0)) : -1;
}

int ExtraInfoAsset::GetFileGroupTotal() const {
  const auto* v = Value("file_group_info_total");
  return v ? static_cast<int32_t>(U32At(*v, 0)) : 0;
}

double ExtraInfoAsset::GetTotalTime() const {
  const auto* v = Value("total_time");
  return (v && v->Length() >= 4) ? static_cast<double>(U32At(*v, 0)) : 0.0;
}

int ExtraInfoAsset::GetTotalFrames() const {
  const auto* v = Value("total_frames");
  return v ? static_cast<int32_t>(U32At(*v, 0)) : 0;
}

bool ExtraInfoAsset::GetMetadataBool(const std::string& key, bool fallback) const {
  const auto* v = Value(key);
  if (!v) return fallback;
  // The fallback serves only an absent key. A key with an empty value is false, even if the
  // fallback is true.
  return v->Length() > 0 && v->Data()[0] != 0;
}

int32_t ExtraInfoAsset::GetMetadataInt(const std::string& key, int32_t fallback) const {
  const auto* v = Value(key);
  return v ? static_cast<int32_t>(U32At(*v, 0)) : fallback;
}

uint32_t ExtraInfoAsset::GetMetadataUInt(const std::string& key, uint32_t fallback) const {
  const auto* v = Value(key);
  return v ? U32At(*v, 0) : fallback;
}

std::string ExtraInfoAsset::GetMetadataString(const std::string& key,
                                              const std::string& fallback) const {
  const auto* v = Value(key);
  return v ? v->ToString() : fallback;
}

// Serializes the container as it stands now, with unsaved edits and the values taken from the gyro
// frame. Failure gives an empty vector.
std::vector<uint8_t> ExtraInfoAsset::GetMetadataBuffer() const {
  std::string out;
  if (!extraMetadatas_ || !extraMetadatas_->Serialize(&out)) return {};
  return std::vector<uint8_t>(out.begin(), out.end());
}

int64_t ExtraInfoAsset::GetExtraInfoOffset() const { return Parsed() ? tool_->Offset() : 0; }

uint32_t ExtraInfoAsset::GetExtraInfoSize() const { return Parsed() ? tool_->TotalSize() : 0; }

// The block comes from the tool, so edits not yet saved are not in it.
awl::WritableBufferRef ExtraInfoAsset::GetExtraInfoData() {
  std::vector<uint8_t> bytes;
  if (!Parsed() || tool_->TotalSize() == 0 || tool_->ReadExtraInfo(&bytes) != 0) return {};
  return awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size()));
}

int ExtraInfoAsset::GetFrameSize(uint8_t frameType) const {
  extra_info::FrameInfo frame;
  if (!Parsed() || tool_->GetFrameInfo(frameType, frame) != 0 || frame.size < 0) return 0;
  return frame.size;
}

int64_t ExtraInfoAsset::GetFrameFileOffset(uint8_t frameType) const {
  extra_info::FrameInfo frame;
  if (!Parsed() || tool_->GetFrameInfo(frameType, frame) != 0) return 0;
  // A frame's offset counts from the start of the block: a block at 1000 with a frame at 40 gives
  // 1040. The 0 returned above means there is no such frame.
  return tool_->Offset() + frame.offset;
}

// The tool stays owned by the asset; callers must not delete it or use it after the asset is gone.
extra_info::IOTool* ExtraInfoAsset::GetIOTool() { return Parsed() ? tool_.get() : nullptr; }

awl::WritableBufferRef ExtraInfoAsset::GetFrameData(uint8_t frameType) {
  if (!Parsed()) return {};
  // After an edit the stored metadata frame is out of date, so frame 1 is serialized afresh.
  // Without edits the stored bytes are given untouched.
  if (frameType == 1 && metadataChanged_ && extraMetadatas_) {
    const std::vector<uint8_t> bytes = GetMetadataBuffer();
    return awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size()));
  }
  return WholeFrame(frameType);
}

// A loop video joins the records of all its segments.
awl::WritableBufferRef ExtraInfoAsset::GetGpsData() {
  return loopVideo_ ? AssetUtil::ReadGpsFrames(playlist_, cacheDir_) : WholeFrame(7);
}

awl::WritableBufferRef ExtraInfoAsset::GetStarNumData() {
  return loopVideo_ ? AssetUtil::ReadStarNumFrames(playlist_, cacheDir_) : WholeFrame(8);
}

awl::WritableBufferRef ExtraInfoAsset::GetThreeAData() {
  return loopVideo_ ? AssetUtil::ReadThreeAFrames(playlist_, cacheDir_) : WholeFrame(9);
}

awl::WritableBufferRef ExtraInfoAsset::GetExposureData() {
  return loopVideo_ ? AssetUtil::ReadExposureFrames(playlist_, cacheDir_) : WholeFrame(4);
}

awl::WritableBufferRef ExtraInfoAsset::GetGyroData() {
  // The segments' records are joined according to whether the samples are raw, which is read from
  // this asset's metadata and taken to hold for the whole playlist.
  if (loopVideo_) return AssetUtil::ReadGyroFrames(playlist_, IsRawGyro(), cacheDir_);
  const int size = GetFrameSize(3);
  // GetFrameSize() is 0 for an unparsed asset or an absent frame, so the copy is asked for only
  // with a positive size.
  return size > 0 ? CopyGyroData(3, size, 0) : awl::WritableBufferRef();
}

awl::WritableBufferRef ExtraInfoAsset::GetSecondaryExposureData() {
  return loopVideo_ ? AssetUtil::ReadSecondaryExposureFrames(playlist_, cacheDir_)
                   : GetFrameData(12);
}

awl::WritableBufferRef ExtraInfoAsset::GetSecondaryGyroData() {
  return loopVideo_ ? AssetUtil::ReadSecondaryGyroFrames(playlist_, IsRawGyro(), cacheDir_)
                   : GetFrameData(15);
}

awl::WritableBufferRef ExtraInfoAsset::WholeFrame(uint8_t frameType) {
  extra_info::FrameInfo frame;
  if (!Parsed() || tool_->GetFrameInfo(frameType, frame) != 0 || frame.size <= 0) return {};
  // The frame lies inside the block the tool checked against the source.
  awl::WritableBufferRef out(frame.size);
  // The size is compared first so that the read cannot run past a buffer that came out smaller
  // than asked for.
  if (out.Size() != frame.size || tool_->ReadFrame(frame, out.MutableData(), frame.size, 0) != 0) {
    return {};
  }
  return out;
}

// Returns false, with info untouched, only when the asset is not parsed. Fields filled through a
// key test are left alone when the key is absent, so pass a fresh AssetInfo, or values from an
// earlier asset will show through.
bool ExtraInfoAsset::GetDescMetadata(AssetInfo& info) {
  if (!Parsed()) return false;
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
  info.offset = GetOffset();
  info.gyroDataSize = GetGyroDataSize();
  info.exposureDataSize = GetExposureDataSize();
  info.isVideoSelfie = IsVideoSelfie();
  auto text = [&](const char* key, std::optional<std::string>& field) {
    if (const auto* v = Value(key)) field = v->ToString();
  };
  auto integer = [&](const char* key, std::optional<int32_t>& field) {
    if (const auto* v = Value(key)) field = static_cast<int32_t>(U32At(*v, 0));
  };
  text("original_offset", info.originalOffset);
  text("serial_number", info.serialNumber);
  text("fw_version", info.fwVersion);
  integer("sub_media_type", info.subMediaType);
  text("file_group_info_identify", info.fileGroupIdentify);
  integer("file_group_info_index", info.fileGroupIndex);
  integer("file_group_info_total", info.fileGroupTotal);
  if (const auto* v = Value("window_crop_info")) {
    std::optional<int32_t>* fields[] = {&info.cropSrcWidth, &info.cropSrcHeight,
                                        &info.cropDstWidth, &info.cropDstHeight,
                                        &info.cropOffsetX,  &info.cropOffsetY};
    // The value is six 32-bit numbers in the order of fields: source width at byte 0, height at 4,
    // target size at 8 and 12, offsets at 16 and 20. Reordering the array would change their
    // meaning.
    for (size_t i = 0; i < 6; ++i) *fields[i] = static_cast<int32_t>(U32At(*v, 4 * i));
  }
  info.totalFrames = GetTotalFrames();
  if (HasKey("is_selfie")) info.isSelfie = IsSelfie();
  if (HasKey("is_glidelock_online")) info.isGlidelockOnline = IsGlidelockOnline();
  if (HasKey("is_dewarp")) info.isDewarp = IsDewarp();
  if (HasKey("battery_type")) info.batteryType = BatteryType();
  if (HasKey("cam_posture")) info.cameraPosture = CameraPosture();
  if (const auto* v = Value("resolution_size")) {
    // A value too short for both numbers gives 0 by 0, unlike an absent key, which leaves the
    // fields unset.
    const bool whole = v->Length() >= 8;
    info.resolutionWidth = whole ? static_cast<int32_t>(U32At(*v, 0)) : 0;
    info.resolutionHeight = whole ? static_cast<int32_t>(U32At(*v, 4)) : 0;
  }
  integer("fov_type", info.fovType);
  if (!camera_.empty()) info.cameraName = camera_.text();
  info.lensType = lensType_;
  info.lensVersion = lensVersion_;
  info.lensCount = lensCount_;
  integer("gyro_filter_type", info.gyroFilterType);
  integer("gyro_type", info.gyroType);
  text("offset_v2", info.offsetV2);
  text("offset_v3", info.offsetV3);
  text("original_offset_v2", info.originalOffsetV2);
  text("original_offset_v3", info.originalOffsetV3);
  integer("focusSensor", info.focusSensor);
  integer("expectOutputType", info.expectOutputType);
  integer("audio_mode", info.audioMode);
  if (HasKey("is_raw_gyro")) info.isRawGyro = IsRawGyro();
  integer("raw_capture_type", info.rawCaptureType);
  integer("pts_type", info.ptsType);
  integer("offset_states", info.offsetState);
  // These two are set even without a stored configuration, because GyroConfigHalf() supplies
  // defaults.
  info.accRange = GetAccRange();
  info.gyroRange = GetGyroRange();
  return true;
}

// Drops the container with any unsaved edits, so the next Parse() reads the block again, gyro
// included. The source and the tool are kept.
void ExtraInfoAsset::Reset() {
  extraMetadatas_.reset();
  skipGyroParse_ = false;
  parseState_ = 0;
}

bool ExtraInfoAsset::Save() {
  // An unparsed asset cannot have been edited, so there is nothing to write and that counts as
  // success.
  if (!Parsed()) return true;
  if (!extraMetadatas_) return false;
  std::string bytes;
  if (!extraMetadatas_->Serialize(&bytes)) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "save fail, metadata does not serialize";
    return false;
  }
  extra_info::FrameInfo frame;
  // An existing frame keeps its type and version, so the version goes on matching the serializer
  // chosen when reading. Without one, a protobuf metadata frame is described from scratch.
  if (tool_->GetFrameInfo(1, frame) != 0) {
    frame = extra_info::FrameInfo();
    frame.type = 1;
    frame.version = 1;
  }
  const int result = tool_->WriteFrame(frame, reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()));
  if (result != 0) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "save fail, write metadata frame result:" << result;
    return false;
  }
  // Cleared only after the write succeeded; after a failure GetFrameData(1) still gives the edited
  // metadata.
  metadataChanged_ = false;
  return true;
}

// Asked before the tool is touched, so a refused version changes nothing. The entry name only
// serves the log line.
bool AcceptsTrailerVersion(int version, const char* entry) {
  if (version == extra_info::Version2 || version == extra_info::Version3) return true;
  LLOG(ERROR) << "olmrender::" << entry << ": no trailer block of version " << version
              << " can be made (only 2 and 3), the asset is left as it was";
  return false;
}

void ExtraInfoAsset::CreateExtraInfo(int version) {
  if (!AcceptsTrailerVersion(version, "ExtraInfoAsset::CreateExtraInfo")) return;
  tool_->CreateExtraInfo(version);
  // Has to be set before Parse(), which then leaves out ParseExtraGyro(). Reset() clears it again.
  skipGyroParse_ = true;
  Parse(MetadataOption::ExtraInfo);
}

// Gives an offset only when it passes validation. Unparsed and invalid both come back as an empty
// string, and only the second is logged, with the rejected text.
std::string ExtraInfoAsset::ValidOffset(const char* key, const char* message) {
  if (!Parsed()) return "";
  const std::string offset = GetMetadataString(key, "");
  if (OffsetUtil::IsValidOffset(offset)) return offset;
  OLMRENDER_LOG(ERROR, ExtraInfoAsset) << message << offset;
  return "";
}

std::string ExtraInfoAsset::GetOffset() { return ValidOffset("offset", "Offset is invalid. offset:"); }

std::string ExtraInfoAsset::GetOffsetV2() {
  return ValidOffset("offset_v2", "OffsetV2 is invalid. offset:");
}

std::string ExtraInfoAsset::GetOffsetV3() {
  return ValidOffset("offset_v3", "OffsetV3 is invalid. offset:");
}

bool ExtraInfoAsset::IsMorph180Mode() { return GetMetadataInt("morph_status_mode", 0) == 1; }

bool ExtraInfoAsset::IsBulletTime() {
  if (!Parsed()) return false;
  // A Dart is not reported as bullet time even with sub_media_type 1.
  if (camera_ == kCameraNameDart) return false;
  return GetMetadataInt("sub_media_type", 0) == 1;
}

// A file that is not a camera original is plane whenever it is not equirectangular. An original is
// plane only for the Dart models, outside bullet time, from a frame rate of 90: a Dart2 at 120 is,
// at 60 it is not. A missing frame_rate reads as 0 and gives false.
bool ExtraInfoAsset::IsPlane() {
  if (!IsCameraOriginal()) return !IsEquirectangular();
  if (!Parsed()) return false;
  const bool wearable =
      camera_ == kCameraNameDart || camera_ == kCameraNameDart2 || camera_ == kCameraNameDart3;
  return wearable && !IsBulletTime() && GetMetadataInt("frame_rate", 0) >= 90;
}

// The dimension value holds width at byte 0 and height at byte 4. Less than 8 bytes makes both 0,
// so no half-read size gets out.
int ExtraInfoAsset::GetWidth() {
  const auto* v = Value("dimension");
  return (v && v->Length() >= 8) ? static_cast<int32_t>(U32At(*v, 0)) : 0;
}

int ExtraInfoAsset::GetHeight() {
  const auto* v = Value("dimension");
  return (v && v->Length() >= 8) ? static_cast<int32_t>(U32At(*v, 4)) : 0;
}

// Half 0 is the accelerometer range at byte 0, half 1 the gyro range at byte 4. An absent key
// gives the fallback silently; a short value or a zero is logged first. With 16 and 0 stored,
// GetAccRange() gives 16 and GetGyroRange() 2000.
int ExtraInfoAsset::GyroConfigHalf(int half, int fallback, const char* reset) {
  const auto* v = Value("gyro_cfg_info");
  if (!v) return fallback;
  const uint32_t value = v->Length() >= 8 ? U32At(*v, 4 * half) : 0;
  if (value != 0) return static_cast<int>(value);
  OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "maybe firmware bug, fill gyroConfigInfo data but write error value";
  OLMRENDER_LOG(INFO, ExtraInfoAsset) << reset;
  return fallback;
}

int ExtraInfoAsset::GetAccRange() { return GyroConfigHalf(0, 8, "force reset acc range to 8"); }

int ExtraInfoAsset::GetGyroRange() {
  return GyroConfigHalf(1, 2000, "force reset gyro range to 2000");
}

bool ExtraInfoAsset::HasMetadata(const std::string& key, int) { return HasKey(key); }

void ExtraInfoAsset::RemoveExtraMetadata(const std::string& key, int) {
  if (!Parsed() || !extraMetadatas_) return;
  extraMetadatas_->Remove(key);
  // Raised even if the key was not there. The file itself changes only with Save().
  metadataChanged_ = true;
}

// Unparsed assets and absent keys both answer the shared empty value, so call HasMetadata() where
// the difference matters. The reference may point into the container and must not outlive a
// Reset().
const extra_info::MetadataValue& ExtraInfoAsset::GetExtraMetadata(const std::string& key) {
  if (!Parsed()) {
    OLMRENDER_LOG(WARNING, ExtraInfoAsset)
                  << "GetExtraMetadata fail, because parseState is invalid, return empty metadata "
                     "value did you forget check Parse return value?";
    return EmptyValue();
  }
  CHECK(extraMetadatas_ != nullptr)
      << "No extra metadata in file, can't get. Use method HasMetadata before get to check whether exits "
         "metadata or exits key";
  // A key that is not there answers the empty value rather than ending the program.
  if (!extraMetadatas_->Has(key)) return EmptyValue();
  return extraMetadatas_->Get(key);
}

void ExtraInfoAsset::SetExtraMetadata(const std::string& key,
                                      const extra_info::MetadataValue& value) {
  // On an unparsed asset the edit is dropped without a log line, so Parse() has to succeed first.
  if (!Parsed() || !extraMetadatas_) return;
  extraMetadatas_->Set(key, value);
  metadataChanged_ = true;
}

double ExtraInfoAsset::GetFirstFrameTimeOffsetMs() {
  const auto* v = Value("first_frame_timestamp");
  if (!v) return 0.0;
  const double t = static_cast<double>(I64Of(*v));
  // With raw gyro the stored timestamp is in microseconds: 2500000 gives 2500.0 ms. Otherwise it
  // is already in milliseconds.
  return IsRawGyro() ? t / 1000.0 : t;
}

// Gives -1 when not parsed, 0 for an empty frame without touching the file, and otherwise the
// tool's own result.
int ExtraInfoAsset::WriteExtraFrame(uint8_t frameType, const uint8_t* data, int size) {
  if (!Parsed()) return -1;
  if (size == 0) return 0;
  return tool_->AppendFrame(frameType, data, size);
}

}  // namespace olmrender
