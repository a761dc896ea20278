/*
 * A bitstream filter context is created and initialised by Open, then fed and drained through
 * SendPacket and ReceivePacket. Those two pass FFmpeg's results through unchanged, so
 * AVERROR(EAGAIN) from a receive asks for more input. They need a context from a successful Open.
 */
#include "av_toolbox/bsf_filter.h"

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/filter_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace cvn {

int BSFFilter::Initialise() {
  // No context came back for the name, so there is nothing to initialise.
  if (!context_) return -1;
  const int ret = av_bsf_init(context_.get());
  if (ret < 0) LLOG(ERROR) << "bsf_init failed:" << ret << AVErrorToString(ret);
  return ret;
}

int BSFFilter::Open(const std::string& name, AVCodecID codec) {
  context_ = NewAVBSFContext(name, codec);
  return Initialise();
}

int BSFFilter::Open(const std::string& name, const AVStream* stream) {
  context_ = NewAVBSFContext(name, stream);
  return Initialise();
}

int BSFFilter::SetOptions(const std::string& options) {
  return av_set_options_string(context_->priv_data, options.c_str(), "=", ":");
}

int BSFFilter::SendPacket(const std::shared_ptr<AVPacket>& packet) {
  // On success the filter takes over the packet's reference and leaves the caller's packet blank.
  return av_bsf_send_packet(context_.get(), packet ? packet.get() : nullptr);
}

int BSFFilter::ReceivePacket(const std::shared_ptr<AVPacket>& packet) {
  return av_bsf_receive_packet(context_.get(), packet.get());
}

int BSFFilter::Init() { return av_bsf_init(context_.get()); }

void BSFFilter::Flush() {
  if (context_) av_bsf_flush(context_.get());
}

}  // namespace cvn
