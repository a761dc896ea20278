// CheckCodecCapacity, CheckHwaccelEncoder and CheckHwaccelEncoderH265.
#include <cstring>
#include <utility>

#include "av_toolbox/codec_util.h"
#include "av_toolbox/codecutils.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "hwaccel_probe/codec_probe.h"
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

// In the NV12 frames used here, 128 is medium brightness in the first plane and neutral colour in
// the second.
constexpr uint8_t kMidGrey = 128;

// Every plane at mid grey: no uninitialised memory reaches the encoder.
void FillGrey(AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
    // Chroma planes have fewer rows, rounded up: for NV12 a height of 480 gives 240 rows and 481
    // would give 241. Using the full height would write past the chroma plane.
    int rows = plane == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
    for (int y = 0; y < rows; ++y)
      std::memset(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane], kMidGrey,
                  static_cast<size_t>(frame->linesize[plane]));
  }
}

}  // namespace

// Opens an encoder, feeds it one frame and the end of stream, and reads the colour description
// back from the first packet. An early return leaves both flags and the packet pointer untouched,
// so callers must set the flags beforehand.
bool EncodeOneFrame(const EncoderTestParams& params, bool flags[2], std::shared_ptr<AVPacket>* packetOut) {
  InitFFmpeg();
  const AVCodecID codecId = static_cast<AVCodecID>(params.codecId);
  std::shared_ptr<AVCodecContext> context = params.hwType != kHwaccelNone
                                                ? NewAVHwaccelEncodeContextFromID(codecId, params.hwType)
                                                : NewAVEncodeContextFromID(codecId);
  if (!context) {
    LLOG(VERBOSE) << "create encoder context failed, hwType: " << HWVideoAccelTypeToString(params.hwType)
                  << " id:" << params.codecId;
    return false;
  }
  // The encoder reads these fields when it is opened, so they must be set before Open.
  context->width = params.width;
  context->height = params.height;
  context->pix_fmt = AV_PIX_FMT_NV12;
  // One tick is 1/30000 second, so at 30000/1001 frames per second a frame lasts exactly 1001
  // ticks.
  context->time_base = AVRational{1, 30000};
  context->framerate = AVRational{30000, 1001};
  context->color_range = static_cast<AVColorRange>(params.colorRange);
  context->colorspace = static_cast<AVColorSpace>(params.colorSpace);

  auto encoder = std::make_shared<Encoder>(context);
  int ret = encoder->Open();
  if (ret != 0) {
    LLOG(VERBOSE) << "encoder open failed, " << AVErrorToString(ret);
    return false;
  }
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(params.width, params.height, AV_PIX_FMT_NV12, 32);
  if (!frame) {
    LLOG(VERBOSE) << "alloc nv12 frame failed";
    return false;
  }
  FillGrey(frame.get());
  frame->pts = 0;
  // The frame carries the same colour tags as the context, so the encoder isn't given two
  // differing descriptions.
  frame->color_range = static_cast<AVColorRange>(params.colorRange);
  frame->colorspace = static_cast<AVColorSpace>(params.colorSpace);

  ret = encoder->SendFrame(frame);
  if (ret != 0) {
    LLOG(VERBOSE) << "SendFrame failed, " << AVErrorToString(ret);
    return false;
  }
  // Encoders may collect several frames before they give out a packet; the end of stream makes
  // them release the single one.
  ret = encoder->SendEOF();
  if (ret != 0) {
    LLOG(VERBOSE) << "SendEOF failed, " << AVErrorToString(ret);
    return false;
  }
  std::shared_ptr<AVPacket> packet;
  // EAGAIN is retried at once. The loop ends with a packet or with another error, and the check
  // below takes a missing packet as a failure as well.
  do {
    ret = encoder->ReceivePacket(packet);
  } while (ret == AVERROR(EAGAIN));
  if (ret != 0 || !packet) {
    LLOG(VERBOSE) << "ReceivePacket failed, " << AVErrorToString(ret);
    return false;
  }
  codecutils::ColorInfo info{1, 6, 6, 6};
  codecutils::RetriveColorInfoFromExtraData(packet->data, packet->size, codecId, &info);
  // The comparison uses what the encoded bytes say and not the context, which would just repeat
  // the request. A mismatch clears the flag but doesn't fail the encode.
  flags[0] = info.range == params.colorRange;
  flags[1] = info.colorSpace == params.colorSpace;
  if (packetOut != nullptr) *packetOut = packet;
  return true;
}

// Without an AMD GPU there is nothing to query and the task passes, leaving the AMF fields alone.
// It fails just when such a GPU is present and its query doesn't succeed.
int ProbeWorker::CheckCodecCapacity() {
  if (!DeviceInfoManager::Get().HasAmdGpu()) return 0;
  AmfCaps caps;
  if (!QueryAmfPlatform(&caps)) return kProbeCapabilityMissing;
  archive_.result().amfVersion = caps.amfVersion;
  archive_.result().amfCodecCaps = std::move(caps.codecCaps);
  return 0;
}

int ProbeWorker::CheckEncoder() { return CheckEncoderCommon(encoderCandidates_, AV_CODEC_ID_H264); }

int ProbeWorker::CheckEncoderH265() { return CheckEncoderCommon(encoderCandidates_, AV_CODEC_ID_HEVC); }

// Takes the first candidate that encodes a frame, in list order, and records it for H.264 or
// H.265. If none works, or the list is empty, the result fields stay unchanged.
int ProbeWorker::CheckEncoderCommon(const std::vector<HWVideoAccelType>& candidates, int codecId) {
  for (HWVideoAccelType type : candidates) {
    const std::string name = ProbeCodecName(type, codecId);
    EncoderTestParams params;
    params.hwType = type;
    params.codecId = codecId;
    // Fresh flags for each candidate, so nothing carries over from one that failed.
    bool flags[2] = {false, false};
    if (!EncodeOneFrame(params, flags)) continue;
    LLOG(INFO) << "choose encoder hwaccel: " << name;
    if (codecId == AV_CODEC_ID_H264) {
      archive_.result().encoderHwaccel = type;
      // The default parameters ask for full range (2), so true means that the encoder really wrote
      // full range into its stream. The matrix flag is not recorded.
      archive_.result().encoderFullRange = flags[0];
    } else {
      archive_.result().encoderHwaccelH265 = type;
      archive_.result().encoderH265FullRange = flags[0];
    }
    return 0;
  }
  return kProbeNoCandidate;
}

}  // namespace cvn
