// Fuzzes our Annex-B conversion against FFmpeg's own filters: runs of H.264
// or HEVC packets (units the input describes, or raw bytes), with flushes,
// must give the filter's bytes or fail where it fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/annexb_converter.h"
#include "av_toolbox/packet_util.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/defs.h>
#include <libavutil/log.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the codec configuration record from which both the filter and our converter are set up,
// so that they agree on parameter sets and on the size of the length fields.
Bytes Record(bool h264) {
  if (h264) {
    return {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80};
  }
  Bytes b(23, 0);
  b[0] = 1;
  b[21] = 0x0F;
  b[22] = 3;
  for (const Bytes& set : {Bytes{0x40, 0x01, 0x0C, 0x01}, Bytes{0x42, 0x01, 0x01, 0x60}, Bytes{0x44, 0x01, 0xC1}}) {
    // The array header carries the unit type taken from the set's first byte: 0x40 gives (0x40 >>
    // 1) & 0x3F = 32, stored as 0xA0. Then come a 16-bit count of one and a 16-bit length.
    b.insert(b.end(), {uint8_t(0x80 | ((set[0] >> 1) & 0x3F)), 0, 1, 0, uint8_t(set.size())});
    b.insert(b.end(), set.begin(), set.end());
  }
  return b;
}

// FFmpeg's filter and our converter, prepared from one record and fed the same packets. Any
// difference between them traps, which the fuzzer reports as a crash.
struct Pair {
  explicit Pair(bool h264) {
    const Bytes record = Record(h264);
    av_bsf_alloc(av_bsf_get_by_name(h264 ? "h264_mp4toannexb" : "hevc_mp4toannexb"), &bsf);
    bsf->par_in->codec_id = h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    // The codec parameters free this memory with av_free, so it must come from FFmpeg's allocator,
    // and FFmpeg expects zeroed padding behind it.
    bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(bsf->par_in->extradata, record.data(), record.size());
    bsf->par_in->extradata_size = static_cast<int>(record.size());
    if (av_bsf_init(bsf) < 0) __builtin_trap();
    // Has to follow av_bsf_init, which fills the output extradata passed in here.
    converter = std::make_unique<cvn::AnnexBConverter>(h264, record.data(), static_cast<int>(record.size()),
                                                       bsf->par_out->extradata, bsf->par_out->extradata_size);
    if (!converter->usable()) __builtin_trap();
  }
  ~Pair() { av_bsf_free(&bsf); }
  void Check(const Bytes& input) {
    if (input.empty()) return;  // an empty packet ends the filter's stream
    // Each side gets its own copy, because both write their result back into the packet they are
    // given.
    std::shared_ptr<AVPacket> filtered = cvn::NewPacketWithSize(static_cast<int>(input.size()));
    std::memcpy(filtered->data, input.data(), input.size());
    std::shared_ptr<AVPacket> ours = cvn::NewPacketWithSize(static_cast<int>(input.size()));
    std::memcpy(ours->data, input.data(), input.size());
    const bool filterOk = av_bsf_send_packet(bsf, filtered.get()) == 0 &&
                          av_bsf_receive_packet(bsf, filtered.get()) == 0;
    const bool ourOk = converter->Convert(ours.get()) == 0;
    if (filterOk != ourOk) __builtin_trap();
    if (!ourOk) {
      // A failed conversion must leave the packet exactly as it came.
      if (ours->size != static_cast<int>(input.size()) || std::memcmp(ours->data, input.data(), input.size()) != 0) {
        __builtin_trap();
      }
      return;
    }
    if (filtered->size != ours->size || std::memcmp(filtered->data, ours->data, ours->size) != 0) __builtin_trap();
    // FFmpeg's bit readers may read beyond the payload, so the converted packet needs zeroed
    // padding as well.
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) {
      if (ours->data[ours->size + i] != 0) __builtin_trap();
    }
  }
  AVBSFContext* bsf = nullptr;
  std::unique_ptr<cvn::AnnexBConverter> converter;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  Pair pair((data[0] & 1) != 0);
  size_t at = 1;
  auto next = [&]() -> int { return at < size ? data[at++] : -1; };
  for (int packets = 0; packets < 64 && at < size; ++packets) {
    const int op = next();
    Bytes packet;
    if ((op & 3) == 2) {
      // Both sides drop their state together; otherwise later packets would differ for no fault of
      // the conversion.
      av_bsf_flush(pair.bsf);
      pair.converter->Reset();
      continue;
    }
    if ((op & 3) == 1) {  // raw bytes
      const int n = next();
      for (int i = 0; i < n && at < size; ++i) packet.push_back(data[at++]);
    } else {  // units: a header byte, a length, the rest of the unit
      // Bits 2 and 3 of the operation give one to four units: 0x0C yields 1 + 3 = 4.
      const int units = 1 + ((op >> 2) & 3);
      for (int u = 0; u < units && at < size; ++u) {
        const int header = next();
        const int length = next();
        if (header < 0 || length < 0) break;
        Bytes unit;
        // The length includes the header byte. Zero makes an empty unit with a bare length field,
        // and bytes missing at the end of the input become zeros.
        if (length > 0) unit.push_back(static_cast<uint8_t>(header));
        for (int i = 1; i < length; ++i) unit.push_back(at < size ? data[at++] : 0);
        const uint32_t n = static_cast<uint32_t>(unit.size());
        packet.insert(packet.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        packet.insert(packet.end(), unit.begin(), unit.end());
      }
      // One byte is too short for a length field, which tests how both sides treat a truncated
      // tail.
      if ((op & 3) == 3) packet.push_back(static_cast<uint8_t>(op >> 4));  // a byte left over
    }
    pair.Check(packet);
  }
  return 0;
}
