// Length-prefixed H.264/HEVC packets re-framed as Annex-B, giving the bytes
// the mp4-to-Annex-B filter gives: in their own buffer where the filter
// inserts nothing, and for HEVC random-access pictures (where it puts the
// parameter sets before the first such unit) in a buffer used again once
// the packet before is let go, so that large key frames do not take new
// memory each.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
}

namespace cvn {

class AnnexBInPlace {
 public:
  // `extradata` is the stream's avcC/hvcC record; anything else, or a NAL
  // length size other than 4, leaves the converter unusable.
  // `parameterSets` is the filter's Annex-B extradata, which HEVC
  // random-access pictures take in front of their first IRAP unit.
  AnnexBInPlace(bool isH264, const uint8_t* extradata, int size, const uint8_t* parameterSets = nullptr,
                int parameterSetsSize = 0);

  bool usable() const { return usable_; }

  // True when the packet was converted. False leaves it untouched: it may
  // need parameter sets, is shared or not well formed (the filter takes it).
  // `*slice` tells whether an H.264 non-IDR slice was among the units.
  bool Convert(AVPacket* packet, bool* slice);

 private:
  bool Reframes(int type) const;
  // Into a buffer of the pool, the parameter sets before the unit at `irapAt`.
  bool ConvertWithParameterSets(AVPacket* packet, int64_t irapAt);
  AVBufferRef* OutputBuffer(size_t size);

  struct PoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
  };

  bool isH264_;
  bool usable_ = false;
  std::vector<uint8_t> parameterSets_;
  // Buffers of poolSize_ bytes; a larger picture makes a pool of larger
  // ones (the old pool goes once its buffers are back).
  std::shared_ptr<AVBufferPool> pool_;
  size_t poolSize_ = 0;
};

}  // namespace cvn
