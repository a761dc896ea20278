/*
 * Lowers the reorder depth announced by H.264 parameter sets by editing the SPS bit by bit: bits
 * before the two fields are copied, new values are written and the result is escaped again. The
 * same edit serves avcC, Annex B and length-prefixed data, and data that yields no edit passes on
 * unchanged. FilterExtradata has to run before Filter, since it stores the source and filtered
 * extradata and the length-field size that packet handling reads; until then Filter hands packets
 * back as they came.
 */
#include "editor2/codec/H264MetadataBsfFilter.h"

#include <cstring>

#include "av_toolbox/codec_bitreader.h"
#include "av_toolbox/codec_h264params.h"
#include "av_toolbox/packet_util.h"
#include "llog/llog.h"

namespace cvn {
namespace {

constexpr int kSpsType = 7;
constexpr size_t kMaxSpsBytes = 4096;

// Bits in the unsigned Exp-Golomb code of the value: n zeros, a one and n more bits, where n is
// the floor of log2(value + 1). Value 0 takes 1 bit, 1 takes 3, and 4 takes 5. The sum is 64 bits
// wide so that 0xFFFFFFFF + 1 does not wrap to zero.
int GolombLength(uint32_t value) {
  int bits = 0;
  for (uint64_t v = uint64_t(value) + 1; v > 1; v >>= 1) ++bits;
  return 2 * bits + 1;
}

class BitWriter {
 public:
  // Bits fill each byte from the top. A new byte starts as zero, so only ones need setting and an
  // unfinished last byte is already padded.
  void Put(uint32_t bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
    ++count_;
  }
  // Value 0 becomes 1 and value 1 becomes 010: length 3 gives one leading zero, then the two bits
  // of code 2.
  void PutGolomb(uint32_t value) {
    const int length = GolombLength(value);
    const uint64_t code = uint64_t(value) + 1;
    for (int i = 0; i < length / 2; ++i) Put(0);
    for (int i = length / 2; i >= 0; --i) Put((code >> i) & 1);
  }
  std::vector<uint8_t> Finish() {
    Put(1);  // rbsp_stop_one_bit, then zeros to the byte
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

uint32_t BitAt(const std::vector<uint8_t>& bytes, size_t bit) { return (bytes[bit / 8] >> (7 - bit % 8)) & 1; }

// 00 00 followed by 00..03 gets an emulation-prevention 03.
void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out) {
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    // The count restarts after an inserted 03, so 00 00 00 00 becomes 00 00 03 00 00 and not a
    // longer run of escapes.
    if (zeros >= 2 && byte <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    out->push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

// Calls `unit` for each NAL unit of Annex B bytes (`lengthSize` 0) or of
// length-prefixed bytes; false when a length runs past the end.
template <typename Visit>
bool ForEachUnit(const uint8_t* data, size_t size, int lengthSize, Visit unit) {
  if (lengthSize == 0) {
    ForEachAnnexBUnit(data, size, unit);
    return true;
  }
  size_t at = 0;
  while (at + size_t(lengthSize) <= size) {
    size_t length = 0;
    for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[at + i];
    at += size_t(lengthSize);
    // The loop condition keeps at within size, so the subtraction cannot wrap, whereas at + length
    // could overflow for a large length field.
    if (length > size - at) return false;
    unit(data + at, length);
    at += length;
  }
  return at == size;
}

// Annex B units get a four-byte start code whatever the source used, so the output can change size
// even where a unit is untouched.
void AppendUnit(const uint8_t* nal, size_t size, int lengthSize, std::vector<uint8_t>* out) {
  if (lengthSize == 0) {
    out->insert(out->end(), {0, 0, 0, 1});
  } else {
    for (int i = lengthSize - 1; i >= 0; --i) out->push_back(uint8_t(size >> (8 * i)));
  }
  out->insert(out->end(), nal, nal + size);
}

// The bytes with every SPS rewritten; false when none was.
bool RewriteUnits(const uint8_t* data, size_t size, int lengthSize, std::vector<uint8_t>* out) {
  bool rewritten = false;
  std::vector<uint8_t> result;
  // The result is built aside and moved to out only on success; a broken length in the last unit
  // therefore discards earlier rewrites too, and the caller keeps its original bytes.
  const bool whole = ForEachUnit(data, size, lengthSize, [&](const uint8_t* nal, size_t n) {
    std::vector<uint8_t> sps;
    if ((nal[0] & 0x1F) == kSpsType && RewriteH264SpsReordering(nal, n, 0, 1, &sps)) {
      AppendUnit(sps.data(), sps.size(), lengthSize, &result);
      rewritten = true;
    } else {
      AppendUnit(nal, n, lengthSize, &result);
    }
  });
  if (!whole || !rewritten) return false;
  *out = std::move(result);
  return true;
}

// avcC with its SPS entries rewritten.
bool RewriteAvcC(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (size < 7) return false;
  std::vector<uint8_t> result(data, data + 5);
  size_t at = 5;
  bool rewritten = false;
  for (int kind = 0; kind < 2; ++kind) {
    if (at >= size) return false;
    // The first pass reads the SPS list, whose count is the low five bits, and the second the PPS
    // list, whose count is the whole byte. The count byte is copied entire, so its upper bits
    // survive.
    const int count = kind == 0 ? (data[at] & 0x1F) : data[at];
    result.push_back(data[at++]);
    for (int i = 0; i < count; ++i) {
      if (at + 2 > size) return false;
      const size_t length = (size_t(data[at]) << 8) | data[at + 1];
      at += 2;
      if (length == 0 || length > size - at) return false;
      std::vector<uint8_t> sps;
      // The unit points either into the input or into sps, which must therefore live until the
      // insert below.
      const uint8_t* unit = data + at;
      size_t n = length;
      if (kind == 0 && RewriteH264SpsReordering(unit, length, 0, 1, &sps)) {
        unit = sps.data();
        n = sps.size();
        rewritten = true;
      }
      if (n > 0xFFFF) return false;
      result.push_back(uint8_t(n >> 8));
      result.push_back(uint8_t(n));
      result.insert(result.end(), unit, unit + n);
      at += length;
    }
  }
  result.insert(result.end(), data + at, data + size);  // profile extensions
  if (!rewritten) return false;
  *out = std::move(result);
  return true;
}

}  // namespace

bool RewriteH264SpsReordering(const uint8_t* nal, size_t size, int numReorderFrames, int maxDecFrameBuffering,
                              std::vector<uint8_t>* out) {
  if (nal == nullptr || size < 2 || (nal[0] & 0x1F) != kSpsType) return false;
  int32_t id = 0;
  H264sps sps;
  if (!H264ParamSets::ParseSps(nal, size, &id, &sps) || !sps.vui_present || !sps.bitstream_restriction) {
    return false;
  }
  std::vector<uint8_t> rbsp = UnescapeRbsp(nal + 1, size - 1, kMaxSpsBytes);
  while (!rbsp.empty() && rbsp.back() == 0) rbsp.pop_back();
  if (rbsp.empty()) return false;
  // The two fields end the VUI, and the VUI ends the SPS: they lie right
  // before the stop bit, with the lengths of the values the reader found.
  size_t stop = rbsp.size() * 8 - 1;
  while (BitAt(rbsp, stop) == 0) --stop;
  // The fields are found backwards from the stop bit. Old values 2 and 4 take 3 + 5 = 8 bits, so
  // with the stop bit at 100 they start at 92; the new values 0 and 1 take only 1 + 3 bits.
  const size_t length = size_t(GolombLength(uint32_t(sps.max_num_reorder_frames))) +
                        size_t(GolombLength(uint32_t(sps.max_dec_frame_buffering)));
  if (stop < length) return false;
  const size_t start = stop - length;
  // Reading the fields again from the computed start proves the position: both values must match
  // and the reader must end exactly on the stop bit, or other SPS bits would be overwritten.
  BitReader check(rbsp.data(), rbsp.size());
  if (!check.Skip(start) || check.ReadGolomb() != sps.max_num_reorder_frames ||
      check.ReadGolomb() != sps.max_dec_frame_buffering || check.BitsRead() != stop) {
    return false;
  }
  BitWriter writer;
  for (size_t bit = 0; bit < start; ++bit) writer.Put(BitAt(rbsp, bit));
  writer.PutGolomb(uint32_t(numReorderFrames));
  writer.PutGolomb(uint32_t(maxDecFrameBuffering));
  out->assign(nal, nal + 1);
  AppendEscaped(writer.Finish(), out);
  return true;
}

bool H264MetadataBsfFilter::ShouldFilter(const AVCodecContext*, const Extradata& extradata) {
  if (extradata.empty()) {
    LLOG(WARNING) << "invalid pts, won't filter";
    return false;
  }
  H264ParamSets sets;
  const H264pps* pps = nullptr;
  const H264sps* sps = nullptr;
  if (!sets.ParseExtradata(extradata.data(), size_t(extradata.size())) || !sets.First(&pps, &sps)) {
    return false;
  }
  return sps->vui_present && sps->max_num_ref_frames <= 1 && sps->max_num_reorder_frames > 0;
}

Extradata H264MetadataBsfFilter::FilterExtradata(const Extradata& extradata) {
  sourceExtradata_ = std::make_shared<Extradata>(extradata);
  std::vector<uint8_t> rewritten;
  const uint8_t* data = extradata.data();
  const size_t size = size_t(extradata.size());
  bool done = false;
  // An avcC record begins with version byte 1, while Annex B begins with a zero. The low two bits
  // of byte 4 hold the length-field size minus one, so 0xFF gives 4.
  if (size > 0 && data[0] == 1) {
    lengthSize_ = size > 4 ? (data[4] & 3) + 1 : 4;
    done = RewriteAvcC(data, size, &rewritten);
  } else {
    lengthSize_ = 0;
    done = RewriteUnits(data, size, 0, &rewritten);
  }
  filteredExtradata_ = std::make_shared<Extradata>(
      done ? Extradata(rewritten.data(), int(rewritten.size())) : extradata);
  return *filteredExtradata_;
}

std::shared_ptr<AVPacket> H264MetadataBsfFilter::Filter(const std::shared_ptr<AVPacket>& packet) {
  if (!sourceExtradata_ || !packet || !(packet->flags & AV_PKT_FLAG_KEY)) return packet;
  const int prefix = sourceExtradata_->size();
  // Swapping the known prefix avoids parsing the packet: with a prefix of 40 bytes, filtered
  // extradata of 39 and a packet of 1000, the joined packet has 999. The units after the prefix
  // are copied without a search for more SPS.
  if (lengthSize_ == 0 && prefix > 0 && packet->size >= prefix &&
      std::memcmp(packet->data, sourceExtradata_->data(), size_t(prefix)) == 0) {
    // The key packet begins with the parameter sets of the extradata.
    const int size = filteredExtradata_->size() + packet->size - prefix;
    std::shared_ptr<AVPacket> joined = NewPacketWithSize(size);
    std::memcpy(joined->data, filteredExtradata_->data(), size_t(filteredExtradata_->size()));
    std::memcpy(joined->data + filteredExtradata_->size(), packet->data + prefix, size_t(packet->size - prefix));
    av_packet_copy_props(joined.get(), packet.get());
    return joined;
  }
  return DoFilter(packet);
}

std::shared_ptr<AVPacket> H264MetadataBsfFilter::DoFilter(const std::shared_ptr<AVPacket>& packet) {
  std::vector<uint8_t> rewritten;
  if (!RewriteUnits(packet->data, size_t(packet->size), lengthSize_, &rewritten)) return packet;
  std::shared_ptr<AVPacket> out = NewPacketFromBuf(rewritten.data(), int(rewritten.size()), packet->pts,
                                                   packet->dts, true, packet->stream_index);
  av_packet_copy_props(out.get(), packet.get());
  return out;
}

}  // namespace cvn
