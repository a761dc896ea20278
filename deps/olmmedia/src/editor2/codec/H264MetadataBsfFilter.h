// Rewrites the bitstream restriction of H.264 sequence parameter sets to
// num_reorder_frames 0 and max_dec_frame_buffering 1, so that pictures leave
// the decoder without reorder delay; for streams that announce reordering
// while they allow one reference frame at most.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor2/SettingKeys.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {

// One SPS NAL unit (header byte included, emulation prevention in place)
// with its two reordering fields replaced; false when it carries no
// bitstream restriction or cannot be read.
bool RewriteH264SpsReordering(const uint8_t* nal, size_t size, int numReorderFrames, int maxDecFrameBuffering,
                              std::vector<uint8_t>* out);

class H264MetadataBsfFilter {
 public:
  H264MetadataBsfFilter() = default;

  // The first PPS's SPS has VUI, at most one reference frame and reordering.
  bool ShouldFilter(const AVCodecContext* context, const Extradata& extradata);
  // avcC or Annex B extradata with every SPS rewritten.
  Extradata FilterExtradata(const Extradata& extradata);
  // Key packets only: their in-band SPS units rewritten.
  std::shared_ptr<AVPacket> Filter(const std::shared_ptr<AVPacket>& packet);
  std::shared_ptr<AVPacket> DoFilter(const std::shared_ptr<AVPacket>& packet);
  Extradata filtered_extradata() const { return filteredExtradata_ ? *filteredExtradata_ : Extradata(); }

 private:
  std::shared_ptr<Extradata> sourceExtradata_;
  std::shared_ptr<Extradata> filteredExtradata_;
  int lengthSize_ = 0;  // NAL length field of the packets; 0 for Annex B
};

}  // namespace cvn
