// What an asset knows about one of its streams, copied at load time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
}

namespace cvn {

class MediaAssetTrack {
 public:
  MediaAssetTrack() = default;
  // Copies the stream; video key-frame times come from its index.
  explicit MediaAssetTrack(AVStream* stream);
  // Not copyable; tracks are shared through MediaAssetTrackPtr instead.
  MediaAssetTrack(const MediaAssetTrack&) = delete;
  MediaAssetTrack& operator=(const MediaAssetTrack&) = delete;

  int mediaType = -1;
  int streamIndex = 0;
  int width = 0;
  int height = 0;
  AVRational timeBase{0, 0};
  // In timeBase ticks, 0 when the stream doesn't know it.
  int64_t duration = 0;
  AVCodecID codecId = AV_CODEC_ID_NONE;
  AVRational frameRate{0, 0};
  AVRational realFrameRate{0, 0};
  std::vector<uint8_t> extradata;
  int format = 0;
  int sampleRate = 0;
  // Stays 0 unless the layout is in native order; channels holds the count either way.
  uint64_t channelLayout = 0;
  int bitsPerCodedSample = 0;
  int channels = 0;
  std::shared_ptr<AVCodecParameters> codecParameters;
  // Clockwise degrees; a value from the "rotate" tag is kept as written, not brought into 0 to
  // 360.
  double rotate = 0.0;
  int64_t frameCount = 0;
  bool hasSphericalMapping = false;
  int sphericalProjection = 0;
  bool hasStereo3d = false;
  int stereo3dType = 0;
  // In timeBase ticks and index order. MediaAsset runs a binary search on it, so it has to be
  // ascending.
  std::vector<int64_t> keyframePts;
  int colorRange = 0;
  int colorSpace = 2;
  int colorPrimaries = 2;
  int colorTransfer = 2;
  int64_t bitRate = 0;
  int profile = 0;
  int level = 0;
  bool spatialAudio = false;
  // Remains -1 with fewer than six key frames.
  double gopDurationMs = -1.0;
  int64_t firstDts = 0;
  int64_t startTime = 0;
  std::map<std::string, std::string> metadata;
  int cycle = 0;
  // Can only become true for H.264 and HEVC video.
  bool keyframePtsFromCompositionOffsets = false;
};

using MediaAssetTrackPtr = std::shared_ptr<MediaAssetTrack>;

}  // namespace cvn
