// The asset of one video file: its container, read once, joined with the
// camera metadata trailer, to which most queries are forwarded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Source/asset.h"
#include "Source/extra_info_asset.h"
#include "Source/trailer_forwarding_asset.h"
#include "Source/url.h"
#include "extra_info/serializer/metadata_container.h"

namespace cvn {
class MediaAsset;
class MediaAssetTrack;
}  // namespace cvn

namespace olmrender {

// Answers come from two places: stream queries rest on the tracks held here, camera queries on
// `extraInfo_`. Either can be missing, so the inline getters test the pointer first and fall back
// to a fixed answer instead of failing.
class VideoAsset : public TrailerForwardingAsset {
 public:
  VideoAsset(const std::string& path, int64_t networkId);
  VideoAsset(const std::string& path, const std::string& cacheDir, int64_t networkId);
  ~VideoAsset() override;
  // `offsetContainer_` has a single owner, so a member-by-member copy is impossible anyway.
  // Declaring the copy deleted also keeps the compiler from adding a move, so an asset is handed
  // on by pointer or reference.
  VideoAsset(const VideoAsset&) = delete;
  VideoAsset& operator=(const VideoAsset&) = delete;

  double VideoDurationS();
  // Frames per second; a track without an average rate answers its base
  // rate, and 1 when it has neither.
  double VideoFrameRate();
  int ParseMjpegFrameCount();
  double BitRate() const { return static_cast<double>(bitRate_); }
  // Tests only the pointer, so false also covers the time before a track has been stored, not just
  // a file without video.
  bool HasVideoStream() const { return videoTrack_ != nullptr; }
  bool HasAudioStream() const { return audioTrack_ != nullptr; }
  int VideoCodecId() const;
  int AudioCodecId() const;
  std::string VideoCodecName() const;
  std::string AudioCodecName() const;
  double VideoBitRate() const;
  double AudioBitRate() const;
  double AudioDurationS() const;
  int AudioChannels() const;
  uint64_t AudioChannelLayout() const;
  int AudioSampleRate() const;
  bool IsSpatialAudio() const;
  double VideoRotation() const;
  double VideoRealFrameRate() const;
  bool GetProjectionType(int* out) const;
  bool GetStereoType(int* out) const;
  bool GetProjectionName(std::string& out) const;
  bool GetStereoName(std::string& out) const;
  std::string GetDescMetadataValue(const std::string& tag) const;
  // The lens offset of the first compact camera's videos: the V1 block in the
  // first packet of the first subtitle track; nothing without a media asset.
  void ParsePebbleV1Offset(cvn::MediaAsset* media);

  std::string GetUrl() const override { return url_.text(); }
  bool Parse(int options) override;
  bool GetDescMetadata(AssetInfo& info) override;
  void Reset() override;
  bool Save() override;
  void CreateExtraInfo(int version) override;
  std::string GetOffset() override;
  bool IsCameraOriginal() override;
  bool IsEquirectangular() override;
  bool IsMorph180Mode() override;
  bool IsBulletTime() override;
  // For this and the three flags below, false means either that the trailer says no or that there
  // is no trailer; a caller that must tell these apart has to check for the trailer itself.
  bool IsStaticTimelapse() override { return extraInfo_ && extraInfo_->IsStaticTimelapse(); }
  bool IsTimelapse() override { return extraInfo_ && extraInfo_->IsTimelapse(); }
  bool IsLoopVideo() override { return extraInfo_ && extraInfo_->IsLoopVideo(); }
  bool IsVideoHdr() override { return extraInfo_ && extraInfo_->IsVideoHdr(); }
  bool IsPlane() override;
  CameraName GetCameraName() override {
    return extraInfo_ ? extraInfo_->GetCameraName() : CameraName();
  }
  // Without a trailer the type and version are -1 but the lens count is 0, so callers must test
  // for different values.
  int GetLensType() override { return extraInfo_ ? extraInfo_->GetLensType() : -1; }
  int GetLensVersion() override { return extraInfo_ ? extraInfo_->GetLensVersion() : -1; }
  int GetLensCount() override { return extraInfo_ ? extraInfo_->GetLensCount() : 0; }
  // Constant: it holds before parsing and for a file without a video stream; HasVideoStream()
  // answers the latter.
  bool IsVideo() override { return true; }
  int GetWidth() override;
  int GetHeight() override;
  bool HasMetadata(const std::string& key, int options) override;
  void RemoveExtraMetadata(const std::string& key, int options) override;
  // Returns a reference, so the value must live in storage that outlasts the call; a temporary
  // would dangle.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  std::string GetCacheDir() const override { return cacheDir_; }

 private:
  void LogNoTrailer(const char* op, const char* what) override;
  void ParseDescriptionOffset();

  int parseState_ = 0;
  Url url_;
  // Empty means no value stored, which keeps that case apart from a duration of 0.
  std::optional<double> mjpegDuration_;
  std::shared_ptr<cvn::MediaAssetTrack> videoTrack_;
  std::shared_ptr<cvn::MediaAssetTrack> audioTrack_;
  std::unique_ptr<extra_info::MetadataContainer> offsetContainer_;
  bool containerParsed_ = false;
  std::map<std::string, std::string> descMetadata_;
  std::map<std::string, extra_info::MetadataValue> descValues_;
  int64_t bitRate_ = 0;
  // Has no default value, unlike the other numbers here, so each constructor must set it.
  int64_t networkId_;
  bool loopVideoUrl_ = false;
  std::string cacheDir_;
};

}  // namespace olmrender
