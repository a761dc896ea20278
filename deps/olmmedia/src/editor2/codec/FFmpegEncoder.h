// Frames in, packets out: the one entry point through which the media layer
// encodes, over FFmpeg's encoders, the system AAC encoder or the ProRes
// library, chosen and configured from a settings map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/codec_interfaces.h"
#include "av_toolbox/hwaccel_util.h"
#include "av_toolbox/media_error.h"
#include "editor2/SettingKeys.h"

namespace cvn {

// Lowers the level of Annex B H.264 extradata that begins with its SPS to 5.0
// when it is above; -57011101 without a start code or without the level byte.
ErrorPtr CapExtradataLevelAt50(uint8_t* data, int size);

class FFmpegEncoder {
 public:
  // Which encoder the context holds; each kind has its own rules.
  enum EncoderKind : int32_t {
    kLibx264 = 0,
    kLibx265 = 1,
    kH264Nvenc = 2,
    kHevcNvenc = 3,
    kH264VideoToolbox = 4,
    kHevcVideoToolbox = 5,
    kAppleOfficialProres = 7,
    kH264Amf = 8,
    kHevcAmf = 9,
    kH264Qsv = 10,
    kHevcQsv = 11,
    kOtherEncoder = 12,
  };

  FFmpegEncoder() = default;
  ~FFmpegEncoder();
  FFmpegEncoder(const FFmpegEncoder&) = delete;
  FFmpegEncoder& operator=(const FFmpegEncoder&) = delete;

  ErrorPtr Open(const InputSettings& settings);
  // Packets are appended, also those made before a failure.
  ErrorPtr EncodeFrame(const std::shared_ptr<AVFrame>& frame, std::vector<std::shared_ptr<AVPacket>>& packets);
  ErrorPtr SendEOF(std::vector<std::shared_ptr<AVPacket>>& packets);
  std::shared_ptr<AVCodecContext> GetCodecContext() const { return codecContext_; }
  int64_t packet_duration() const { return packetDuration_; }
  int32_t encoder_kind() const { return encoderKind_; }
  const std::string& name() const { return name_; }

 private:
  ErrorPtr InitCodecContext(const InputSettings& inputSettings);
  void ParseSetting(InputSettingKey key, const any& value);
  ErrorPtr BindHwaccelContext(const HwaccelContext* external);
  ErrorPtr ForceChangeExtradataLevel();
  void CapAmfBitRate();
  void ReportSystemEncoderFailure(const InputSettings& settings);
  ErrorPtr SendFrames(const std::vector<std::shared_ptr<AVFrame>>& frames,
                      std::vector<std::shared_ptr<AVPacket>>& packets);

  bool forceVideoToolbox4KAlbumCompatible_ = false;
  bool videoToolboxSurfaceInput_ = false;
  bool qscaleMode_ = false;
  std::string mediaCodecModel_;
  int32_t mediaCodecOperatingRate_ = 0;
  std::shared_ptr<AVCodecContext> codecContext_;
  std::shared_ptr<HwaccelContext> hwaccelContext_;
  std::unique_ptr<AbstractEncoder> encoder_;
  int64_t packetDuration_ = 0;
  int32_t encoderKind_ = kOtherEncoder;
  const HwaccelContext* externalHwaccelContext_ = nullptr;
  void* externalCudaContext_ = nullptr;
  std::string name_;
  ErrorPtr lastError_;
  bool preferSystemAudioEncoder_ = true;
  std::shared_ptr<AudioResampler> resampler_;
  // Cuts audio into the encoder's fixed frame size; null when it takes any.
  std::shared_ptr<AudioResampler> framer_;
};

}  // namespace cvn
