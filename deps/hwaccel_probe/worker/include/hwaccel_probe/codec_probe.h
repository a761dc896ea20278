// One-frame decode and encode attempts of the probe's codec checks.
#pragma once

#include <cstdint>
#include <memory>

#include "av_toolbox/codec_interfaces.h"
#include "av_toolbox/hwaccel_util.h"

namespace cvn {

constexpr int kProbeFrameWidth = 640;
constexpr int kProbeFrameHeight = 480;

// "<type>_<codec>", as CUDA_h264 or QSV_hevc.
std::string ProbeCodecName(HWVideoAccelType type, int codecId);

// A decoder of that hardware type opened for the packet's stream; empty on failure.
std::shared_ptr<AbstractDecoder> CreateDecoder(HWVideoAccelType type, int codecId, int width,
                                               int height, const std::shared_ptr<AVPacket>& packet,
                                               bool systemMemory);
// The packet's parameter sets become the context's extradata.
bool ExtractExtraData(int codecId, const std::shared_ptr<AVPacket>& packet,
                      const std::shared_ptr<AVCodecContext>& context);
// Sends the packet, drains the decoder and gives its first frame.
bool DecodeFrame(const std::shared_ptr<AbstractDecoder>& decoder,
                 const std::shared_ptr<AVPacket>& packet, std::shared_ptr<AVFrame>* frame);

struct EncoderTestParams {
  HWVideoAccelType hwType = kHwaccelNone;  // none: FFmpeg's default encoder
  int32_t codecId = 0;
  int32_t width = kProbeFrameWidth;
  int32_t height = kProbeFrameHeight;
  int32_t colorSpace = 1;  // AVCOL_SPC_BT709
  int32_t colorRange = 2;  // AVCOL_RANGE_JPEG
};

// Encodes one mid-grey frame. flags[0]: the packet's SPS carries the
// requested range; flags[1]: the requested matrix. `packet`, when given,
// receives the first packet.
bool EncodeOneFrame(const EncoderTestParams& params, bool flags[2],
                    std::shared_ptr<AVPacket>* packet = nullptr);

}  // namespace cvn
