// Length-prefixed H.264/HEVC packets re-framed as Annex-B in their own
// buffer, for the packets on which the mp4-to-Annex-B filter inserts nothing:
// the same bytes the filter gives, without a new buffer and a copy.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
}

namespace cvn {

class AnnexBInPlace {
 public:
  // `extradata` is the stream's avcC/hvcC record; anything else, or a NAL
  // length size other than 4, leaves the converter unusable.
  AnnexBInPlace(bool isH264, const uint8_t* extradata, int size);

  bool usable() const { return usable_; }

  // True when the packet was converted. False leaves it untouched: it may
  // need parameter sets, is shared or not well formed (the filter takes it).
  // `*slice` tells whether an H.264 non-IDR slice was among the units.
  bool Convert(AVPacket* packet, bool* slice) const;

 private:
  bool Reframes(int type) const;

  bool isH264_;
  bool usable_ = false;
};

}  // namespace cvn
