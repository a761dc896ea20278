/*
 * Answers questions about a video from two sources: the camera trailer, held as an ExtraInfoAsset,
 * and the container, read through a cvn::MediaAsset. Parse fills the state that the getters rely
 * on: the first video and audio tracks, the container tags and, when no trailer was found, an
 * offset container built from a tag or a subtitle packet. The getters then choose between these
 * sources in a fixed order, so what they return depends on which options have been parsed. MJPEG
 * without a stated duration is the exception, as its length is counted from the file on first
 * request and then cached.
 */
#include "Source/video_asset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avio.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cctype>
#include <vector>

#include "Source/asset_util.h"
#include "Source/metadata_bytes.h"
#include "Util/offset_util.h"
#include "av_toolbox/codec_parser.h"
#include "av_toolbox/ffmpeg_util.h"
#include "editor2/MediaAsset.h"
#include "editor2/MediaSample.h"
#include "extra_info/serializer/offset_serializer.h"
#include "extra_info/serializer/pebble_v1_video_serializer.h"
#include "Util/log_context.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace olmrender {
namespace {

using metadata::EmptyValue;
using IntAtFn = int32_t (*)(const extra_info::MetadataValue&, size_t);
constexpr IntAtFn IntAt = metadata::WholeIntAt;

constexpr int kMjpegCodecId = 7;
constexpr int kMjpegChunk = 10240;
constexpr size_t kPebbleV1BlockBytes = 192;

// Rescales to nanoseconds first, then to seconds: a duration of 90000 at 1/30000 becomes
// 3000000000 ns and 3.0 s. A zero denominator, which cannot be rescaled, gives 0.
double TrackSeconds(const cvn::MediaAssetTrack& t) {
  if (t.timeBase.den == 0) return 0.0;
  const int64_t ns = av_rescale_q(t.duration, t.timeBase, AVRational{1, 1000000000});
  return static_cast<double>(ns) / 1000000.0 / 1000.0;
}

// The short name of a codec; "" when it has none.
std::string CodecName(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor ? descriptor->name : "";
}

// Returns 0.0 for a fraction with a zero on either side, which callers read as no known rate;
// 30000/1001 gives about 29.97.
double Rate(AVRational rate) {
  return rate.num != 0 && rate.den != 0 ? static_cast<double>(rate.num) / rate.den : 0.0;
}

// The container through a media asset that reads plain bytes: partial reads,
// the asset's network id, and the format-parse cache under a cache folder.
std::unique_ptr<cvn::MediaAsset> LoadMedia(const std::string& url, int64_t networkId,
                                           const std::string& cacheDir, bool fastParse,
                                           cvn::ErrorPtr& error) {
  cvn::IOSourceParam source(url);
  source.readPartial = true;
  source.networkId = networkId;
  if (!cacheDir.empty()) {
    source.enableFormatCache = true;
    source.cacheLocation = cvn::CacheLocation(cacheDir, cvn::kFormatParse);
  }
  auto media = std::make_unique<cvn::MediaAsset>(url, 0);
  media->set_enable_fast_parse(fastParse);
  media->SetIOSourceParam(source);
  error = media->Load();
  return media;
}

// False when there is no video track at all, so an audio-only file is not loaded a second time.
bool LacksPictureSize(cvn::MediaAsset& media) {
  const auto video = media.GetTracksByMediaType(AVMEDIA_TYPE_VIDEO);
  return !video.empty() && (video.front()->width <= 0 || video.front()->height <= 0);
}

}  // namespace

VideoAsset::VideoAsset(const std::string& path, int64_t networkId)
    : VideoAsset(path, std::string(), networkId) {}

// Opens nothing; it stores the arguments and notes whether the path counts as a loop video.
// Reading waits for Parse.
VideoAsset::VideoAsset(const std::string& path, const std::string& cacheDir, int64_t networkId)
    : url_(path), networkId_(networkId), cacheDir_(cacheDir) {
  loopVideoUrl_ = GetEmuJsonUrlType(path) != 0;
}

VideoAsset::~VideoAsset() = default;

// Each requested part is read at most once while its result is held. The trailer comes first
// because the container part looks for an offset of its own only when no trailer was found.
bool VideoAsset::Parse(int options) {
  if ((options & MetadataOption::ExtraInfo) && !extraInfo_) {
    auto asset = std::make_unique<ExtraInfoAsset>(url_.text(), cacheDir_, networkId_);
    // The asset is kept only if it parsed, so a non-null extraInfo_ from here holds a read
    // trailer. The guard above tests the pointer and not the state bit, so a failed trailer is
    // tried again on the next call.
    if (asset->Parse(MetadataOption::ExtraInfoParsed)) extraInfo_ = std::move(asset);
    parseState_ |= MetadataOption::ExtraInfoParsed;
  }
  if ((options & MetadataOption::DescMetadata) && !(parseState_ & MetadataOption::DescMetadata)) {
    // Set before loading, so a container that fails to load is not tried again until Reset clears
    // the bit.
    parseState_ |= MetadataOption::DescMetadata;
    cvn::ErrorPtr error;
    std::unique_ptr<cvn::MediaAsset> media = LoadMedia(url_.text(), networkId_, cacheDir_, true, error);
    // The fast parse opens no video decoder; a stream that states its picture
    // size only in its own headers (MPEG-4 Part 2) is read again with them.
    if (!error && LacksPictureSize(*media)) {
      media = LoadMedia(url_.text(), networkId_, cacheDir_, false, error);
    }
    if (error) {
      OLMRENDER_LOG(ERROR, VideoAsset) << "demuxer parse asset failed: " << *error;
    } else {
      const auto video = media->GetTracksByMediaType(AVMEDIA_TYPE_VIDEO);
      // Only the first track of each kind is used; further video or audio tracks are ignored.
      if (!video.empty()) videoTrack_ = video.front();
      const auto audio = media->GetTracksByMediaType(AVMEDIA_TYPE_AUDIO);
      if (!audio.empty()) audioTrack_ = audio.front();
      descMetadata_ = media->GetAllMetadata();
      // These values were built from the previous tags, so they go when the tags are replaced.
      descValues_.clear();
      bitRate_ = media->GetBitRate();
      containerParsed_ = true;
      if (!extraInfo_) {
        ParseDescriptionOffset();
        // Runs after the description and replaces its container if a fitting subtitle packet turns
        // up.
        ParsePebbleV1Offset(media.get());
      }
    }
  }
  // Success means that any source has been read, not that every requested one was.
  return containerParsed_ || extraInfo_ || offsetContainer_;
}

// Takes an offset from the "description" tag, either as plain offset text or as base64 data that
// is turned back into text.
void VideoAsset::ParseDescriptionOffset() {
  const std::string description = GetDescMetadataValue("description");
  if (description.empty()) return;
  // Created before the text is checked, so an ordinary description leaves a container without an
  // "offset" key. Users of offsetContainer_ therefore test Has as well as the pointer.
  offsetContainer_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
  if (extra_info::OffsetSerializer::CheckOffsetString(description)) {
    offsetContainer_->Set("offset", extra_info::MetadataValue(description));
    return;
  }
  extra_info::OffsetData data;
  if (extra_info::OffsetSerializer::ParseBase64(description, &data)) {
    offsetContainer_->Set("offset",
                          extra_info::MetadataValue(extra_info::OffsetSerializer::Serialize(data, 3)));
  }
}

// Reads packets in file order until the first one of the first subtitle stream, and only that
// packet is examined. This advances the media's read position, which does no harm in Parse because
// the media is dropped afterwards.
void VideoAsset::ParsePebbleV1Offset(cvn::MediaAsset* media) {
  if (!media) return;
  const auto subtitles = media->GetTracksByMediaType(AVMEDIA_TYPE_SUBTITLE);
  if (subtitles.empty()) return;
  const int stream = subtitles.front()->streamIndex;
  while (true) {
    cvn::MediaSamplePtr sample;
    // A nonzero result, which covers errors and the end of the file, or a missing packet ends the
    // search with the container unchanged.
    if (media->ReadPacket(sample) || !sample || !sample->GetPacket()) return;
    const AVPacket& packet = *sample->GetPacket();
    if (packet.stream_index != stream) continue;
    const size_t size = packet.size > 0 ? static_cast<size_t>(packet.size) : 0;
    // This check also keeps size - 2 below from wrapping around.
    if (size < 160) {
      OLMRENDER_LOG(WARNING, VideoAsset) << "first subtitle pkt size not correct";
      return;
    }
    OLMRENDER_LOG(INFO, VideoAsset) << "pebble v1.";
    std::string block(kPebbleV1BlockBytes, '\0');
    // Skips the first 2 bytes and copies at most 192. A 162-byte packet supplies 160 bytes and the
    // last 32 of the block stay zero; a 300-byte packet supplies 192.
    const size_t available = std::min(kPebbleV1BlockBytes, size - 2);
    std::copy(packet.data + 2, packet.data + 2 + available, block.begin());
    offsetContainer_ = std::make_unique<extra_info::MetadataContainer>(
        std::make_shared<extra_info::PebbleV1VideoSerializer>());
    offsetContainer_->Deserialize(block);
    return;
  }
}

// Returns false and leaves info untouched when nothing has been parsed. It does not call Parse
// itself.
bool VideoAsset::GetDescMetadata(AssetInfo& info) {
  if (!containerParsed_ && !extraInfo_ && !offsetContainer_) return false;
  FillDescription(info);
  info.isVideoSelfie = IsVideoSelfie();
  info.bitRate = bitRate_;
  info.videoBitRate = VideoBitRate();
  info.audioBitRate = AudioBitRate();
  info.audioDurationS = AudioDurationS();
  info.audioChannels = AudioChannels();
  info.audioChannelLayout = AudioChannelLayout();
  info.audioSampleRate = AudioSampleRate();
  info.audioCodecName = AudioCodecName();
  info.hasVideoTrack = HasVideoStream();
  info.hasAudioTrack = HasAudioStream();
  info.frameRate = VideoFrameRate();
  info.durationS = VideoDurationS();
  info.videoCodecName = VideoCodecName();
  std::string name;
  // The name is empty for a type outside the known ones, and the field is set even so.
  if (GetProjectionName(name)) info.projection = name;
  if (GetStereoName(name)) info.stereoMode = name;
  if (GetLensType() == 30 && IsPlane() && IsCameraOriginal()) {
    info.planeRotationDegree = AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationDegree(this);
  }
  if (HasKey("audio_mode")) info.audioMode = IntOf("audio_mode");
  return true;
}

// Clearing the state bits lets Parse read both parts again, and dropping the cached duration makes
// the next MJPEG request count afresh.
void VideoAsset::Reset() {
  parseState_ = 0;
  extraInfo_.reset();
  offsetContainer_.reset();
  mjpegDuration_.reset();
}

// With no trailer there is nothing to write, which counts as success.
bool VideoAsset::Save() { return extraInfo_ ? extraInfo_->Save() : true; }

// A refused version returns before anything changes. An accepted one replaces any trailer already
// held, and changes not yet saved in the old one are lost with it.
void VideoAsset::CreateExtraInfo(int version) {
  if (!AcceptsTrailerVersion(version, "VideoAsset::CreateExtraInfo")) return;
  extraInfo_ = std::make_unique<ExtraInfoAsset>(url_.text(), cacheDir_, networkId_);
  extraInfo_->CreateExtraInfo(version);
  parseState_ |= MetadataOption::ExtraInfoParsed;
}

// An offset found in the container overrides the trailer's. Whichever is chosen must pass
// IsValidOffset, so callers get a valid offset or an empty string, and there is no return to the
// other source.
std::string VideoAsset::GetOffset() {
  std::string text = extraInfo_ ? extraInfo_->GetOffset() : "";
  if (offsetContainer_ && offsetContainer_->Has("offset")) {
    text = offsetContainer_->Get("offset").ToString();
  }
  return OffsetUtil::IsValidOffset(text) ? text : "";
}

// Either sign is enough: the file ending, in any letter case, or a valid offset.
bool VideoAsset::IsCameraOriginal() {
  return metadata::EndsWithIgnoreCase(url_.GetPath(), ".cvnv") || !GetOffset().empty();
}

// Projection 0 is the one GetProjectionName calls equirectangular. Camera originals are excluded
// even when the container carries that mapping.
bool VideoAsset::IsEquirectangular() {
  return videoTrack_ && videoTrack_->hasSphericalMapping && videoTrack_->sphericalProjection == 0 &&
         !IsCameraOriginal();
}

bool VideoAsset::IsMorph180Mode() {
  return HasMetadata("morph_status_mode", MetadataOption::ExtraInfo) &&
         IntOf("morph_status_mode") == 1;
}

// The trailer's own answer comes first. Otherwise the two Solo cameras are judged by a frame rate
// of 90 or more, and for kCameraNameSolo2 only if the trailer has no "sub_media_type", whose
// presence settles the matter as false.
bool VideoAsset::IsBulletTime() {
  if (!IsCameraOriginal() || !extraInfo_) return false;
  if (extraInfo_->IsBulletTime()) return true;
  const CameraName camera = extraInfo_->GetCameraName();
  if (camera == kCameraNameSolo) return VideoFrameRate() >= 90.0;
  if (camera == kCameraNameSolo2) {
    if (extraInfo_->HasMetadata("sub_media_type", MetadataOption::ExtraInfo)) return false;
    return VideoFrameRate() >= 90.0;
  }
  return false;
}

// For a camera original only the three Dart cameras qualify, at 90 frames per second or more and
// not in bullet time, so 120 passes and 60 does not. Any other file is plane unless it is
// equirectangular, which includes one with no video track.
bool VideoAsset::IsPlane() {
  if (IsCameraOriginal()) {
    const CameraName camera = GetCameraName();
    const bool wearable =
        camera == kCameraNameDart || camera == kCameraNameDart2 || camera == kCameraNameDart3;
    return wearable && !IsBulletTime() && VideoFrameRate() >= 90.0;
  }
  return !IsEquirectangular();
}

void VideoAsset::LogNoTrailer(const char* op, const char* what) {
  LLOG(ERROR) << "olmrender::VideoAsset::" << op << ": " << what;
}

// A parsed video track wins even when it states 0; the trailer is asked only when there is no
// track.
int VideoAsset::GetWidth() {
  if (videoTrack_) return videoTrack_->width;
  return extraInfo_ ? extraInfo_->GetWidth() : 0;
}

int VideoAsset::GetHeight() {
  if (videoTrack_) return videoTrack_->height;
  return extraInfo_ ? extraInfo_->GetHeight() : 0;
}

// The option bits choose which stores are searched. The offset container counts as ExtraInfo, so
// its "offset" is found without a trailer.
bool VideoAsset::HasMetadata(const std::string& key, int options) {
  if ((options & MetadataOption::DescMetadata) && descMetadata_.count(key)) return true;
  if (!(options & MetadataOption::ExtraInfo)) return false;
  if (extraInfo_ && extraInfo_->HasMetadata(key, options)) return true;
  return offsetContainer_ && offsetContainer_->Has(key);
}

void VideoAsset::RemoveExtraMetadata(const std::string& key, int options) {
  if (options & MetadataOption::DescMetadata) {
    // The tag and its cached value go together, which ends the life of any reference
    // GetExtraMetadata returned for this tag.
    descMetadata_.erase(key);
    descValues_.erase(key);
  }
  if ((options & MetadataOption::ExtraInfo) && extraInfo_) extraInfo_->RemoveExtraMetadata(key, options);
}

// Looks in the trailer, then the offset container, then the container tags, and the first hit
// wins. The result is a reference into one of those stores, so it must not outlive a change to
// them.
const extra_info::MetadataValue& VideoAsset::GetExtraMetadata(const std::string& key) {
  if (extraInfo_ && extraInfo_->HasMetadata(key, 0x1031D)) return extraInfo_->GetExtraMetadata(key);
  if (offsetContainer_ && offsetContainer_->Has(key)) return offsetContainer_->Get(key);
  const auto tag = descMetadata_.find(key);
  if (tag != descMetadata_.end()) {
    // Kept per key, so that the reference stays valid while the tag does.
    auto [it, inserted] = descValues_.try_emplace(key, extra_info::MetadataValue(tag->second));
    // An existing entry is rebuilt only if the tag's text has changed, and in place, so earlier
    // references see the new value.
    if (!inserted && it->second.ToString() != tag->second) it->second = extra_info::MetadataValue(tag->second);
    return it->second;
  }
  OLMRENDER_LOG(WARNING, VideoAsset) << "both extraInfoAsset and descMetadata empty, return empty metadata value";
  // A missing key yields an empty value and a warning, so callers that must tell it from an empty
  // entry ask HasMetadata first.
  return EmptyValue();
}

void VideoAsset::SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) {
  // A value can be stored only in an existing trailer; CreateExtraInfo has to come first,
  // otherwise the value is dropped and logged.
  if (!extraInfo_) {
    OLMRENDER_LOG(ERROR, VideoAsset) << "ExtraInfoAsset is nullptr!";
    return;
  }
  extraInfo_->SetExtraMetadata(key, value);
}

// The container's rate counts only once that part has been attempted and the video is not a static
// timelapse. In the other cases the trailer's "frame_rate" is used, or 0.0 if it has none.
double VideoAsset::VideoFrameRate() {
  if ((parseState_ & MetadataOption::DescMetadata) && !IsStaticTimelapse()) {
    if (!videoTrack_) return 0.0;
    if (const double average = Rate(videoTrack_->frameRate); average != 0.0) return average;
    // Without an average rate the stream's base rate stands; with neither, 1.
    const double base = VideoRealFrameRate();
    return base != 0.0 ? base : 1.0;
  }
  if (extraInfo_ && extraInfo_->HasMetadata("frame_rate", MetadataOption::ExtraInfo)) {
    return static_cast<double>(metadata::IntOf(extraInfo_->GetExtraMetadata("frame_rate")));
  }
  return 0.0;
}

double VideoAsset::VideoDurationS() {
  // A static timelapse is timed by its frames at 30 per second, whatever the container says: 900
  // frames give 30 s.
  if (extraInfo_ && extraInfo_->IsStaticTimelapse()) return extraInfo_->GetTotalFrames() / 30.0;
  // A container states its track's length, MJPEG or not; only bare MJPEG
  // pictures, which nothing indexes, are counted.
  if (videoTrack_ && (videoTrack_->codecId != kMjpegCodecId || videoTrack_->duration > 0)) {
    return TrackSeconds(*videoTrack_);
  }
  if (videoTrack_) {
    if (loopVideoUrl_) {
      OLMRENDER_LOG(WARNING, VideoAsset) << "Loop Video not support parse Mjpeg frame count currently";
      return 0.0;
    }
    // Counting reads the whole file, so the result is kept. A count of 0 after a failed open is
    // kept too, until Reset.
    if (mjpegDuration_) return *mjpegDuration_;
    cvn::PerformanceTrackingObj timer("parse mjpeg frame count");
    mjpegDuration_ = ParseMjpegFrameCount() / 30.0;
    return *mjpegDuration_;
  }
  return extraInfo_ ? extraInfo_->GetTotalTime() : 0.0;
}

// Opens the file again as raw bytes and counts pictures with a parser, without decoding them.
// Returns 0 if the file or the parser cannot be opened.
int VideoAsset::ParseMjpegFrameCount() {
  if (!url_.scheme().empty() && url_.scheme() != "file") {
    OLMRENDER_LOG(WARNING, VideoAsset) << "parse mjpeg frame count is slow for http url: " << url_.text();
  }
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "network_id", networkId_, 0);
  if (networkId_ != kNoNetworkId) {
    OLMRENDER_LOG(INFO, VideoAsset) << "VideoAsset::mjpeg set network id " << networkId_;
  }
  AVIOContext* io = nullptr;
  const int opened = avio_open2(&io, url_.text().c_str(), AVIO_FLAG_READ, nullptr, &options);
  // avio_open2 leaves the options it did not use in the dictionary, so it is freed whether or not
  // the open succeeded.
  av_dict_free(&options);
  if (opened < 0) {
    OLMRENDER_LOG(ERROR, VideoAsset) << "failed open: " << url_.text() << cvn::AVErrorToString(opened);
    return 0;
  }
  cvn::CodecParser parser(AV_CODEC_ID_MJPEG);
  if (!parser.IsValid()) {
    OLMRENDER_LOG(ERROR, VideoAsset) << "failed open mjpeg parser to parse frame count";
    avio_closep(&io);
    return 0;
  }
  // FFmpeg parsers may read a little past the end of their input, so the buffer carries zeroed
  // padding that is never filled by a read.
  std::vector<uint8_t> buffer(kMjpegChunk + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  int total = 0;
  while (true) {
    // A 25000-byte file arrives as 10240, 10240 and 4520 bytes, and the next read ends the loop
    // after the flush. A read error is handled like the end of the file.
    const int read = avio_read(io, buffer.data(), kMjpegChunk);
    // No bytes flush the parser's last picture.
    const int frames = read > 0 ? parser.CountFrames(buffer.data(), read) : parser.CountFrames(nullptr, 0);
    if (frames < 0) {
      OLMRENDER_LOG(ERROR, VideoAsset) << "failed parse mjpeg file: " << cvn::AVErrorToString(frames);
      // Leaves the loop rather than the function, so the file is still closed and the pictures
      // counted so far are returned.
      break;
    }
    total += frames;
    if (read <= 0) break;
  }
  avio_closep(&io);
  return total;
}

// Without a track this is 0, which is FFmpeg's AV_CODEC_ID_NONE.
int VideoAsset::VideoCodecId() const { return videoTrack_ ? videoTrack_->codecId : 0; }
int VideoAsset::AudioCodecId() const { return audioTrack_ ? audioTrack_->codecId : 0; }

std::string VideoAsset::VideoCodecName() const {
  return videoTrack_ ? CodecName(videoTrack_->codecId) : "";
}

std::string VideoAsset::AudioCodecName() const {
  return audioTrack_ ? CodecName(audioTrack_->codecId) : "";
}

int VideoAsset::AudioChannels() const { return audioTrack_ ? audioTrack_->channels : 0; }
uint64_t VideoAsset::AudioChannelLayout() const { return audioTrack_ ? audioTrack_->channelLayout : 0; }
int VideoAsset::AudioSampleRate() const { return audioTrack_ ? audioTrack_->sampleRate : 0; }
bool VideoAsset::IsSpatialAudio() const { return audioTrack_ && audioTrack_->spatialAudio; }
double VideoAsset::VideoRotation() const { return videoTrack_ ? videoTrack_->rotate : 0.0; }

double VideoAsset::VideoBitRate() const {
  return videoTrack_ ? static_cast<double>(videoTrack_->bitRate) : 0.0;
}

double VideoAsset::AudioBitRate() const {
  return audioTrack_ ? static_cast<double>(audioTrack_->bitRate) : 0.0;
}

double VideoAsset::AudioDurationS() const { return audioTrack_ ? TrackSeconds(*audioTrack_) : 0.0; }

// The stream's base rate, which VideoFrameRate falls back on when the average is unknown.
double VideoAsset::VideoRealFrameRate() const {
  return videoTrack_ ? Rate(videoTrack_->realFrameRate) : 0.0;
}

// On false, out is left unchanged. A null out is allowed and merely asks whether a mapping exists.
bool VideoAsset::GetProjectionType(int* out) const {
  if (!videoTrack_ || !videoTrack_->hasSphericalMapping) return false;
  if (out) *out = videoTrack_->sphericalProjection;
  return true;
}

bool VideoAsset::GetStereoType(int* out) const {
  if (!videoTrack_ || !videoTrack_->hasStereo3d) return false;
  if (out) *out = videoTrack_->stereo3dType;
  return true;
}

bool VideoAsset::GetProjectionName(std::string& out) const {
  int type = 0;
  if (!GetProjectionType(&type)) return false;
  // An unlisted type gives an empty name but still returns true, because the mapping itself is
  // present.
  out = type == 0 ? "equirectangular" : type == 1 ? "cubemap" : type == 2 ? "tiled equirectangular" : "";
  return true;
}

bool VideoAsset::GetStereoName(std::string& out) const {
  int type = 0;
  if (!GetStereoType(&type)) return false;
  out = type == 0 ? "mono" : type == 1 ? "left-right" : type == 2 ? "top-bottom" : "";
  return true;
}

std::string VideoAsset::GetDescMetadataValue(const std::string& tag) const {
  const auto it = descMetadata_.find(tag);
  // A missing tag and an empty one both come back as an empty string.
  return it == descMetadata_.end() ? "" : it->second;
}

}  // namespace olmrender
