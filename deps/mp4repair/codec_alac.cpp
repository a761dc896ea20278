/*
 * Measures an ALAC frame by walking its bits, then has FFmpeg decode exactly that many bytes as
 * confirmation. AlacConfig::Parse reads the cookie, AlacFrameBits checks the element order for the
 * channel count, and SkipElement steps over each element's header and coefficients. SkipResiduals
 * must follow the adaptive state value by value, since each code's width depends on the values
 * before it. Match reports a length only when both the walk and the decoder accept the data.
 */
#include "codec_alac.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "av_toolbox/packet_util.h"
#include "av_toolbox/codec_bitreader.h"
#include "endian.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

constexpr float kChance = 10000.0f;
// A frame whose first word began no reference frame: a video sample can read
// as a mono frame, so it yields to every other match.
constexpr float kUnusualFrameChance = 1.0f;
constexpr int32_t kMinFrameBytes = 12;
constexpr size_t kCookieSize = 24;

enum Element : uint32_t { kMono = 0, kPair = 1, kLfe = 3, kEnd = 7 };

// The channel elements of a frame, in order, for 1 to 8 channels.
struct Layout {
  size_t count;
  // Unused places are zero, which equals kMono, so loops must stop at `count`.
  uint32_t elements[5];
};
// Indexed by channels - 1; six channels are mono, pair, pair and low-frequency.
constexpr Layout kLayouts[8] = {{1, {kMono}},
                                {1, {kPair}},
                                {2, {kMono, kPair}},
                                {3, {kMono, kPair, kMono}},
                                {3, {kMono, kPair, kPair}},
                                {4, {kMono, kPair, kPair, kLfe}},
                                {5, {kMono, kPair, kPair, kMono, kLfe}},
                                {5, {kMono, kPair, kPair, kPair, kLfe}}};

// Rounds down, and gives 0 for 0 as well as for 1.
int Log2(uint32_t v) {
  int n = 0;
  while (v >>= 1) ++n;
  return n;
}

// One adaptive Golomb code: a unary prefix of up to 9 one bits, then either
// `escape_bits` raw bits or a k-bit remainder, of which only k - 1 bits are
// used when its value is 0 or 1.
bool ReadScalar(BitReader& bits, int k, int escape_bits, uint32_t* value) {
  uint32_t x = 0;
  bool one = true;
  while (x < 9) {
    if (!bits.ReadFlag(&one)) return false;
    if (!one) break;
    ++x;
  }
  if (x > 8) return bits.ReadBits(escape_bits, value);
  if (k != 1) {
    uint32_t high = 0;
    if (!bits.ReadBits(k - 1, &high)) return false;
    // Each prefix bit is worth 2^k - 1. With k = 3, prefix 2 and remainder bits 101, the value is
    // 14 + 5 - 1 = 18. When the first k - 1 bits are zero, the last bit is left for the next code.
    x = (x << k) - x;
    if (high != 0) {
      uint32_t low = 0;
      if (!bits.ReadBits(1, &low)) return false;
      x += ((high << 1) | low) - 1;
    }
  }
  *value = x;
  return true;
}

bool SkipResiduals(BitReader& bits, const AlacConfig& config, uint32_t samples, int bps,
                   uint32_t history_mult) {
  uint32_t history = uint32_t(config.initial_history);
  uint32_t sign_modifier = 0;
  for (uint32_t i = 0; i < samples; ++i) {
    if (bits.BitsLeft() == 0) return false;
    // The logarithm of at least 3 and a positive rice_limit keep k at 1 or more, as ReadScalar
    // needs.
    int k = std::min(Log2((history >> 9) + 3), config.rice_limit);
    uint32_t x = 0;
    if (!ReadScalar(bits, k, bps, &x)) return false;
    x += sign_modifier;
    sign_modifier = 0;
    if (x > 0xffff) {
      history = 0xffff;
    } else {
      history += x * history_mult - ((history * history_mult) >> 9);
    }
    // A low history means a run of zeros is coded by its length alone: a block of 5 moves i over
    // five samples without codes. The bound keeps i below `samples`.
    if (history < 128 && i + 1 < samples) {
      k = std::min(7 - Log2(history) + int((history + 16) >> 6), config.rice_limit);
      uint32_t block = 0;
      if (!ReadScalar(bits, k, 16, &block)) return false;
      if (block > 0) i += std::min(block, samples - i - 1);
      // The value after a run cannot be zero, so it is stored less one and the next pass adds it
      // back.
      if (block <= 0xffff) sign_modifier = 1;
      history = 0;
    }
  }
  return true;
}

bool SkipElement(BitReader& bits, const AlacConfig& config, int channels) {
  uint32_t value = 0;
  bool has_size = false;
  bool verbatim = false;
  if (!bits.Skip(4 + 12) || !bits.ReadFlag(&has_size)) return false;
  if (!bits.ReadBits(2, &value)) return false;
  const int extra_bits = int(value) * 8;
  if (!bits.ReadFlag(&verbatim)) return false;
  // A pair needs one bit more than a single channel: 24-bit audio with 8 extra bits gives 24 - 8 +
  // 1 = 17.
  const int bps = config.bit_depth - extra_bits + channels - 1;
  if (bps <= 0 || bps > 32) return false;
  uint32_t samples = config.frame_length;
  if (has_size && !bits.ReadBits(32, &samples)) return false;
  // A frame may state fewer samples than frame_length, but not none and not more.
  if (samples == 0 || samples > config.frame_length) return false;

  if (verbatim) {
    return bits.Skip(size_t(samples) * size_t(channels) * size_t(config.bit_depth));
  }
  uint32_t shift = 0;
  uint32_t left_weight = 0;
  if (!bits.ReadBits(8, &shift) || !bits.ReadBits(8, &left_weight)) return false;
  if (channels == 2 && left_weight != 0 && shift > 31) return false;
  uint32_t history_mult[2] = {0, 0};
  for (int ch = 0; ch < channels; ++ch) {
    uint32_t prediction = 0;
    uint32_t quant = 0;
    uint32_t order = 0;
    if (!bits.ReadBits(4, &prediction) || !bits.ReadBits(4, &quant)) return false;
    // Type 0 and the adaptive filter 15 are the predictors there are.
    if (prediction != 0 && prediction != 15) return false;
    if (!bits.ReadBits(3, &history_mult[ch]) || !bits.ReadBits(5, &order)) return false;
    if (order >= config.frame_length) return false;
    if (!bits.Skip(size_t(order) * 16)) return false;
  }
  // The low bits split off the samples stand between the headers of all channels and the first
  // residuals, so they are skipped here in one step.
  if (extra_bits > 0 &&
      !bits.Skip(size_t(samples) * size_t(channels) * size_t(extra_bits))) {
    return false;
  }
  for (int ch = 0; ch < channels; ++ch) {
    const uint32_t mult = history_mult[ch] * uint32_t(config.history_mult) / 4;
    if (!SkipResiduals(bits, config, samples, bps, mult)) return false;
  }
  return true;
}

}  // namespace

bool AlacConfig::Parse(const uint8_t* data, size_t size) {
  if (data == nullptr) return false;
  // Accepts the cookie bare or behind a 12-byte atom header, recognized by the name at byte 4.
  if (size >= kCookieSize + 12 && std::memcmp(data + 4, "alac", 4) == 0) {
    data += 12;
  } else if (size < kCookieSize) {
    return false;
  }
  frame_length = ReadBigEndian32(data);
  bit_depth = data[5];
  history_mult = data[6];
  initial_history = data[7];
  rice_limit = data[8];
  channels = data[9];
  // The upper limit on channels is left to AlacFrameBits, which refuses more than 8.
  return frame_length > 0 && bit_depth > 0 && bit_depth <= 32 && channels > 0 && rice_limit > 0;
}

int64_t AlacFrameBits(const AlacConfig& config, const uint8_t* data, size_t size) {
  if (config.channels < 1 || config.channels > 8) return -1;
  const Layout& layout = kLayouts[config.channels - 1];
  BitReader bits(data, size);
  uint32_t element = 0;
  for (size_t i = 0; i < layout.count; ++i) {
    if (!bits.ReadBits(3, &element) || element != layout.elements[i]) return -1;
    if (!SkipElement(bits, config, element == kPair ? 2 : 1)) return -1;
  }
  if (!bits.ReadBits(3, &element) || element != kEnd) return -1;
  // Counts bits up to the end tag without rounding to a byte; Match does that, turning 1001 bits
  // into 126 bytes.
  return int64_t(bits.BitsRead());
}

MatchResult ALACCodec::Match(const uint8_t* data, int32_t max_length) {
  if (context == nullptr) throw std::string("Missing context for alac codec.");
  MatchResult result;
  AlacConfig config;
  if (!avcodec_is_open(context) || max_length <= 0 ||
      !config.Parse(context->extradata, size_t(std::max(context->extradata_size, 0)))) {
    return result;
  }
  const int64_t bits = AlacFrameBits(config, data, size_t(max_length));
  if (bits <= 0) return result;
  const int32_t bytes = int32_t((bits - 1) / 8 + 1);
  LLOG(INFO) << "Alac length in bits: " << bits << " in bytes: " << bytes;
  if (bytes < kMinFrameBytes) return result;

  FFmpegLogLevel quiet(AV_LOG_PANIC);
  const std::shared_ptr<AVFrame> frame = olmmedia::MakeAVFrame();
  if (!frame) throw std::string("Could not create AVFrame");
  const std::shared_ptr<AVPacket> packet = cvn::NewPacket();
  packet->data = padded_.Assign(data, size_t(bytes));
  packet->size = bytes;
  const int ret = decode(context, packet, frame);
  // The bytes came from padded_, not from the packet, so the pointer is cleared before the packet
  // is released.
  packet->data = nullptr;
  packet->size = 0;
  if (ret < 0) return result;
  result.length = bytes;
  const auto& known = stats.beginnings4;
  // Without any recorded beginnings there is nothing to compare with, so the frame gets the full
  // chance.
  const bool usual = known.empty() || known.count(int32_t(ReadBigEndian32(data))) != 0;
  result.chance = usual ? kChance : kUnusualFrameChance;
  return result;
}

}  // namespace cvn::mp4repair
