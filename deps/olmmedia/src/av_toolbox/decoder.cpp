/*
 * Drives one FFmpeg codec context through open, send and receive, handing FFmpeg's return codes
 * back to the caller. Open picks the decoder options, sizing the CUVID surface pool by whether the
 * extradata allows reordered pictures. Packets then go in and frames come out, with audio frames
 * that lack a timestamp taking the running end of the previous one. A flush lets the same context
 * start again from a key frame.
 */
#include "av_toolbox/decoder.h"

#include <cstring>

#include "av_toolbox/codecutils.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

namespace cvn {

Decoder::Decoder(std::shared_ptr<AVCodecContext> context) : dec_ctx_(std::move(context)) {
  CHECK(dec_ctx_ != nullptr);
}

int Decoder::Open() {
  const AVPixelFormat format = dec_ctx_->pix_fmt;
  AVDictionary* options = nullptr;
  if (gpuCopy_) {
    av_dict_set(&options, "gpu_copy", "on", 0);
    av_dict_set(&options, "async_depth", "1", 0);
  }
  // Reordered pictures are held until their turn to be shown, so the pool shrinks from 25 surfaces
  // to 10 only when CanReduceSurfacePoolSize finds no sign of them.
  const AVCodec* codec = dec_ctx_->codec;
  if (codec != nullptr && codec->wrapper_name != nullptr && std::strcmp(codec->wrapper_name, "cuvid") == 0) {
    const bool reduce =
        CanReduceSurfacePoolSize(dec_ctx_.get(), dec_ctx_->extradata, dec_ctx_->extradata_size);
    if (!reduce) {
      LLOG(INFO) << "cuvid can't reduce pool size as bframe maybe exist. default surface pool size: " << 25;
    }
    av_dict_set_int(&options, "surfaces", reduce ? 10 : 25, 0);
  }
  const int ret = avcodec_open2(dec_ctx_.get(), dec_ctx_->codec, &options);
  av_dict_free(&options);
  if (ret < 0) {
    LLOG(ERROR) << "avcodec open failed:" << AVErrorToString(ret);
    return ret;
  }
  // Opening may overwrite pix_fmt, so for the decoder named hevc the value from before the call is
  // put back.
  if (dec_ctx_->codec != nullptr && std::strcmp(dec_ctx_->codec->name, "hevc") == 0) {
    dec_ctx_->pix_fmt = format;
  }
  return ret;
}

bool Decoder::CanReduceSurfacePoolSize(const AVCodecContext* context, const uint8_t* extradata,
                                       int size) {
  const AVCodecID codec = context->codec_id;
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return true;
  int hasBframes = 0;
  const int ret = codec == AV_CODEC_ID_H264
                      ? av_h264_extradata_has_bframes(context, extradata, size, &hasBframes)
                      : av_hevc_extradata_has_bframes(context, extradata, size, &hasBframes);
  // Unreadable sets count as having B-frames: a pool too large costs memory, one too small could
  // leave the decoder short of surfaces.
  if (ret < 0) {
    LLOG(WARNING) << "h264/h265 extradata parse failed or no sps found. we assume video has bframes";
    return false;
  }
  return hasBframes == 0;
}

int Decoder::SendPacket(const std::shared_ptr<AVPacket>& in_pkt) {
  CHECK(in_pkt != nullptr);
  // A first packet that is not a key frame is reported but still sent.
  if (!firstPacketSent_ && !(in_pkt->flags & AV_PKT_FLAG_KEY)) {
    LLOG(ERROR) << "first packet send to decoder is not key frame";
  }
  firstPacketSent_ = true;
  const int ret = avcodec_send_packet(dec_ctx_.get(), in_pkt.get());
  if (ret == AVERROR(EAGAIN)) {
    LLOG(VERBOSE) << "send_packet error EAGAIN";
  } else if (ret != 0) {
    LLOG(ERROR) << "send_packet err, code:" << ret << ", desc:" << AVErrorToString(ret);
  }
  return ret;
}

int Decoder::SendEOF() { return avcodec_send_packet(dec_ctx_.get(), nullptr); }

int Decoder::ReceiveFrame(std::shared_ptr<AVFrame>& out) {
  std::shared_ptr<AVFrame> frame = NewAVFrame();
  const int ret = avcodec_receive_frame(dec_ctx_.get(), frame.get());
  if (ret == 0) {
    if (dec_ctx_->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (!audioTimeStarted_) {
        nextAudioPts_ = frame->pts;
        audioTimeStarted_ = true;
      }
      // With a 1/90000 time base, 1024 samples at 48000 Hz last 1920 ticks: after a frame at 9000,
      // one without a pts gets 10920.
      if (frame->pts == AV_NOPTS_VALUE && nextAudioPts_ != AV_NOPTS_VALUE) frame->pts = nextAudioPts_;
      if (frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        nextAudioPts_ = frame->pts + av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate},
                                                  dec_ctx_->pkt_timebase);
      }
    }
    out = frame;
    return 0;
  }
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && ret != AVERROR_EXIT) {
    LLOG(ERROR) << "receive frame err, code" << ret << " , desc:" << AVErrorToString(ret);
  }
  return ret;
}

// Once SendEOF has started draining, the context takes new packets only after this call.
void Decoder::FlushBuffer() {
  avcodec_flush_buffers(dec_ctx_.get());
  firstPacketSent_ = false;
}

}  // namespace cvn
