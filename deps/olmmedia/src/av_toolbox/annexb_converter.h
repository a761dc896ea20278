// Length-prefixed (4-byte) H.264/HEVC packets turned into Annex-B, byte for
// byte as FFmpeg's mp4-to-Annex-B filters turn them, its state across
// packets included. Packets that take nothing but start codes are re-framed
// in their own buffer; those that take parameter sets (key frames) go to a
// buffer used again once the packet before is let go, so that large key
// frames do not take new memory each.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
}

namespace cvn {

class AnnexBConverter {
 public:
  // `extradata` is the stream's avcC/hvcC record and `parameterSets` the
  // filter's Annex-B extradata made from it. Another record, a NAL length
  // size other than 4, or sets the record does not give leave the converter
  // unusable (the filter then takes the stream).
  AnnexBConverter(bool isH264, const uint8_t* extradata, int size, const uint8_t* parameterSets,
                  int parameterSetsSize);

  bool usable() const { return usable_; }

  // 0 with the packet converted; AVERROR_INVALIDDATA (as the filter) for a
  // packet not well formed, or AVERROR(ENOMEM), leaving it as it was.
  int Convert(AVPacket* packet);
  // The state of a new stream, as the filter's after a flush.
  void Reset();

 private:
  // What the H.264 filter keeps between packets.
  struct H264State {
    bool newIdr = true;
    bool spsSeen = false;
    bool ppsSeen = false;
  };
  // Where the units and insertions of one packet go: counted (out null) or
  // written.
  struct Output {
    uint8_t* out = nullptr;
    int64_t size = 0;
    bool inserted = false;
  };

  int WalkH264(const uint8_t* data, int64_t size, H264State* state, Output* output) const;
  int WalkHevc(const uint8_t* data, int64_t size, Output* output) const;
  int Walk(const uint8_t* data, int64_t size, H264State* state, Output* output) const;
  AVBufferRef* OutputBuffer(size_t size);

  struct PoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
  };

  bool isH264_;
  bool usable_ = false;
  // The filter's extradata; for H.264 also its SPS and PPS parts.
  std::vector<uint8_t> parameterSets_;
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  H264State state_;
  // Buffers of poolSize_ bytes; a larger picture makes a pool of larger
  // ones (the old pool goes once its buffers are back).
  std::shared_ptr<AVBufferPool> pool_;
  size_t poolSize_ = 0;
};

}  // namespace cvn
