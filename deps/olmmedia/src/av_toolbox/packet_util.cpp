#include "av_toolbox/packet_util.h"

#include "llog/llog.h"

namespace cvn {

std::shared_ptr<AVPacket> NewPacket() {
  AVPacket* packet = av_packet_alloc();
  CHECK(packet != nullptr) << "malloc AVPacket return nullptr";
  return std::shared_ptr<AVPacket>(packet, [](AVPacket* p) { av_packet_free(&p); });
}

}  // namespace cvn

namespace olmmedia {

std::shared_ptr<AVFrame> MakeAVFrame() {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

}  // namespace olmmedia
