// One FFmpeg bitstream filter over shared packets.
#pragma once

#include <memory>
#include <string>

#include "av_toolbox/packet_util.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace cvn {

class BSFFilter {
 public:
  // 0 or more on success, -1 for an unknown filter, else av_bsf_init's error.
  int Open(const std::string& name, AVCodecID codec);
  int Open(const std::string& name, const AVStream* stream);
  // "key=value:key=value" on the filter's private options: the count set or
  // a negative error.
  int SetOptions(const std::string& options);
  // An empty packet, or one without data and side data, starts draining.
  int SendPacket(const std::shared_ptr<AVPacket>& packet);
  int ReceivePacket(const std::shared_ptr<AVPacket>& packet);
  int Init();
  // Drops what the filter holds and forgets an end of input it was sent.
  void Flush();

  const AVBSFContext* context() const { return context_.get(); }

 private:
  int Initialise();

  std::shared_ptr<AVBSFContext> context_;
};

}  // namespace cvn
