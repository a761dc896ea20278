// The container of a media file as the video asset reads it: its tracks,
// its tags, its bit rate and its packets, over FFmpeg's demuxers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace olmrender {

struct MediaTrack {
  int mediaType = -1;  // 0 video, 1 audio, 3 subtitle
  int streamIndex = -1;
  int width = 0;
  int height = 0;
  int timeBaseNum = 0;
  int timeBaseDen = 1;
  int64_t duration = 0;  // time-base units
  int codecId = 0;
  int avgFrameRateNum = 0;
  int avgFrameRateDen = 0;
  int baseFrameRateNum = 0;
  int baseFrameRateDen = 0;
  int64_t bitRate = 0;
  int channels = 0;
  int sampleRate = 0;
  uint64_t channelLayout = 0;
  double rotate = 0.0;
  bool hasProjection = false;
  int projection = 0;  // 0 equirectangular, 1 cubemap, 2 tiled equirectangular
  bool hasStereo = false;
  int stereo = 0;  // 0 mono, 1 left-right, 2 top-bottom
  bool spatialAudio = false;
};

class ContainerReader {
 public:
  ContainerReader() = default;
  ~ContainerReader();
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  // 0 on success, else FFmpeg's error code.
  int Open(const std::string& url, int64_t networkId);

  std::vector<std::shared_ptr<MediaTrack>> Tracks(int mediaType) const;
  const std::map<std::string, std::string>& Metadata() const { return metadata_; }
  int64_t BitRate() const { return bitRate_; }
  // The next packet in file order: false at the end or on a read error.
  bool ReadPacket(int& streamIndex, std::vector<uint8_t>& payload);

 private:
  AVFormatContext* context_ = nullptr;
  std::vector<std::shared_ptr<MediaTrack>> tracks_;
  std::map<std::string, std::string> metadata_;
  int64_t bitRate_ = 0;
};

// The short name of an FFmpeg codec id; "" when it has none.
std::string CodecName(int codecId);

}  // namespace olmrender
