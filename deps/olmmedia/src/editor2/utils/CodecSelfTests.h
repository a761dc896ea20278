// Self tests of the codec layer: one synthetic frame encoded and decoded
// again, and a hardware decoder's output-image check.
#pragma once

#include <memory>
#include <string>

#include "editor2/SettingKeys.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn::codecutils {

// Whether the encoder configuration works at its kVideoWidth x kVideoHeight.
bool IsEncoderSupportResolution(const InputSettings& settings);
// Whether a hardware decoder bounded to `maxImages` outputs hardware-buffer frames.
bool IsMediaCodecSupportMaxImage(int maxImages);

std::shared_ptr<AVPacket> EncodeOneFrame(const InputSettings& settings, const std::shared_ptr<AVFrame>& frame,
                                         Extradata* extradata);
// Decodes in software with the codec the packet was encoded with.
std::shared_ptr<AVFrame> DecodeOnePacket(const std::shared_ptr<AVPacket>& packet, int width, int height,
                                         const Extradata& extradata, AVCodecID codec = AV_CODEC_ID_H264);
bool CheckFrameCorrect(const std::shared_ptr<AVFrame>& frame, int width, int height);

// A flat full-range 4:2:0 picture with a rectangle of another colour in its
// top-left quarter; empty for a size of 0 or less.
std::shared_ptr<AVFrame> MakeTestFrame(int width, int height);
bool IsRegionUniform(const std::shared_ptr<AVFrame>& frame, int x0, int y0, int x1, int y1);
void DumpYUV420PFrame(const std::shared_ptr<AVFrame>& frame, const std::string& path);

}  // namespace cvn::codecutils
