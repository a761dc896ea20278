/*
 * Tests codecs by running real data through them. One path draws a two-coloured frame, encodes it,
 * decodes the packet in software and checks that the flat areas are still flat, which shows
 * whether an encoder works at a given size. The other feeds a built-in H.264 clip to a hardware
 * decoder and looks at the format of the first frame that comes out. Each step logs its own
 * failure and ends the test with false or an empty pointer.
 */
#include "editor2/utils/CodecSelfTests.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/codec/FFmpegEncoder.h"
#include "editor2/utils/CodecUtils.h"
#include "editor2/utils/H264TestClip.h"
#include "llog/llog.h"

namespace cvn::codecutils {
namespace {

// The hardware-buffer image format of a build with Android's image reader.
constexpr int kHardwareBufferImageFormat = 200;

}  // namespace

std::shared_ptr<AVFrame> MakeTestFrame(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  if (!frame) return nullptr;
  frame->color_range = AVCOL_RANGE_JPEG;
  frame->pts = 0;
  frame->key_frame = 1;
  // The luma corner covers the top-left quarter; for 640x480 that is x below 320 and y below 240.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame->data[0][y * frame->linesize[0] + x] = (y < height / 2 && x < width / 2) ? 29 : 225;
    }
  }
  // Chroma planes have half the size, rounded up so that an odd last row or column is filled too:
  // a width of 5 has 3 chroma columns. The corner's bounds are quarters here because the planes
  // are already halved.
  for (int y = 0; y < (height + 1) / 2; ++y) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
      const bool corner = y < height / 4 && x < width / 4;
      frame->data[1][y * frame->linesize[1] + x] = corner ? 255 : 0;
      frame->data[2][y * frame->linesize[2] + x] = corner ? 107 : 148;
    }
  }
  return frame;
}

// Takes x1 and y1 as exclusive bounds in luma pixels. Each pixel is compared with the first one of
// its own row and may differ by 5, which leaves room for lossy coding: next to a 100, values from
// 95 to 105 pass.
bool IsRegionUniform(const std::shared_ptr<AVFrame>& frame, int x0, int y0, int x1, int y1) {
  auto uniform = [](const uint8_t* plane, int stride, int x, int y, int w, int h) {
    for (int row = y; row < y + h; ++row) {
      const uint8_t* line = plane + row * stride;
      for (int col = x; col < x + w; ++col) {
        if (std::abs(int(line[col]) - int(line[x])) > 5) return false;
      }
    }
    return true;
  };
  if (!uniform(frame->data[0], frame->linesize[0], x0, y0, x1 - x0, y1 - y0)) return false;
  // The same rectangle in the chroma planes, where every coordinate is halved.
  for (int p = 1; p <= 2; ++p) {
    if (!uniform(frame->data[p], frame->linesize[p], x0 / 2, y0 / 2, (x1 - x0) / 2, (y1 - y0) / 2)) {
      return false;
    }
  }
  return true;
}

bool CheckFrameCorrect(const std::shared_ptr<AVFrame>& frame, int width, int height) {
  if (!frame) {
    LLOG(ERROR) << "input frame empty";
    return false;
  }
  if (frame->width != width || frame->height != height) {
    LLOG(ERROR) << "output frame's resolution not match origin frame's resolution";
    return false;
  }
  const int w = frame->width, h = frame->height;
  // Three of the four quarters, each as x0, y0, x1, y1; the top right one is not looked at. The
  // margin of 10 keeps the blurred colour edge out: at 640x480 the edge is at x 320, and the
  // regions stop at 310 and start again at 330.
  const int regions[3][4] = {{0, 0, w / 2 - 10, h / 2 - 10},
                             {0, h / 2 + 10, w / 2 - 10, h - 10},
                             {w / 2 + 10, h / 2 + 10, w - 10, h - 10}};
  for (const auto& r : regions) {
    if (!IsRegionUniform(frame, r[0], r[1], r[2], r[3])) {
      LLOG(ERROR) << "not all pixels equal";
      return false;
    }
  }
  return true;
}

std::shared_ptr<AVPacket> EncodeOneFrame(const InputSettings& settings, const std::shared_ptr<AVFrame>& frame,
                                         Extradata* extradata) {
  FFmpegEncoder encoder;
  // A set ErrorPtr means failure, so these conditions are true when the call went wrong.
  if (encoder.Open(settings)) {
    LLOG(ERROR) << "open encoder failed";
    return nullptr;
  }
  std::vector<std::shared_ptr<AVPacket>> packets;
  if (encoder.EncodeFrame(frame, packets)) {
    LLOG(ERROR) << "encode frame failed";
    return nullptr;
  }
  // An encoder may hold the frame back until it is told that no more will follow, so packets from
  // both calls land in the same list.
  if (encoder.SendEOF(packets)) {
    LLOG(ERROR) << "encoder send eof failed";
    return nullptr;
  }
  if (packets.empty()) {
    LLOG(ERROR) << "encoder get empty pkts";
    return nullptr;
  }
  // Read after encoding, while the encoder that owns the context is still alive. `extradata` is
  // written only when a packet exists.
  const AVCodecContext* context = encoder.GetCodecContext().get();
  *extradata = Extradata(context->extradata, context->extradata_size);
  return packets.front();
}

std::shared_ptr<AVFrame> DecodeOnePacket(const std::shared_ptr<AVPacket>& packet, int width, int height,
                                         const Extradata& extradata, AVCodecID codec) {
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = codec;
  settings[OutputSettingKey::kVideoWidth] = width;
  settings[OutputSettingKey::kVideoHeight] = height;
  settings[OutputSettingKey::kVideoFramerate] = AVRational{30, 1};
  // Software decoding, so that a failure points to the encoder under test and not to a hardware
  // decoder.
  settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[OutputSettingKey::kCopyVideoHwaccel] = true;
  settings[OutputSettingKey::kExtradata] = extradata;
  FFmpegDecoder decoder;
  if (decoder.Open(settings)) {
    LLOG(ERROR) << "open decoder failed";
    return nullptr;
  }
  std::vector<std::shared_ptr<MediaSample>> samples;
  if (decoder.DecodePacket(packet, samples, 1)) {
    LLOG(ERROR) << "decode packet failed";
    return nullptr;
  }
  // The frame may come out at once; otherwise the decoder is still holding it and the end of
  // stream has to push it out.
  if (!samples.empty()) return samples.front()->GetFrame();
  std::shared_ptr<MediaSample> sample;
  if (decoder.SendEOF(sample)) {
    LLOG(ERROR) << "decoder send eof failed";
    return nullptr;
  }
  if (!sample) {
    LLOG(ERROR) << "decoding get empty frames";
    return nullptr;
  }
  return sample->GetFrame();
}

bool IsEncoderSupportResolution(const InputSettings& settings) {
  const int width = SettingOr(settings, InputSettingKey::kVideoWidth, 0);
  const int height = SettingOr(settings, InputSettingKey::kVideoHeight, 0);
  // 0 is also the default for a missing setting, so an unset size and a size of 0 end here alike.
  if (width == 0 || height == 0) {
    LLOG(ERROR) << "width or height not set";
    return false;
  }
  Extradata extradata;
  // Success takes the whole chain: a packet, a decoded frame, the same resolution and flat areas.
  std::shared_ptr<AVPacket> packet = EncodeOneFrame(settings, MakeTestFrame(width, height), &extradata);
  if (!packet) return false;
  // Decoded with the codec that encoded it.
  const AVCodecID codec = SettingOr(settings, InputSettingKey::kCodecID, AV_CODEC_ID_H264);
  std::shared_ptr<AVFrame> frame = DecodeOnePacket(packet, width, height, extradata, codec);
  if (!frame) return false;
  return CheckFrameCorrect(frame, width, height);
}

bool IsMediaCodecSupportMaxImage(int maxImages) {
  std::shared_ptr<AVPacket> clip = NewPacketFromBuf(kH264TestClip, kH264TestClipSize, 0, 0, true, 0);
  // The decoder is opened with the clip's own parameter sets, so they are pulled out of the packet
  // before the settings are filled in.
  std::vector<uint8_t> extradata;
  if (!ExtractH264ExtraData(clip, &extradata) || extradata.empty()) {
    LLOG(ERROR) << "extract extra data failed";
    return false;
  }
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = AV_CODEC_ID_H264;
  settings[OutputSettingKey::kVideoWidth] = 640;
  settings[OutputSettingKey::kVideoHeight] = 480;
  settings[OutputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[OutputSettingKey::kEnableVideoHwaccel] = true;
  settings[OutputSettingKey::kCopyVideoHwaccel] = false;
  // With a silent switch to software the decoder could still deliver frames, and the test would no
  // longer be about the hardware one.
  settings[OutputSettingKey::kAutoSwitchToSoftwareDecoding] = false;
  settings[OutputSettingKey::kExtradata] = Extradata(extradata.data(), static_cast<int>(extradata.size()));
  settings[OutputSettingKey::kImageReaderMaxImages] = maxImages;
  FFmpegDecoder decoder;
  if (ErrorPtr err = decoder.Open(settings)) {
    LLOG(ERROR) << "max image " << maxImages << " detecting: open decoder failed, " << *err;
    return false;
  }
  auto packet = CloneOLMPacket(clip);
  std::vector<std::shared_ptr<MediaSample>> samples;
  // A hardware decoder can take several inputs before its first output, so the same packet is sent
  // up to 10 times, stopping at the first frame.
  for (int i = 0; i < 10 && samples.empty(); ++i) {
    if (ErrorPtr err = decoder.DecodePacket(packet, samples, 1)) {
      LLOG(ERROR) << "max image " << maxImages << " detecting: decode failed, " << *err;
      return false;
    }
  }
  // If no frame has come by then, the end of stream asks for one; an empty sample means there is
  // none left.
  while (samples.empty()) {
    std::shared_ptr<MediaSample> sample;
    if (ErrorPtr err = decoder.SendEOF(sample)) {
      LLOG(ERROR) << "max image " << maxImages << " detecting: send eof failed, " << *err;
      return false;
    }
    if (!sample) break;
    samples.push_back(sample);
  }
  if (samples.empty()) {
    LLOG(ERROR) << "max image " << maxImages << " detecting: no output frames";
    return false;
  }
  const int format = samples.front()->GetFrame()->format;
  // Getting a frame is not enough: one in another format, such as plain memory, fails the test.
  if (format != kHardwareBufferImageFormat) {
    LLOG(ERROR) << "max image " << maxImages << " detecting: not output hwframe, output format: " << format;
    return false;
  }
  return true;
}

// Writes the visible pixels row by row, because linesize can be larger than the width and the
// padding would skew the image. The result is raw Y, U, V: 640x480 gives 307200 + 2 * 76800 =
// 460800 bytes. The frame must be YUV420P; chroma sizes round down, and a file that cannot be
// opened is skipped silently.
void DumpYUV420PFrame(const std::shared_ptr<AVFrame>& frame, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb+");
  if (file == nullptr) return;
  for (int y = 0; y < frame->height; ++y) std::fwrite(frame->data[0] + y * frame->linesize[0], 1, frame->width, file);
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < frame->height / 2; ++y) {
      std::fwrite(frame->data[p] + y * frame->linesize[p], 1, frame->width / 2, file);
    }
  }
  std::fclose(file);
}

}  // namespace cvn::codecutils
