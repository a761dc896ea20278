// Stateless helpers around the codecs, the record of system AAC codec
// failures, and the codecs' self tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor2/SettingKeys.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn::codecutils {

// True once the Annex B bytes held a complete parameter-set group: SPS and
// PPS for H.264, VPS, SPS and PPS for HEVC.
bool HasParameterSets(const uint8_t* data, int size, AVCodecID codec);

// The extradata the "extract_extradata" filter finds in an H.264 packet.
bool ExtractH264ExtraData(const std::shared_ptr<AVPacket>& packet, std::vector<uint8_t>* out);

struct SystemAACodecFailureInfo {
  bool isEncoder = false;
  bool openFailure = false;
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int64_t bitRate = 0;
  int32_t bitsPerCodedSample = 0;
  uint64_t channelLayout = 0;
};

// The process-wide record of system AAC codec failures. The callback runs on
// the reporting thread, outside the lock.
class SystemAACodecStatisticsCollector {
 public:
  using Callback = std::function<void(const SystemAACodecFailureInfo&)>;

  static SystemAACodecStatisticsCollector& Get();

  void SetSystemAACodecFailureCallback(Callback callback);
  void AddDecoderFailure(const SystemAACodecFailureInfo& info);
  void AddEncoderFailure(const SystemAACodecFailureInfo& info);
  std::vector<SystemAACodecFailureInfo> GetDecoderFailures();
  std::vector<SystemAACodecFailureInfo> GetEncoderFailures();

 private:
  SystemAACodecStatisticsCollector() = default;
  void Add(std::vector<SystemAACodecFailureInfo>* list, const SystemAACodecFailureInfo& info);

  std::mutex mutex_;
  std::vector<SystemAACodecFailureInfo> decoderFailures_;
  std::vector<SystemAACodecFailureInfo> encoderFailures_;
  Callback callback_;
};

}  // namespace cvn::codecutils
