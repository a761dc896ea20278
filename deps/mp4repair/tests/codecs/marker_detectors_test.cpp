// Detectors that know a sample by a marker or a size field, on hand-made bytes.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec_apch.h"
#include "codec_meta.h"
#include "codec_pcm.h"
#include "codec_unknown.h"

namespace cvn::mp4repair::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The vector takes s.size() bytes and no terminating zero, so Text("DEVC") is exactly four bytes
// and the next part of a Cat follows it directly.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in order with nothing between them. A braced part is a list of byte values, not
// a count and a fill: {4, 0} is the two bytes 04 00. Offsets in a case can therefore be counted
// straight from the sizes of its parts.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Most significant byte first, the order of box sizes: Be32(2592000) is 00 27 8d 00.
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// Least significant byte first, for the private record's two sizes: Le32(1000) is e8 03 00 00.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Zeros(size_t n) { return Bytes(n, 0); }
// The filler is 'A' and not zero, so that it cannot pass for an empty size or a zero reserved
// word. Four of them read as 0x41414141, the key that the cases of the unknown entry put into
// their statistics.
Bytes Fill(size_t n) { return Bytes(n, 0x41); }

// A timed-text sample: 16-bit length, the text, then boxes.
Bytes TextSample(size_t n, uint8_t last) {
  // The length field counts the text but not itself, so the sample takes n + 2 bytes:
  // TextSample(5, 'x') is 00 05 61 61 61 61 78, seven bytes whose first four read as 0x00056161.
  // The field has 16 bits, so n must not exceed 65535.
  Bytes text(n, 'a');
  // The text's last byte is set apart because cases choose between a closing zero and a letter. It
  // needs n of at least 1, since an empty vector has no last element.
  text.back() = last;
  return Cat({{uint8_t(n >> 8), uint8_t(n)}, text});
}

using Make = std::function<std::unique_ptr<Codec>()>;

// Cases hold a factory and not a detector: a case has to be copyable, which a unique_ptr is not,
// and a detector made anew for each test carries no state over from another.
template <typename T>
Make Plain() {
  return [] { return std::make_unique<T>(); };
}

// Makes a detector with the statistics a reference would have left: the chunk size, and weights
// keyed by the first four or eight bytes of a sample. Whatever a case doesn't pass keeps the value
// the codec's constructor gave it.
template <typename T>
Make WithStats(int32_t chunk_size, std::vector<std::pair<int32_t, float>> four,
               std::vector<std::pair<int64_t, float>> eight = {}) {
  // Captured by copy, because the factory runs long after the arguments of this call are gone.
  return [=] {
    auto codec = std::make_unique<T>();
    codec->stats.chunk_size = chunk_size;
    // The key is the beginning read with its first byte highest: 'G' 'P' 04 00 is 0x47500400. The
    // weight can come back as the chance, as the 300 of the short text with a known beginning
    // does.
    for (const auto& [k, w] : four) codec->stats.beginnings4[k] = w;
    for (const auto& [k, w] : eight) codec->stats.beginnings8[k] = w;
    return codec;
  };
}

// A detector told of one reference sample.
template <typename T>
Make Learned(Bytes sample) {
  return [=] {
    auto codec = std::make_unique<T>();
    // Learning has to come before the first Match, since it decides what is accepted: after
    // Device(1), a sample of devices 1 and 2 is taken with its 2 x 20 = 40 bytes, while one that
    // begins with device 2 gives 0.
    codec->LearnSample(sample.data(), int32_t(sample.size()));
    return codec;
  };
}

// A GPMF device's record holding its id alone.
Bytes Device(uint32_t id) { return Cat({Text("DEVC"), {0, 1, 0, 12}, Text("DVID"), {'L', 4, 0, 1}, Be32(id)}); }

// Length and chance are expected separately, because one can be zero without the other: PCM
// without a chunk size has length 0 and chance 2, and long text followed by an empty box has
// length 0 and chance 256.
struct MatchCase {
  const char* what;
  Make make;
  Bytes data;
  int32_t length;
  float chance;
};

// GoogleTest prints a parameter through this operator, so a failure names the case instead of
// dumping its bytes.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) { return os << c.what; }

class MarkerMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MarkerMatch, LengthAndChance) {
  const MatchCase& c = GetParam();
  const std::unique_ptr<Codec> codec = c.make();
  // An exact-size copy: reading past the given bytes is a fault the sanitizers see.
  const Bytes data = c.data;
  const MatchResult r = codec->Match(data.data(), int32_t(data.size()));
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.chance, c.chance);
  // These two hold for the whole table, so a detector that reports a duration or a key sample
  // needs a test of its own.
  EXPECT_EQ(r.duration, 0);
  EXPECT_FALSE(r.keyframe);
}

// A packet is a four-byte header, two reserved zero bytes and the type with its low byte first,
// and then a payload whose size follows from the type. Here that is 4 + 12 = 16 bytes, with type
// 2.
const Bytes kCammGyro = Cat({{0, 0, 2, 0}, Fill(12)});
// Type 3, also 16 bytes. Behind the gyro packet it makes a sample of 32 in a window of 1000 bytes,
// but in one of 50 bytes just the first packet's 16 are expected.
const Bytes kCammAcceleration = Cat({{0, 0, 3, 0}, Fill(12)});

// Expected lengths follow from the bytes. A GPMF record is its 8-byte header plus element size
// times count, padded to four: 1 x 0x0b5c + 8 = 2916, and 6 characters take 8 + 8 = 16. Camera
// record 4 adds 16 to its size field, 100 + 16 = 116. The private record sums its two sizes, 1000
// + 24 = 1024. The long text is 2 + 300 bytes and a box of 20, 322. The ProRes size 0x00012345 is
// 74565.
INSTANTIATE_TEST_SUITE_P(
    Samples, MarkerMatch,
    ::testing::Values(
        MatchCase{"timecode at the limit", Plain<TMCDCodec>(), Be32(2592000), 4, 1},
        MatchCase{"timecode above the limit", Plain<TMCDCodec>(), Be32(2592001), 0, 0},
        MatchCase{"GPMF device", Plain<GPMDCodec>(), Cat({Text("DEVC"), {0, 1, 0x0b, 0x5c}}), 2916,
                  1048576},
        MatchCase{"GPMF records of two devices", Plain<GPMDCodec>(),
                  Cat({Text("DEVC"), {0, 1, 0, 8}, Fill(8), Text("DEVC"), {0, 1, 0, 4}, Fill(4),
                       Fill(8)}),
                  28, 1048576},
        MatchCase{"GPMF record padded to whole words", Plain<GPMDCodec>(),
                  Cat({Text("DVNM"), {'c', 1, 0, 6}, Text("Camera"), Zeros(2), Fill(8)}), 16,
                  1048576},
        // Two seconds in one chunk: device 1 and 2, then device 1 again.
        MatchCase{"GPMF records of a device seen before begin the next sample", Plain<GPMDCodec>(),
                  Cat({Text("DEVC"), {0, 1, 0, 12}, Text("DVID"), {'L', 4, 0, 1}, Be32(1),
                       Text("DEVC"), {0, 1, 0, 12}, Text("DVID"), {'L', 4, 0, 1}, Be32(2),
                       Text("DEVC"), {0, 1, 0, 12}, Text("DVID"), {'L', 4, 0, 1}, Be32(1)}),
                  40, 1048576},
        MatchCase{"GPMF stream key first", Plain<GPMDCodec>(), Cat({Text("GPS5"), {0, 1, 0, 4}}),
                  0, 0},
        // The reference's samples began with device 1: a record of device 2
        // first is the tail of a sample whose head damage took.
        MatchCase{"GPMF sample of the devices the reference's began with", Learned<GPMDCodec>(Device(1)),
                  Cat({Device(1), Device(2), Fill(8)}), 40, 1048576},
        MatchCase{"GPMF record of a later device first", Learned<GPMDCodec>(Device(1)),
                  Cat({Device(2), Fill(8)}), 0, 0},
        MatchCase{"camera motion: two packets, then others",
                  Plain<CAMMCodec>(), Cat({kCammGyro, kCammAcceleration, {1, 1, 9, 9}, Fill(964)}),
                  32, 1048576},
        MatchCase{"camera motion in a small window", Plain<CAMMCodec>(),
                  Cat({kCammGyro, kCammAcceleration, Fill(18)}), 16, 1048576},
        // The reference's samples were one packet each.
        MatchCase{"camera motion: as many packets as the reference's largest sample",
                  [] {
                    // Built by hand because WithStats has no parameter for the largest sample. The
                    // gyro packet alone fills the 16 bytes, so the acceleration packet behind it
                    // must not be added, although the window of 92 bytes has room for it.
                    auto codec = std::make_unique<CAMMCodec>();
                    codec->stats.largest_sample = 16;
                    return codec;
                  },
                  Cat({kCammGyro, kCammAcceleration, Fill(60)}), 16, 1048576},
        // The reference's samples began with gyro and acceleration packets.
        MatchCase{"camera motion: zeros read as a packet of a type never seen",
                  WithStats<CAMMCodec>(0, {{0x00000200, 1000}, {0x00000300, 1000}}),
                  Cat({Zeros(16), kCammGyro, Fill(60)}), 0, 0},
        // The length field of a picture of 2,900 bytes; of one of 1,034.
        MatchCase{"camera motion: a zero reserved word alone", Plain<CAMMCodec>(),
                  Cat({{0, 0, 0x0b, 0x50}, Fill(2900)}), 0, 0},
        MatchCase{"camera motion: a type below 7 alone", Plain<CAMMCodec>(),
                  Cat({{0, 4, 2, 0}, Fill(1030)}), 0, 0},
        MatchCase{"camera motion type without payload size", Plain<CAMMCodec>(),
                  Cat({{0, 0, 8, 0}, Fill(60)}), 0, 0},
        MatchCase{"camera motion packet cut by the window", Plain<CAMMCodec>(), {0, 0, 6, 0, 1, 2},
                  0, 0},
        MatchCase{"camera record GPRO", Plain<FDSCCodec>(), Cat({Text("GPRO"), {0x34, 0x12}}),
                  4660, 65536},
        MatchCase{"camera record 4", Plain<FDSCCodec>(), Cat({Text("GP"), {4, 0}, Be32(100)}), 116,
                  65536},
        MatchCase{"camera record 7", Plain<FDSCCodec>(), Cat({Text("GP"), {7, 0}}), 16, 65536},
        // The reference's records began with kinds 4 and 3: other letters G P
        // (inside a picture) rest on two bytes and yield.
        MatchCase{"camera record of a kind the reference wrote",
                  WithStats<FDSCCodec>(0, {{0x47500400, 1000}, {0x47500322, 2}}),
                  Cat({Text("GP"), {3, 0x22}}), 152, 65536},
        MatchCase{"camera record of a kind the reference never wrote",
                  WithStats<FDSCCodec>(0, {{0x47500400, 1000}, {0x47500322, 2}}),
                  Cat({Text("GP"), {0x74, 0xfe}}), 16, 1},
        MatchCase{"camera record with a size past 2 GiB", Plain<FDSCCodec>(),
                  Cat({Text("GP"), {4, 0}, Be32(0xfffffff8)}), 0, 0},
        MatchCase{"private record with sizes", Plain<MIJDCodec>(),
                  Cat({Text("mijd"), Zeros(40), Le32(1000), Le32(24)}), 1024, 1e30f},
        MatchCase{"private record cut before its sizes", Plain<MIJDCodec>(),
                  Cat({Text("mijd"), Zeros(40), Le32(1000)}), 0, 0},
        MatchCase{"private marker", Plain<MIJDCodec>(), {0x00, 0xf8, 0x30, 0x30}, 250, 1e30f},
        MatchCase{"metadata box of 201 bytes", Plain<MBEXCodec>(), Cat({Be32(201), Fill(197)}), 0,
                  0},
        MatchCase{"metadata record box", Plain<MBEXCodec>(),
                  Cat({Be32(40), Text("mebx"), Text("crec"), Fill(28)}), 40, 4.9999999e17f},
        MatchCase{"metadata box", Plain<MBEXCodec>(), Cat({Be32(40), Fill(36)}), 40, 50000000},
        MatchCase{"metadata box shorter than its header", Plain<MBEXCodec>(), Be32(4), 0, 0},
        MatchCase{"short text, unknown beginning", Plain<TEXTCodec>(), TextSample(5, 'x'), 0, 0},
        MatchCase{"short text, known beginning",
                  WithStats<TEXTCodec>(0, {{0x00056161, 300.0f}, {7, 1.0f}}), TextSample(5, 'x'), 7,
                  300},
        MatchCase{"long text and a style box", Plain<TEXTCodec>(),
                  Cat({TextSample(300, 0), Be32(20), Text("styl"), Fill(12), Zeros(20)}), 322,
                  1048576},
        MatchCase{"long text and an empty box", Plain<TEXTCodec>(),
                  Cat({TextSample(300, 'x'), Be32(0), Text("styl"), Fill(12)}), 0, 256},
        MatchCase{"text longer than the window", Plain<TEXTCodec>(), TextSample(5, 0), 0, 0},
        MatchCase{"text of a one-sample reference", WithStats<TEXTCodec>(64, {{0x00056161, 9.0f}}),
                  TextSample(5, 'x'), 64, 1048576},
        MatchCase{"other text than the one-sample reference's",
                  WithStats<TEXTCodec>(64, {{0x00066161, 9.0f}}), TextSample(5, 'x'), 0, 0},
        MatchCase{"unknown entry without chunk size", WithStats<UnkownCodec>(0, {{0x41414141, 5}}),
                  Fill(16), 0, 0},
        MatchCase{"unknown entry, known beginning", WithStats<UnkownCodec>(512, {{0x41414141, 5}}),
                  Fill(16), 512, 5},
        MatchCase{"unknown entry, known 8 bytes",
                  WithStats<UnkownCodec>(512, {{0x41414141, 5}}, {{0x4141414141414141, 7}}),
                  Fill(16), 512, 7},
        MatchCase{"PCM", WithStats<PCMCodec>(4096, {}), Fill(16), 4096, 2},
        MatchCase{"PCM without chunk size", Plain<PCMCodec>(), Fill(16), 0, 2},
        MatchCase{"ProRes frame", Plain<APCHCodec>(), Cat({{0, 1, 0x23, 0x45}, Text("icpf")}), 74565,
                  1e30f},
        MatchCase{"ProRes identifier at offset 0", Plain<APCHCodec>(), Cat({Text("icpf"), Zeros(4)}),
                  0, 0},
        MatchCase{"ProRes frame size below its header", Plain<APCHCodec>(),
                  Cat({Be32(4), Text("icpf")}), 0, 0}));

// An offset of 0 can stand for "nothing found" because a search looks past the current position,
// so a real hit is at 1 or later.
struct SearchCase {
  const char* what;
  Make make;
  Bytes data;
  int32_t limit;
  int64_t offset;  // 0: nothing found
  float chance;
};

std::ostream& operator<<(std::ostream& os, const SearchCase& c) { return os << c.what; }

class MarkerSearch : public ::testing::TestWithParam<SearchCase> {};

// A marker at offset 0 is the sample the caller already stands on and must not be reported, which
// the cases with a key or frame "at the current position only" check.
TEST_P(MarkerSearch, FindsTheNextStartAfterTheCurrentPosition) {
  const SearchCase& c = GetParam();
  const std::unique_ptr<Codec> codec = c.make();
  const Bytes data = c.data;
  // The limit bounds where a hit may start, and the data's size bounds what may be read. With a
  // limit of 16 a frame at offset 10 is found and one at 16 is not, though its eight bytes are in
  // the window.
  const MatchResult r = codec->Search(data.data(), int32_t(data.size()), c.limit);
  EXPECT_EQ(r.offset, c.offset);
  // A search that finds nothing must also leave the chance at 0, whatever the row holds.
  EXPECT_EQ(r.chance, c.offset == 0 ? 0.0f : c.chance);
}

// The frame begins at its size field, four bytes before the identifier, so behind Fill(10) the hit
// is at 10 and not at 14. The 64 bytes it announces are not in the window: a search needs the
// eight-byte header alone, and with one byte of that missing it finds nothing.
const Bytes kProRes = Cat({Be32(64), Text("icpf")});

// Offsets are the sizes of the parts in front: the stream key's 4 bytes and 3 of filler put STRM
// at 7. The camera motion packet at offset 4 has a good header, but six bytes are left and its
// payload does not fit, so it is no hit.
INSTANTIATE_TEST_SUITE_P(
    Samples, MarkerSearch,
    ::testing::Values(
        SearchCase{"GPMF key after a stream key", Plain<GPMDCodec>(),
                   Cat({Text("GPS5"), Fill(3), Text("STRM"), Fill(8)}), 16, 7, 1048576},
        SearchCase{"GPMF key at the current position only", Plain<GPMDCodec>(),
                   Cat({Text("DEVC"), Fill(20)}), 16, 0, 0},
        // Offset 3 reads 41 41 00 00: byte 3 zero and a type below 7.
        SearchCase{"camera motion header test", Plain<CAMMCodec>(), Cat({Fill(5), kCammGyro}), 16,
                   5, 1048576},
        SearchCase{"camera motion packet past the window", Plain<CAMMCodec>(),
                   {0x41, 0x41, 0x41, 0x41, 0, 0, 6, 0, 1, 2}, 16, 0, 0},
        SearchCase{"camera record letters", Plain<FDSCCodec>(), Cat({Fill(9), Text("GP")}), 16, 9,
                   1048576},
        SearchCase{"private marker", Plain<MIJDCodec>(), Cat({Fill(3), {0x00, 0xf8, 0x30, 0x30}}),
                   16, 3, 1e30f},
        SearchCase{"ProRes frame", Plain<APCHCodec>(), Cat({Fill(10), kProRes}), 16, 10, 1e30f},
        SearchCase{"ProRes frame beyond the limit", Plain<APCHCodec>(), Cat({Fill(16), kProRes}), 16,
                   0, 0},
        SearchCase{"ProRes frame whose header does not fit the window", Plain<APCHCodec>(),
                   Cat({Fill(10), Be32(64), Text("icp")}), 8192, 0, 0},
        SearchCase{"ProRes at the current position only", Plain<APCHCodec>(),
                   Cat({kProRes, Fill(20)}), 16, 0, 0}));

}  // namespace
}  // namespace cvn::mp4repair::testing
