/*
 * Walks the bits of a raw AAC block without rebuilding samples; the position after the end element
 * gives its byte length. ParseConfig turns the decoder configuration into the Config that
 * FrameLength and BeginsFrame pass to ReadBlock, which checks each channel element against it and
 * hands the element to its reader. The readers share one bit position and must run in syntax
 * order, since earlier fields set the number and width of later ones: window information, then
 * section data, then scale factors and spectrum. A refused value returns false at once, while
 * running out of bytes shows in Bits::Failed, a difference BeginsFrame relies on.
 */
#include "codec_aac_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec_aac_codebooks.h"

namespace cvn::mp4repair::aac {

namespace {

// The numbers are those of the two-bit field, so each value read has a name. Only gain control
// tells the three long sequences apart; the other readers ask just for kEightShort.
enum WindowSequence { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };
// Four-bit book numbers as section data gives them. Books 1 to 11 carry spectral codewords, 0
// carries nothing, and 13 to 15 have an entry among the scale factors but no spectrum. Refusing 12
// on reading keeps the numbers passed to SpectrumBook within 1 to 11.
enum BandType { kZeroBook = 0, kEscapeBook = 11, kReservedBook = 12, kNoiseBook = 13 };
constexpr int kIntensityBook2 = 14;
constexpr int kIntensityBook = 15;
// Capacity of the list of channel elements in ReadBlock, which refuses a seventeenth, so a
// configuration naming more than 16 never yields a length.
constexpr int kMaxElements = 16;
constexpr int kMain = 1;
constexpr int kSsr = 3;
constexpr int kLongTermPrediction = 4;
// Largest TNS filter order in a long window: of AAC Main, of the others.
constexpr uint32_t kMaxTnsOrderMain = 20;
constexpr uint32_t kMaxTnsOrder = 12;
// Bands that AAC Main's prediction covers, by sampling frequency index.
constexpr int kPredictionBands[] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34, 34};
// Bands that long-term prediction covers in a long window.
constexpr int kLongTermBands = 40;

// Scale factor band offsets of a 1024-sample frame and of a 128-sample
// short window, by sampling frequency.
const uint16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                            56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                            240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
const uint16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,
                            48,  52,  56,  64,  72,  80,  88,  100, 112, 124, 140, 156,
                            172, 192, 216, 240, 268, 304, 344, 384, 424, 464, 504, 544,
                            584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
const uint16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                            64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                            240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                            640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
const uint16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                            64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                            240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                            640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
const uint16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,
                            52,  60,  68,  76,  84,  92,  100, 108, 116, 124, 136, 148,
                            160, 172, 188, 204, 220, 240, 260, 284, 308, 336, 364, 396,
                            432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
const uint16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,
                            88,  100, 112, 124, 136, 148, 160, 172, 184, 196, 212,
                            228, 244, 260, 280, 300, 320, 344, 368, 396, 424, 456,
                            492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
const uint16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120,
                           132, 144, 156, 172, 188, 204, 220, 236, 252, 268, 288,
                           308, 328, 348, 372, 396, 420, 448, 476, 508, 544, 580,
                           620, 664, 712, 764, 820, 880, 944, 1024};
const uint16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
const uint16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
const uint16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
const uint16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
const uint16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

// Band b covers the samples from offsets[b] up to, but not including, offsets[b + 1], so there is
// one offset more than there are bands.
struct BandTable {
  const uint16_t* offsets;
  int bands;
};

// Takes the array by reference so that its length is known at compile time: the 13 offsets of
// kShort96 give 12 bands.
template <size_t N>
constexpr BandTable Bands(const uint16_t (&offsets)[N]) {
  return BandTable{offsets, int(N) - 1};
}

// By sampling frequency index 0 (96000 Hz) to 12 (7350 Hz).
const BandTable kLongBands[] = {Bands(kLong96), Bands(kLong96), Bands(kLong64), Bands(kLong48),
                                Bands(kLong48), Bands(kLong32), Bands(kLong24), Bands(kLong24),
                                Bands(kLong16), Bands(kLong16), Bands(kLong16), Bands(kLong8),
                                Bands(kLong8)};
// The counts run from 12 to 15 bands, so a four-bit max_sfb can exceed them; ReadIcsInfo checks it
// before the offsets are used.
const BandTable kShortBands[] = {Bands(kShort96), Bands(kShort96), Bands(kShort96),
                                 Bands(kShort48), Bands(kShort48), Bands(kShort48),
                                 Bands(kShort24), Bands(kShort24), Bands(kShort16),
                                 Bands(kShort16), Bands(kShort16), Bands(kShort8),
                                 Bands(kShort8)};
constexpr int kSamplingIndexes = 13;
const int kFrequencies[kSamplingIndexes] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};

// Most-significant-first bits; reading past the end marks the reader failed
// (and reads zeros), so a caller checks once after a run of fields.
class Bits {
 public:
  // Keeps only a pointer to the bytes, which must outlive the reader.
  Bits(const uint8_t* data, size_t size) : data_(data), size_(size), limit_(size * 8) {}

  // Returns the next n bits without moving, for n from 1 to 32; n = 0 would shift a 64-bit word by
  // 64, which is undefined. At position 13 with n = 3 it loads from byte 1, shifts out 5 bits and
  // returns the last three bits of that byte.
  uint32_t Peek(int n) const {
    const size_t byte = pos_ >> 3;
    uint64_t word = 0;
    // The eight-byte load is used only where it fits within the data; near the end, bytes are
    // gathered singly with zeros in place of those past it.
    if (byte + 8 <= size_) {
      std::memcpy(&word, data_ + byte, 8);
      word = __builtin_bswap64(word);
    } else {
      for (size_t i = 0; i < 8; ++i) {
        word = (word << 8) | (byte + i < size_ ? data_[byte + i] : 0);
      }
    }
    return uint32_t((word << (pos_ & 7)) >> (64 - n));
  }
  uint32_t Read(int n) {
    if (n == 0) return 0;
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  bool Flag() { return Read(1) != 0; }
  // Moves without a check, even past the end. That is harmless to later reads, which give zeros
  // there, but the caller has to ask Failed before it trusts a value.
  void Skip(size_t n) { pos_ += n; }
  // Rounds up to a byte boundary counted from the start of the data: 13 becomes 16, and 16 stays.
  void Align() { pos_ = (pos_ + 7) & ~size_t(7); }
  // A position equal to the limit is no failure: the last field may end on the last bit.
  bool Failed() const { return pos_ > limit_; }
  size_t Position() const { return pos_; }
  void SetPosition(size_t pos) { pos_ = pos; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

  // One codeword of a code book and, with `signs`, its sign bits.
  const DecodeEntry& Code(const DecodeEntry* book, bool signs = false) {
    // Peeks as many bits as the longest codeword has, so one peek serves both tables; the top 8 of
    // the 19 bits index the root.
    const uint32_t peek = Peek(kLongestCode);
    const DecodeEntry* entry = &book[peek >> (kLongestCode - kRootBits)];
    if (entry->length == 0) {
      // Selects the sub_bits bits right after the root's 8. With sub_bits = 4, unused is 7: the
      // shift drops the last 7 of the 19 bits and the mask keeps the 4 before them.
      const int unused = kLongestCode - kRootBits - entry->sub_bits;
      entry = &book[entry->sub_table + ((peek >> unused) & ((1u << entry->sub_bits) - 1))];
    }
    Skip(signs ? entry->skip : entry->length);
    return *entry;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t limit_;
  size_t pos_ = 0;
};

// The bits of a stretch of codewords, kept in a register: at least 32 of
// them after each Refill (zeros past the end, as Bits reads).
class CachedBits {
 public:
  explicit CachedBits(const Bits& bits)
      : data_(bits.Data()), size_(bits.Size()), byte_(bits.Position() >> 3) {
    // Two refills load 64 bits from the byte holding the position, and the bits of that byte
    // already consumed are then dropped. At least 57 remain, and Position returns the same place
    // as in `bits`.
    Refill();
    Refill();
    const int unaligned = int(bits.Position() & 7);
    cache_ <<= unaligned;
    count_ -= unaligned;
  }
  void Refill() {
    // With more than 32 bits held, another word would not fit, and the shift below would be
    // negative.
    if (count_ > 32) return;
    uint32_t word = 0;
    if (byte_ + 4 <= size_) {
      std::memcpy(&word, data_ + byte_, 4);
      word = __builtin_bswap32(word);
    } else {
      for (size_t i = 0; i < 4; ++i) word = (word << 8) | (byte_ + i < size_ ? data_[byte_ + i] : 0);
    }
    // Places the word right under the bits held: with 20 held it moves up by 12. The OR works
    // because Skip shifts zeros into the free low bits.
    cache_ |= uint64_t(word) << (32 - count_);
    count_ += 32;
    byte_ += 4;
  }
  uint32_t Peek(int n) const { return uint32_t(cache_ >> (64 - n)); }
  // The caller must not skip more bits than are held, as nothing here checks the count; one Refill
  // covers up to 32.
  void Skip(int n) {
    cache_ <<= n;
    count_ -= n;
  }
  // Bits loaded less bits not yet consumed. Zeros loaded past the end count too, so the result can
  // pass the limit and make Bits::Failed true.
  size_t Position() const { return byte_ * 8 - size_t(count_); }

  // Same two-step lookup as Bits::Code, but it also steps over the sign bits, as spectral
  // codewords need.
  const DecodeEntry& Code(const DecodeEntry* book) {
    const uint32_t peek = Peek(kLongestCode);
    const DecodeEntry* entry = &book[peek >> (kLongestCode - kRootBits)];
    if (entry->length == 0) {
      const int unused = kLongestCode - kRootBits - entry->sub_bits;
      entry = &book[entry->sub_table + ((peek >> unused) & ((1u << entry->sub_bits) - 1))];
    }
    Skip(entry->skip);
    return *entry;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t byte_;
  uint64_t cache_ = 0;
  int count_ = 0;
};

// For eight short windows the first `groups` entries of group_length add up to 8; a long window is
// one group of length 1. `bands` points into the static tables, so copies of this struct stay
// valid.
struct IcsInfo {
  int window_sequence = kOnlyLong;
  int max_sfb = 0;
  int groups = 1;
  int group_length[8] = {1};
  const BandTable* bands = nullptr;
};

// At most 8 groups and 51 bands occur, so band_type has room for both. It starts uninitialized:
// ReadSectionData must succeed before entries below `groups` and max_sfb are read.
struct ChannelStream {
  IcsInfo info;
  // Written by the section data for every band read later.
  uint8_t band_type[8][64];
};

// Long-term prediction of one channel: lag, coefficient and a flag a band.
void SkipLongTermPrediction(Bits& bits, int max_sfb) {
  // With max_sfb = 49 the flags stop at band 40, so 11 + 3 + 40 = 54 bits are skipped. The flag
  // that announces this data is read by the caller.
  bits.Skip(11 + 3 + size_t(std::min(max_sfb, kLongTermBands)));
}

// The window information; `common_window` when a channel pair shares it,
// whose second channel then has long-term prediction of its own.
bool ReadIcsInfo(Bits& bits, const Config& config, IcsInfo* info, bool common_window) {
  if (bits.Flag()) return false;  // reserved bit
  info->window_sequence = int(bits.Read(2));
  bits.Skip(1);  // window shape
  if (info->window_sequence == kEightShort) {
    info->bands = &kShortBands[config.sampling_index];
    info->max_sfb = int(bits.Read(4));
    const uint32_t grouping = bits.Read(7);
    info->groups = 1;
    info->group_length[0] = 1;
    for (int w = 1; w < 8; ++w) {
      // The top one of the seven bits belongs to window 1. A set bit joins a window to the group
      // before it, a clear one opens a group: 1100000 gives the lengths 3, 1, 1, 1, 1, 1.
      if (grouping & (1u << (7 - w))) {
        ++info->group_length[info->groups - 1];
      } else {
        info->group_length[info->groups++] = 1;
      }
    }
  } else {
    info->bands = &kLongBands[config.sampling_index];
    info->max_sfb = int(bits.Read(6));
    info->groups = 1;
    info->group_length[0] = 1;
    // Refuses before max_sfb decides how many prediction flags to skip.
    if (info->max_sfb > info->bands->bands) return false;
    if (bits.Flag()) {
      // Prediction belongs to AAC Main and LTP, never to LC.
      if (config.object_type == kMain) {
        // An optional predictor reset names a group from 1 to 30; 0 and 31 are refused. One flag
        // per predicted band follows in either case.
        if (bits.Flag()) {
          const uint32_t reset_group = bits.Read(5);
          if (reset_group == 0 || reset_group > 30) return false;
        }
        bits.Skip(size_t(std::min(info->max_sfb, kPredictionBands[config.sampling_index])));
      } else if (config.object_type == kLongTermPrediction) {
        if (bits.Flag()) SkipLongTermPrediction(bits, info->max_sfb);
        // The second channel's data has its own presence flag, read only for a shared window; &&
        // keeps that bit unread otherwise.
        if (common_window && bits.Flag()) SkipLongTermPrediction(bits, info->max_sfb);
      } else {
        return false;
      }
    }
  }
  // Every later loop indexes the offsets up to max_sfb, so no success may leave it above the band
  // count. For short windows this is the only check of it.
  return !bits.Failed() && info->max_sfb <= info->bands->bands;
}

// Splits each group's bands into runs that share a book. A run's length is a sum of increments,
// continued while one equals the escape value: in a long window 31 then 9 makes 40 bands. With
// max_sfb = 0 nothing is read.
bool ReadSectionData(Bits& bits, ChannelStream* stream) {
  const IcsInfo& info = stream->info;
  const int length_bits = info.window_sequence == kEightShort ? 3 : 5;
  const uint32_t escape = (1u << length_bits) - 1;
  for (int g = 0; g < info.groups; ++g) {
    int k = 0;
    while (k < info.max_sfb) {
      const uint32_t book = bits.Read(4);
      if (book == kReservedBook) return false;
      int end = k;
      uint32_t increment = 0;
      do {
        increment = bits.Read(length_bits);
        end += int(increment);
        // Tested at every increment, this keeps the writes to band_type below max_sfb and ends the
        // loops on exhausted data, where zero-length runs would otherwise repeat forever.
        if (bits.Failed() || end > info.max_sfb) return false;
      } while (increment == escape);
      for (; k < end; ++k) stream->band_type[g][k] = uint8_t(book);
    }
  }
  return !bits.Failed();
}

// Follows the running scale factor from global_gain only to check its range; the values are not
// kept. Bands of book 0 have no codeword.
bool ReadScaleFactors(Bits& bits, int global_gain, ChannelStream* stream) {
  const IcsInfo& info = stream->info;
  const DecodeTable& book = ScalefactorBook();
  int scale = global_gain;
  bool first_noise = true;
  for (int g = 0; g < info.groups; ++g) {
    for (int sfb = 0; sfb < info.max_sfb; ++sfb) {
      const int type = stream->band_type[g][sfb];
      if (type == kZeroBook) continue;
      // The flag lives outside the group loop: only the first noise band of the whole channel has
      // the plain 9-bit number, later ones use codewords.
      if (type == kNoiseBook && first_noise) {
        first_noise = false;
        bits.Skip(9);  // the first noise energy, as a plain number
        continue;
      }
      // Noise and intensity bands consume a codeword too, but must leave `scale` alone. For a
      // spectral band, a scale of 250 and index 66 give 256, which is refused.
      const int difference = bits.Code(book.entries.data()).index - 60;
      // A scale factor of a spectral band stays within 0 to 255.
      if (type != kNoiseBook && type != kIntensityBook && type != kIntensityBook2) {
        scale += difference;
        if (scale < 0 || scale > 255) return false;
      }
    }
    if (bits.Failed()) return false;
  }
  return !bits.Failed();
}

// Pulses exist in long windows only. Each adds its 5-bit distance to the position: from offset
// 960, three distances of 31 reach 991, 1022 and 1053, and the last is refused.
bool ReadPulseData(Bits& bits, const IcsInfo& info) {
  if (info.window_sequence == kEightShort) return false;
  const int pulses = int(bits.Read(2)) + 1;
  const int start_band = int(bits.Read(6));
  if (start_band >= info.bands->bands) return false;
  int position = info.bands->offsets[start_band];
  for (int i = 0; i < pulses; ++i) {
    position += int(bits.Read(5));
    bits.Skip(4);  // amplitude
    if (position >= 1024) return false;
  }
  return !bits.Failed();
}

// Field widths depend on the window type, and the order decides how many coefficient bits to skip.
// A three-bit order of a short window is at most 7, so the limit matters for long windows only.
bool ReadTnsData(Bits& bits, const Config& config, const IcsInfo& info) {
  const bool short_windows = info.window_sequence == kEightShort;
  const uint32_t max_order = config.object_type == kMain ? kMaxTnsOrderMain : kMaxTnsOrder;
  const int windows = short_windows ? 8 : 1;
  for (int w = 0; w < windows; ++w) {
    const int filters = int(bits.Read(short_windows ? 1 : 2));
    // A window without filters has no resolution bit either, so reading one here would shift
    // everything after it.
    if (filters == 0) continue;
    const int resolution = int(bits.Read(1));
    for (int f = 0; f < filters; ++f) {
      bits.Skip(short_windows ? 4 : 6);  // length
      const uint32_t order = bits.Read(short_windows ? 3 : 5);
      if (order > max_order) return false;
      if (order == 0) continue;
      bits.Skip(1);  // direction
      const int compress = int(bits.Read(1));
      // A coefficient takes 2 to 4 bits: order 12 with resolution 1 and compress 1 skips 12 * 3 =
      // 36 bits.
      bits.Skip(size_t(order) * size_t(resolution + 3 - compress));
    }
  }
  return !bits.Failed();
}

// The window sequence sets the number of windows and the width of a location, which can differ for
// the first window. In a kLongStart frame two adjustments per window take 2 * (4 + 4) and 2 * (4 +
// 2) bits, besides each window's 3-bit count. A band count of 0 ends the data.
bool ReadGainControlData(Bits& bits, const IcsInfo& info) {
  const int bands = int(bits.Read(2));
  int windows = 1;
  int first_location_bits = 5;
  int location_bits = 5;
  switch (info.window_sequence) {
    case kOnlyLong: break;
    case kLongStart: windows = 2; first_location_bits = 4; location_bits = 2; break;
    case kEightShort: windows = 8; first_location_bits = 2; location_bits = 2; break;
    case kLongStop: windows = 2; first_location_bits = 4; location_bits = 5; break;
  }
  for (int band = 1; band <= bands; ++band) {
    for (int w = 0; w < windows; ++w) {
      const int adjustments = int(bits.Read(3));
      bits.Skip(size_t(adjustments) * size_t(4 + (w == 0 ? first_location_bits : location_bits)));
    }
  }
  return !bits.Failed();
}

bool ReadSpectralData(Bits& bits, const ChannelStream& stream) {
  const IcsInfo& info = stream.info;
  const uint16_t* offsets = info.bands->offsets;
  // From here the cached reader moves alone, and `bits` keeps its old position until SetPosition
  // copies the new one back.
  CachedBits cached(bits);
  for (int g = 0; g < info.groups; ++g) {
    for (int sfb = 0; sfb < info.max_sfb; ++sfb) {
      const int type = stream.band_type[g][sfb];
      if (type == kZeroBook || type >= kNoiseBook) continue;
      const DecodeEntry* book = SpectrumBook(type).entries.data();
      // A group's windows are coded together, so a band 8 samples wide in a group of 3 windows
      // holds 24 values: 6 codewords at dimension 4.
      const int width = (offsets[sfb + 1] - offsets[sfb]) * info.group_length[g];
      const int dimension = SpectrumDimension(type);
      for (int k = 0; k < width; k += dimension) {
        cached.Refill();
        const DecodeEntry& code = cached.Code(book);
        for (int e = 0; e < code.escapes; ++e) {
          // N ones and a zero, then N + 4 bits.
          cached.Refill();
          const uint32_t prefix = ~cached.Peek(9) & 0x1ff;
          // Finds the first zero among 9 bits. For 110xxxxxx the inverted bits are 001xxxxxx,
          // whose highest set bit is 6, so ones = 2, and 2 + 1 + 2 + 4 = 9 bits are skipped.
          const int ones = prefix == 0 ? 9 : 8 - (31 - __builtin_clz(prefix));
          // Eight ones make the longest escape, 21 bits, which one Refill covers. Nine ones can
          // only be real data, as bits past the end read as zeros, so this refusal is never a sign
          // of truncation.
          if (ones > 8) return false;
          cached.Skip(ones + 1 + ones + 4);
        }
      }
      // Copying the position back after each coded band lets Failed see an overrun, so a truncated
      // frame stops at the band where its bytes end.
      bits.SetPosition(cached.Position());
      if (bits.Failed()) return false;
    }
  }
  bits.SetPosition(cached.Position());
  return !bits.Failed();
}

// One individual channel stream; `common` holds the window information a
// channel pair shares, else it is read here.
bool ReadChannelStream(Bits& bits, const Config& config, const IcsInfo* common,
                       ChannelStream* stream) {
  // The gain comes before the window information even when that is the channel's own, so it is
  // read first and kept for the scale factors.
  const int global_gain = int(bits.Read(8));
  if (common) {
    stream->info = *common;
  } else if (!ReadIcsInfo(bits, config, &stream->info, false)) {
    return false;
  }
  // Section data has to come first: its band_type tells ReadScaleFactors and ReadSpectralData
  // which bands have codewords.
  if (!ReadSectionData(bits, stream) || !ReadScaleFactors(bits, global_gain, stream)) return false;
  if (bits.Flag() && !ReadPulseData(bits, stream->info)) return false;
  if (bits.Flag() && !ReadTnsData(bits, config, stream->info)) return false;
  if (bits.Flag()) {
    // Gain control belongs to the SSR profile: no LC, Main or LTP frame
    // carries it (their decoders refuse one that does).
    if (config.object_type != kSsr || !ReadGainControlData(bits, stream->info)) {
      return false;
    }
  }
  return ReadSpectralData(bits, *stream);
}

// Reads the shared window information if the pair's first flag is set; otherwise each channel
// reads its own. The second channel starts at the bit where the first ended.
bool ReadChannelPair(Bits& bits, const Config& config) {
  ChannelStream first;
  ChannelStream second;
  const IcsInfo* common = nullptr;
  if (bits.Flag()) {
    if (!ReadIcsInfo(bits, config, &first.info, true)) return false;
    common = &first.info;
    const uint32_t mid_side = bits.Read(2);
    if (mid_side == 3) return false;  // reserved
    // Only value 1 is followed by flags, one per band in each group: 6 groups of 12 bands take 72
    // bits.
    if (mid_side == 1) {
      bits.Skip(size_t(first.info.groups) * size_t(first.info.max_sfb));
    }
  }
  // A separate copy, because the first ReadChannelStream call assigns to first.info.
  IcsInfo shared;
  if (common) shared = *common;
  return ReadChannelStream(bits, config, common ? &shared : nullptr, &first) &&
         ReadChannelStream(bits, config, common ? &shared : nullptr, &second);
}

// Counts the gain lists from the targets, steps over the coupling channel itself, then over the
// lists. A single-channel target and a pair coupled on both sides make three lists.
bool ReadCoupling(Bits& bits, const Config& config) {
  const bool independent = bits.Flag();
  const int coupled = int(bits.Read(3));
  int gain_lists = 0;
  for (int c = 0; c <= coupled; ++c) {
    ++gain_lists;
    const bool pair = bits.Flag();
    bits.Skip(4);  // target tag
    if (pair) {
      const bool left = bits.Flag();
      const bool right = bits.Flag();
      if (left && right) ++gain_lists;
    }
  }
  bits.Skip(4);  // domain, gain sign, gain scale
  ChannelStream stream;
  if (!ReadChannelStream(bits, config, nullptr, &stream)) return false;
  const DecodeTable& book = ScalefactorBook();
  // Starts at 1 because the first gain list takes no bits.
  for (int c = 1; c < gain_lists; ++c) {
    // An independent coupling has no flag here, and || leaves it unread. A single codeword serves
    // the whole list in this case; otherwise each band with a book other than 0 has one.
    if (independent || bits.Flag()) {
      bits.Code(book.entries.data());
      continue;
    }
    for (int g = 0; g < stream.info.groups; ++g) {
      for (int sfb = 0; sfb < stream.info.max_sfb; ++sfb) {
        if (stream.band_type[g][sfb] != kZeroBook) bits.Code(book.entries.data());
      }
    }
    if (bits.Failed()) return false;
  }
  return !bits.Failed();
}

bool ReadDataStream(Bits& bits) {
  const bool align = bits.Flag();
  uint32_t count = bits.Read(8);
  // A first byte of 255 adds a second one, so the count reaches 510 at most. It is complete before
  // the alignment, which precedes the payload.
  if (count == 255) count += bits.Read(8);
  if (align) bits.Align();
  bits.Skip(size_t(count) * 8);
  return !bits.Failed();
}

bool ReadFill(Bits& bits, uint32_t count) {
  // The extra byte counts from 14: 20 gives 15 + 20 - 1 = 34 bytes. For 0 the unsigned subtraction
  // wraps, and the sum wraps back to 14.
  if (count == 15) count += bits.Read(8) - 1;
  bits.Skip(size_t(count) * 8);
  return !bits.Failed();
}

// A program config element after its instance tag; its channel elements go
// to `elements` when given.
bool ReadProgramConfig(Bits& bits, std::vector<ChannelElement>* elements) {
  bits.Skip(2 + 4);  // object type, sampling frequency index
  const int front = int(bits.Read(4));
  const int side = int(bits.Read(4));
  const int back = int(bits.Read(4));
  const int lfe = int(bits.Read(2));
  const int data = int(bits.Read(3));
  const int coupling = int(bits.Read(4));
  if (bits.Flag()) bits.Skip(4);  // mono mixdown
  if (bits.Flag()) bits.Skip(4);  // stereo mixdown
  if (bits.Flag()) bits.Skip(3);  // matrix mixdown
  for (int i = 0; i < front + side + back; ++i) {
    const bool pair = bits.Flag();
    const uint8_t tag = uint8_t(bits.Read(4));
    if (elements) elements->push_back({pair ? kChannelPair : kSingleChannel, tag});
  }
  for (int i = 0; i < lfe; ++i) {
    const uint8_t tag = uint8_t(bits.Read(4));
    if (elements) elements->push_back({kLowFrequency, tag});
  }
  // Data elements are listed by a 4-bit tag, coupling elements by a flag and a tag. Neither enters
  // `elements`, which holds channel elements only.
  bits.Skip(size_t(data) * 4 + size_t(coupling) * 5);
  bits.Align();
  bits.Skip(size_t(bits.Read(8)) * 8);  // comment
  return !bits.Failed();
}

int SamplingIndex(int frequency) {
  // The nearest standard rate.
  int best = 0;
  for (int i = 1; i < kSamplingIndexes; ++i) {
    // The strict comparison keeps the earlier, higher rate on a tie: 46050 is 1950 from both 48000
    // and 44100 and gives index 3.
    if (std::abs(kFrequencies[i] - frequency) < std::abs(kFrequencies[best] - frequency)) best = i;
  }
  return best;
}

}  // namespace

// Resets *config before the fields are checked, so after a false return it may hold partial values
// and must not be used.
bool ParseConfig(const uint8_t* data, size_t size, Config* config) {
  if (data == nullptr || size < 2) return false;
  Bits bits(data, size);
  auto object_type = [&bits] {
    const int type = int(bits.Read(5));
    return type == 31 ? 32 + int(bits.Read(6)) : type;
  };
  auto sampling = [&bits] {
    const int index = int(bits.Read(4));
    return index == 15 ? SamplingIndex(int(bits.Read(24))) : index;
  };
  *config = Config();
  config->object_type = object_type();
  config->sampling_index = sampling();
  config->channel_configuration = int(bits.Read(4));
  // The second sampling rate is read only to move past it; sampling_index stays the first one, and
  // the object type that follows replaces the SBR type.
  if (config->object_type == 5 || config->object_type == 29) {
    // Signalled SBR: the frames are the core's, at half the output rate.
    config->frame_samples = 2048;
    sampling();
    config->object_type = object_type();
  }
  // Indexes 13 and 14 have no entry in the band tables.
  if (config->sampling_index >= kSamplingIndexes || config->channel_configuration > 7) {
    return false;
  }
  // General audio specific config.
  if (bits.Flag()) return false;  // 960-sample frames
  if (bits.Flag()) bits.Skip(14);  // core coder delay
  bits.Skip(1);                    // extension flag
  // Indexed by channel configuration. Tags count separately for each element type, so the second
  // pair has tag 1 although single channel 1 may exist as well.
  static const std::vector<ChannelElement> kLayouts[8] = {
      {},
      {{kSingleChannel, 0}},
      {{kChannelPair, 0}},
      {{kSingleChannel, 0}, {kChannelPair, 0}},
      {{kSingleChannel, 0}, {kChannelPair, 0}, {kSingleChannel, 1}},
      {{kSingleChannel, 0}, {kChannelPair, 0}, {kChannelPair, 1}},
      {{kSingleChannel, 0}, {kChannelPair, 0}, {kChannelPair, 1}, {kLowFrequency, 0}},
      {{kSingleChannel, 0},
       {kChannelPair, 0},
       {kChannelPair, 1},
       {kChannelPair, 2},
       {kLowFrequency, 0}},
  };
  if (config->channel_configuration > 0) {
    config->elements = kLayouts[config->channel_configuration];
    return !bits.Failed();
  }
  bits.Skip(4);  // the program config element's instance tag
  if (!ReadProgramConfig(bits, &config->elements) || config->elements.empty()) return false;
  // ReadBlock and BeginsFrame use a binary search when `ordered` is false, which needs this
  // sorting.
  std::sort(config->elements.begin(), config->elements.end());
  config->ordered = false;
  return true;
}

namespace {

// Reads the raw data block from the start of `bits`: its length in bytes, or
// -1 where a field holds a value the syntax refuses or the bytes end first
// (`bits.Failed()` then tells the two apart).
int32_t ReadBlock(const Config& config, Bits& bits) {
  ChannelElement found[kMaxElements];
  int count = 0;
  // Ends on exhausted data too: zeros past the end read as a single channel, and the failure check
  // then returns -1.
  for (;;) {
    const uint32_t type = bits.Read(3);
    if (type == kEnd) break;
    // For a fill element these four bits are its byte count, not a tag; the end element has none.
    const uint32_t tag = bits.Read(4);
    const bool channels = type == kSingleChannel || type == kChannelPair || type == kLowFrequency;
    if (channels) {
      // Each channel element is the configuration's next one (or one of its
      // own, given by a program config element), checked before it is read.
      const ChannelElement element{uint8_t(type), uint8_t(tag)};
      if (size_t(count) >= config.elements.size() || count == kMaxElements) return -1;
      const bool expected =
          config.ordered ? config.elements[size_t(count)] == element
                         : std::binary_search(config.elements.begin(), config.elements.end(),
                                              element);
      if (!expected) return -1;
      found[count++] = element;
    }
    bool ok = true;
    switch (type) {
      case kSingleChannel:
      case kLowFrequency: {
        ChannelStream stream;
        ok = ReadChannelStream(bits, config, nullptr, &stream);
        break;
      }
      case kChannelPair: ok = ReadChannelPair(bits, config); break;
      case kCoupling: ok = ReadCoupling(bits, config); break;
      case kDataStream: ok = ReadDataStream(bits); break;
      case kProgramConfig: ok = ReadProgramConfig(bits, nullptr); break;
      case kFill: ok = ReadFill(bits, tag); break;
    }
    if (!ok || bits.Failed()) return -1;
  }
  if (bits.Failed()) return -1;
  // The frame carries exactly the channels of its configuration.
  if (size_t(count) != config.elements.size()) return -1;
  // The search above accepts a repeated element, so sorting and comparing the whole list catches
  // it: two of tag 0 do not equal tags 0 and 1.
  if (!config.ordered) std::sort(found, found + count);
  if (!std::equal(found, found + count, config.elements.begin())) return -1;
  // Rounds up to whole bytes: 1001 bits give 126.
  return int32_t((bits.Position() + 7) / 8);
}

}  // namespace

int32_t FrameLength(const Config& config, const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0 || config.sampling_index >= kSamplingIndexes) return -1;
  Bits bits(data, size_t(size));
  return ReadBlock(config, bits);
}

bool BeginsFrame(const Config& config, const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0 || config.sampling_index >= kSamplingIndexes || config.elements.empty()) {
    return false;
  }
  Bits bits(data, size_t(size));
  // Fill and data elements may come before the channels (an encoder's name
  // in its first frame), but only whole within the bytes: the lengths they
  // skip would pass any bytes. A channel element of the configuration
  // follows them.
  for (uint32_t type = bits.Peek(3); type == kFill || type == kDataStream; type = bits.Peek(3)) {
    bits.Skip(3);
    const uint32_t tag = bits.Read(4);
    const bool ok = type == kFill ? ReadFill(bits, tag) : ReadDataStream(bits);
    if (!ok || bits.Failed()) return false;
  }
  // Seven bits are peeked, type then tag, and the mask keeps the tag: 0010001 is a channel pair
  // with tag 1.
  const ChannelElement first{uint8_t(bits.Peek(3)), uint8_t(bits.Peek(7) & 15)};
  const bool expected = config.ordered
                            ? config.elements.front() == first
                            : std::binary_search(config.elements.begin(), config.elements.end(), first);
  if (!expected) return false;
  // ReadBlock needs the block's start, as it reads the leading fill and data elements again.
  bits.SetPosition(0);
  // Failed must be asked after ReadBlock has run: -1 with it set means the bytes ended before any
  // refusal, which counts as a beginning.
  return ReadBlock(config, bits) > 0 || bits.Failed();
}

}  // namespace cvn::mp4repair::aac
