// CheckHwaccelDecoder and CheckHwaccelDecoderH265: the first hardware
// decoder type that decodes the stored test packet.
#include <cstring>

#include "av_toolbox/bsf_filter.h"
#include "av_toolbox/codec_util.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/packet_util.h"
#include "hwaccel_probe/codec_probe.h"
#include "hwaccel_probe/probe_worker.h"
#include "hwaccel_probe/test_packets.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace cvn {

std::string ProbeCodecName(HWVideoAccelType type, int codecId) {
  return HWVideoAccelTypeToString(type) + "_" + avcodec_get_name(static_cast<AVCodecID>(codecId));
}

// Feeds a clone of the packet to FFmpeg's extract_extradata filter, which delivers the parameter
// sets as side data, and copies these bytes into the context. Until they are found the context is
// left as it was. It must run before the decoder is opened, because the codec reads its extradata
// at that point.
bool ExtractExtraData(int codecId, const std::shared_ptr<AVPacket>& packet,
                      const std::shared_ptr<AVCodecContext>& context) {
  BSFFilter filter;
  int ret = filter.Open("extract_extradata", static_cast<AVCodecID>(codecId));
  if (ret < 0) {
    LLOG(VERBOSE) << "failed open extract extradata filter, " << AVErrorToString(ret);
    return false;
  }
  std::shared_ptr<AVPacket> clone = CloneOLMPacket(packet);
  if (!clone) {
    LLOG(VERBOSE) << "CloneOLMPacket failed, size:" << (packet ? packet->size : 0);
    return false;
  }
  ret = filter.SendPacket(clone);
  if (ret < 0) {
    LLOG(VERBOSE) << "extract_extradata SendPacket error, " << AVErrorToString(ret);
    return false;
  }
  std::string bytes;
  // EAGAIN means that the filter wants more input. None will follow the one packet, so the loop
  // ends there and the empty string below reports the failure. A packet without side data just
  // leads to another round.
  for (;;) {
    std::shared_ptr<AVPacket> out = NewPacket();
    ret = filter.ReceivePacket(out);
    if (ret == AVERROR(EAGAIN)) break;
    if (ret < 0) {
      LLOG(VERBOSE) << "extract_extradata ReceivePacket error, " << AVErrorToString(ret);
      return false;
    }
    if (out->side_data_elems > 0 && out->side_data[0].size > 0) {
      // The bytes are copied because the side data belongs to the packet, which is gone after this
      // round.
      bytes.assign(reinterpret_cast<const char*>(out->side_data[0].data), out->side_data[0].size);
      break;
    }
  }
  if (bytes.empty()) {
    LLOG(VERBOSE) << "no codec specific data";
    return false;
  }
  // Pointer and size are cleared together, so a failed allocation below leaves a context without
  // extradata and not one with a stale size.
  av_freep(&context->extradata);
  context->extradata_size = 0;
  // FFmpeg's bitstream readers may read past the end, so the buffer needs zeroed padding behind
  // the data. The size set below doesn't count it. The memory must come from the av_malloc family,
  // as the codec context frees it with av_freep.
  context->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (context->extradata == nullptr) {
    LLOG(VERBOSE) << "av_mallocz extradata failed. " << bytes.size();
    return false;
  }
  std::memcpy(context->extradata, bytes.data(), bytes.size());
  context->extradata_size = static_cast<int>(bytes.size());
  return true;
}

std::shared_ptr<AbstractDecoder> CreateDecoder(HWVideoAccelType type, int codecId, int width,
                                               int height, const std::shared_ptr<AVPacket>& packet,
                                               bool systemMemory) {
  InitFFmpeg();
  std::shared_ptr<AVCodecContext> context =
      NewAVHwaccelDecodeContextFromID(static_cast<AVCodecID>(codecId), systemMemory, nullptr, type);
  if (!context) {
    LLOG(VERBOSE) << "create hwaccel decoder context failed, hwType: " << HWVideoAccelTypeToString(type)
                  << " id:" << codecId;
    return nullptr;
  }
  context->width = width;
  context->height = height;
  // The result is not checked: the stored test packets carry their parameter sets in band, so
  // opening is tried without extradata too.
  ExtractExtraData(codecId, packet, context);
  auto decoder = std::make_shared<Decoder>(context);
  int ret = decoder->Open();
  if (ret != 0) {
    LLOG(VERBOSE) << "open decoder failed, " << AVErrorToString(ret);
    return nullptr;
  }
  return decoder;
}

// Returns the first frame alone; the decoder has been told the stream is over, so this is a
// one-time use of it.
bool DecodeFrame(const std::shared_ptr<AbstractDecoder>& decoder,
                 const std::shared_ptr<AVPacket>& packet, std::shared_ptr<AVFrame>* frame) {
  int ret = decoder->SendPacket(packet);
  if (ret < 0) {
    LLOG(VERBOSE) << "SendPacket failed, " << AVErrorToString(ret);
    return false;
  }
  // A decoder may hold frames back for reordering. The end of stream makes it hand out the frame
  // without waiting for further packets.
  ret = decoder->SendEOF();
  if (ret < 0) {
    LLOG(VERBOSE) << "SendEOF failed, " << AVErrorToString(ret);
    return false;
  }
  // Retries without a pause while the decoder asks for patience. Another error ends the loop,
  // among them the end of stream when the packet gave no frame.
  do {
    ret = decoder->ReceiveFrame(*frame);
  } while (ret == AVERROR(EAGAIN));
  if (ret < 0) {
    LLOG(VERBOSE) << "ReceiveFrame failed, " << AVErrorToString(ret);
    return false;
  }
  return true;
}

int ProbeWorker::CheckDecoder(std::vector<HWVideoAccelType> candidates) {
  std::shared_ptr<AVPacket> packet = NewH264TestPacket();
  if (!packet) {
    LLOG(VERBOSE) << "load packet failed";
    return kProbeNoCandidate;
  }
  return CheckDecoderCommon(candidates, packet, AV_CODEC_ID_H264);
}

int ProbeWorker::CheckDecoderH265() {
  std::shared_ptr<AVPacket> packet = NewH265TestPacket();
  if (!packet) {
    LLOG(VERBOSE) << "load h265 packet failed";
    return kProbeNoCandidate;
  }
  return CheckDecoderCommon(decoderCandidates_, packet, AV_CODEC_ID_HEVC);
}

// The order of the candidates is the order of preference, and the first full decode wins. With
// CUDA and QSV listed, a CUDA decoder that opens but gives no frame is dropped and QSV is tried
// next. The result fields are written on success alone, and an empty list ends in
// kProbeNoCandidate.
int ProbeWorker::CheckDecoderCommon(const std::vector<HWVideoAccelType>& candidates,
                                    const std::shared_ptr<AVPacket>& packet, int codecId) {
  for (HWVideoAccelType type : candidates) {
    const std::string name = ProbeCodecName(type, codecId);
    LLOG(INFO) << "try decoder: " << name << " width: " << kProbeFrameWidth
               << " height: " << kProbeFrameHeight;
    PerformanceTrackingObj tracking("decoder-" + name);
    // QSV is the one type asked for frames in system memory.
    std::shared_ptr<AbstractDecoder> decoder =
        CreateDecoder(type, codecId, kProbeFrameWidth, kProbeFrameHeight, packet, type == kHwaccelQsv);
    if (!decoder) {
      LLOG(VERBOSE) << "create decoder failed";
      continue;
    }
    std::shared_ptr<AVFrame> frame;
    if (!DecodeFrame(decoder, packet, &frame)) {
      LLOG(VERBOSE) << "DecodeFrame failed";
      continue;
    }
    if (codecId == AV_CODEC_ID_H264) {
      // The H.264 decoder and its frame outlive the check as members of the worker. They are not
      // part of the archive: a restarted worker that skips this task begins with both empty.
      h264Decoder_ = decoder;
      h264Frame_ = frame;
      archive_.result().decoderHwaccel = type;
    } else {
      archive_.result().decoderHwaccelH265 = type;
    }
    LLOG(INFO) << "choose decoder hwaccel: " << name;
    return 0;
  }
  return kProbeNoCandidate;
}

}  // namespace cvn
