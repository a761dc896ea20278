/*
 * Passes frames to an FFmpeg encoder and packets back, returning FFmpeg's codes. Open must come
 * before ReceivePacket, since it allocates the buffer packet that encoded data lands in first.
 */
#include "av_toolbox/encoder.h"

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "llog/llog.h"

namespace cvn {

Encoder::Encoder(std::shared_ptr<AVCodecContext> context) : context_(std::move(context)) {}

Encoder::~Encoder() { av_packet_free(&bufferPkt_); }

int Encoder::Open() {
  const int ret = avcodec_open2(context_.get(), context_->codec, nullptr);
  if (ret < 0) {
    const char* name = context_->codec_id != AV_CODEC_ID_NONE ? avcodec_get_name(context_->codec_id) : "null";
    LLOG(ERROR) << "avcodec open encoder:" << name << " failed:" << AVErrorToString(ret);
  }
  // Done even when opening failed; a repeated Open keeps the packet it already has.
  if (bufferPkt_ == nullptr) bufferPkt_ = av_packet_alloc();
  CHECK(bufferPkt_ != nullptr);
  return ret;
}

int Encoder::SendFrame(const std::shared_ptr<AVFrame>& in_frame) {
  CHECK(in_frame != nullptr);
  std::shared_ptr<AVFrame> copy = CloneAVFrame(in_frame);
  if (!copy) return AVERROR(ENOMEM);
  // Cleared on the copy, so the caller's frame keeps its own picture type.
  copy->pict_type = AV_PICTURE_TYPE_NONE;
  const int ret = avcodec_send_frame(context_.get(), copy.get());
  if (ret == AVERROR(EAGAIN)) {
    LLOG(WARNING) << "send frame err EAGAIN, you should receive pkt first";
  } else if (ret < 0) {
    LLOG(WARNING) << "send frame err:" << AVErrorToString(ret);
  }
  return ret;
}

int Encoder::SendEOF() { return avcodec_send_frame(context_.get(), nullptr); }

int Encoder::ReceivePacket(std::shared_ptr<AVPacket>& out) {
  std::shared_ptr<AVPacket> packet = NewPacket();
  const int ret = avcodec_receive_packet(context_.get(), bufferPkt_);
  // On failure out becomes null, replacing what the caller held; EAGAIN is not logged because it
  // only means the encoder wants more input.
  if (ret < 0) {
    packet.reset();
    if (ret != AVERROR(EAGAIN)) LLOG(WARNING) << "receive pkt warning:" << AVErrorToString(ret);
  } else {
    av_packet_ref(packet.get(), bufferPkt_);
    av_packet_unref(bufferPkt_);
  }
  out = packet;
  return ret;
}

}  // namespace cvn
