#include "codec_mp4v.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "av_toolbox/packet_util.h"
#include "av_toolbox/codec_bitreader.h"
#include "start_code_index.h"
#include "zero_pair_search.h"

namespace cvn::mp4repair {

namespace {

constexpr float kChance = 1048576.0f;
constexpr uint8_t kGroupOfVop = 0xB3;
constexpr uint8_t kVop = 0xB6;

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

bool IsSampleStart(const uint8_t* p) {
  return IsStartCode(p) && (p[3] == kGroupOfVop || p[3] == kVop);
}

// The zero pair search, read from the index where it holds the bytes.
int32_t FindZeroPairIn(const StartCodeIndex* index, const uint8_t* data, int32_t from,
                       int32_t end) {
  const uint8_t* found = nullptr;
  if (index && index->Find(data + from, data + end, &found)) {
    return found ? int32_t(found - data) : -1;
  }
  return FindZeroPair(data, from, end);
}

// First position in [from, size - 4] holding a start code whose fourth byte
// satisfies `accept`; -1 when none.
template <typename Accept>
int32_t FindStartCode(const StartCodeIndex* index, const uint8_t* data, int32_t from,
                      int32_t size, Accept accept) {
  for (int32_t p = from; p + 4 <= size; ++p) {
    p = FindZeroPairIn(index, data, p, size - 1);
    if (p < 0) return -1;
    if (data[p + 2] == 1 && accept(data[p + 3])) return p;
  }
  return -1;
}

// Where the search for the next sample may begin: after the VOP start code
// that belongs to a group-of-VOP header at `data`, else after offset 0.
int32_t NextSearchFrom(const StartCodeIndex* index, const uint8_t* data, int32_t size) {
  if (size >= 4 && IsStartCode(data) && data[3] == kGroupOfVop) {
    const int32_t vop =
        FindStartCode(index, data, 4, size, [](uint8_t c) { return c == kVop; });
    return vop < 0 ? size : vop + 1;
  }
  return 1;
}

// Reads the video object layer header after its start code as far as
// vop_time_increment_resolution; the bits of a time increment, 0 when the
// header does not read.
int IncrementBitsOfLayer(const uint8_t* data, size_t size) {
  BitReader bits(data, size);
  uint32_t v = 0;
  auto read = [&bits, &v](int n) { return bits.ReadBits(n, &v) ? v : 0xffffffffu; };
  read(1);  // random accessible
  read(8);  // object type
  uint32_t verid = 1;
  if (read(1) == 1) {
    verid = read(4);
    read(3);
  }
  if (read(4) == 15) read(16);  // pixel aspect ratio
  if (read(1) == 1) {
    read(3);  // chroma format, low delay
    if (read(1) == 1) {
      for (int n : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1}) read(n);  // VBV parameters
    }
  }
  const uint32_t shape = read(2);
  if (shape == 3 && verid != 1) read(4);
  if (read(1) != 1) return 0;  // marker
  const uint32_t resolution = read(16);
  if (resolution == 0 || resolution == 0xffffffffu || read(1) != 1) return 0;
  int n = 1;
  while ((1u << n) < resolution) ++n;
  return resolution == 1 ? 1 : n;
}

// Whether the VOP header after the start code at `data` reads: a known
// coding type, its time code with both marker bits set. `*intra` tells an
// I-VOP.
bool VopHeaderReads(const uint8_t* data, int32_t size, int increment_bits, bool* intra) {
  BitReader bits(data + 4, size_t(size - 4));
  uint32_t v = 0;
  if (!bits.ReadBits(2, &v)) return false;
  *intra = v == 0;
  // modulo_time_base: whole seconds as ones, then a zero.
  for (int seconds = 0;; ++seconds) {
    if (seconds > 60 || !bits.ReadBits(1, &v)) return false;
    if (v == 0) break;
  }
  if (!bits.ReadBits(1, &v) || v != 1) return false;
  if (increment_bits == 0) return true;
  return bits.Skip(size_t(increment_bits)) && bits.ReadBits(1, &v) && v == 1;
}

// A group-of-VOP header: its time code in range, the marker bit set.
bool GroupHeaderReads(const uint8_t* data, int32_t size) {
  BitReader bits(data + 4, size_t(size - 4));
  uint32_t hours = 0;
  uint32_t minutes = 0;
  uint32_t marker = 0;
  uint32_t seconds = 0;
  return bits.ReadBits(5, &hours) && bits.ReadBits(6, &minutes) && bits.ReadBits(1, &marker) &&
         bits.ReadBits(6, &seconds) && hours < 24 && minutes < 60 && marker == 1 && seconds < 60;
}

}  // namespace

int MP4VCodec::TimeIncrementBits() {
  if (layer_source_ != context) {
    layer_source_ = context;
    time_increment_bits_ = 0;
    const uint8_t* extra = context->extradata;
    const int size = context->extradata_size;
    for (int p = 0; extra != nullptr && p + 4 < size; ++p) {
      if (IsStartCode(extra + p) && (extra[p + 3] & 0xf0) == 0x20) {
        time_increment_bits_ = IncrementBitsOfLayer(extra + p + 4, size_t(size - p - 4));
        break;
      }
    }
  }
  return time_increment_bits_;
}

int32_t MP4VCodec::SampleEnd(const uint8_t* data, int32_t size) {
  const int32_t from = NextSearchFrom(nullptr, data, size);
  const int32_t end = FindStartCode(nullptr, data, from, size, [](uint8_t) { return true; });
  return end < 0 ? 0 : end;
}

MatchResult MP4VCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (context == nullptr || max_length < 8 || !IsSampleStart(data)) return result;
  int32_t vop = 0;
  if (data[3] == kGroupOfVop) {
    // A group-of-VOP header is no sample without the picture after it.
    if (!GroupHeaderReads(data, max_length)) return result;
    vop = NextSearchFrom(start_codes, data, max_length) - 1;
    if (vop + 8 > max_length) return result;
  }
  bool intra = false;
  if (!VopHeaderReads(data + vop, max_length - vop, TimeIncrementBits(), &intra)) return result;
  result.chance = kChance;
  result.keyframe = intra;
  return result;
}

Codec::OpenSample MP4VCodec::OpenSampleAt(const uint8_t* data, int32_t length) {
  OpenSample open;
  if (length < 4 || !IsSampleStart(data)) return open;
  // A picture holds no start code and no 23 zero bits in a row: the first
  // start code after the picture's that begins a sample of the track bounds
  // it; one that begins none lies in another track's bytes, and so do bytes
  // past three zeros.
  open.alone = true;
  open.reach = -1;
  for (int32_t p = NextSearchFrom(start_codes, data, length); p + 4 <= length; ++p) {
    p = FindZeroPairIn(start_codes, data, p, length - 1);
    if (p < 0) break;
    if (data[p + 2] == 0) {
      if (open.reach < 0) open.reach = p;
      continue;
    }
    if (Match(data + p, length - p).chance > 0) {
      open.bound = p;
      if (open.reach < 0) open.reach = p;
      return open;
    }
    open.alone = false;
  }
  return OpenSample();
}

bool MP4VCodec::EndsAtStartCodes() const { return true; }

bool MP4VCodec::IsWholeSample(const uint8_t* data, int32_t length) {
  if (context == nullptr || length < 4 || !IsSampleStart(data)) return false;
  if (data[3] == kGroupOfVop && NextSearchFrom(start_codes, data, length) >= length) return false;
  // A picture cut short is an error then, not a picture with concealed blocks.
  return Decode(data, length, true) >= 0;
}

int MP4VCodec::Decode(const uint8_t* data, int32_t size, bool strict) {
  FFmpegLogLevel quiet(AV_LOG_PANIC);
  const std::shared_ptr<AVFrame> frame = olmmedia::MakeAVFrame();
  if (!frame) return AVERROR(ENOMEM);
  const std::shared_ptr<AVPacket> packet = cvn::NewPacket();
  packet->data = padded_.Assign(data, size_t(size));
  packet->size = size;
  const int recognition = context->err_recognition;
  const AVDiscard idct = context->skip_idct;
  const int concealment = context->error_concealment;
  if (strict) {
    context->err_recognition |= AV_EF_EXPLODE;
    // Only whether the bitstream reads is wanted, not the picture: neither
    // its transform nor the concealment of what did not read, which costs
    // as much again as reading a cut picture.
    context->skip_idct = AVDISCARD_ALL;
    context->error_concealment = 0;
  }
  const int ret = decode(context, packet, frame);
  context->err_recognition = recognition;
  context->skip_idct = idct;
  context->error_concealment = concealment;
  packet->data = nullptr;
  packet->size = 0;
  return ret;
}

MatchResult MP4VCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  MatchResult result;
  // A start code at `limit` ends three bytes later, but never past the window.
  const int32_t end = limit < window_length ? std::min(limit + 3, window_length) : window_length;
  const int32_t from = NextSearchFrom(start_codes, data, window_length);
  const int32_t found = FindStartCode(start_codes, data, from, end, [](uint8_t c) {
    return c == kGroupOfVop || c == kVop;
  });
  if (found < 0) return result;
  result.offset = found;
  result.chance = kChance;
  return result;
}

}  // namespace cvn::mp4repair
