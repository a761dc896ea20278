// The H.264 detector on hand-made access units: where a sample ends, key
// flags, refusals and chances.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "bit_writer.h"
#include "codec_avc1.h"
#include "av_toolbox/codec_bitreader.h"
#include "endian.h"
#include "llog/testing/log_capture.h"

namespace cvn::mp4repair::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The two parameter-set flags that change which fields a slice header carries. A detector and the
// slices it is fed have to be built from the same options: with frame_mbs_only off the header
// gains a field flag, and a reader that does not expect it takes the later fields from the wrong
// bits.
struct ParamSetOptions {
  bool frame_mbs_only = true;
  bool bottom_field_poc = false;
};

// The size is 10 by 8 macroblocks, stored less one as 9 and 7, so a frame-only picture has
// macroblocks 0 to 79: the tests' slices at 40 lie inside it and the one at 80 just past it. The 4
// bits of frame_num and 6 of the POC are the widths SliceUnit writes, so they have to change
// together.
Bytes Sps(const ParamSetOptions& o) {
  BitWriter w;
  w.Bits(0x67, 8);
  w.Bits(66, 8);  // baseline: no chroma fields
  w.Bits(0, 8);
  w.Bits(30, 8);
  w.Golomb(0);  // sps id
  w.Golomb(0);  // log2_max_frame_num - 4: 4 bits
  w.Golomb(0);  // poc type 0
  w.Golomb(2);  // log2_max_poc_lsb - 4: 6 bits
  w.Golomb(1);
  w.Bit(0);
  w.Golomb(9);
  w.Golomb(7);
  w.Bit(o.frame_mbs_only);
  return w.Finish();
}

// The set has id 0 and refers to SPS 0, the one Sps() writes. Slice().Pps(1) therefore names a set
// the record does not hold.
Bytes Pps(const ParamSetOptions& o) {
  BitWriter w;
  w.Bits(0x68, 8);
  w.Golomb(0);
  w.Golomb(0);
  w.Bit(0);
  w.Bit(o.bottom_field_poc);
  return w.Finish();
}

Bytes AvcC(const ParamSetOptions& o) {
  const Bytes sps = Sps(o);
  const Bytes pps = Pps(o);
  // Version 1, then profile, compatibility and level as in the SPS. The low two bits of 0xff give
  // length fields of 3 + 1 = 4 bytes, the prefix the tests count with each unit; the low five bits
  // of 0xe1 give one SPS. The high byte of each 16-bit set size is fixed at 0, so a set has to
  // stay below 256 bytes.
  Bytes out = {1, 66, 0, 30, 0xff, 0xe1, 0, uint8_t(sps.size())};
  out.insert(out.end(), sps.begin(), sps.end());
  out.insert(out.end(), {1, 0, uint8_t(pps.size())});
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

// The header fields of one slice, with setters that chain. The defaults make a P slice of a
// reference frame at macroblock 0, so a test names just what differs. frame_num has to stay below
// 16 and poc_lsb below 64 to fit their bit widths.
struct Slice {
  int type = 1;
  int ref_idc = 2;
  uint32_t first_mb = 0;
  uint32_t frame_num = 0;
  int field = 0;
  int bottom = 0;
  uint32_t idr_pic_id = 0;
  uint32_t poc_lsb = 0;
  int32_t delta_bottom = 0;
  uint32_t pps = 0;
  int slice_type = -1;  // -1: I for IDR, else P

  // Sets ref_idc as well, so a Ref() meant to override it has to come after, as in
  // Slice().Idr().Ref(0).
  Slice& Idr() { type = 5; ref_idc = 3; return *this; }
  Slice& Pps(uint32_t v) { pps = v; return *this; }
  Slice& Type(int v) { slice_type = v; return *this; }
  Slice& Ref(int v) { ref_idc = v; return *this; }
  Slice& Mb(uint32_t v) { first_mb = v; return *this; }
  Slice& Frame(uint32_t v) { frame_num = v; return *this; }
  // The argument is the bottom flag: Field(0) is a top field, Field(1) a bottom one. Neither
  // reaches the bits unless the options turn frame_mbs_only off.
  Slice& Field(int is_bottom) { field = 1; bottom = is_bottom; return *this; }
  Slice& IdrId(uint32_t v) { idr_pic_id = v; return *this; }
  Slice& Poc(uint32_t v) { poc_lsb = v; return *this; }
  Slice& BottomDelta(int32_t v) { delta_bottom = v; return *this; }
};

// Writes the header in the order of the H.264 syntax, leaving out the fields that the unit type
// and options rule out. A field set on the Slice but ruled out here is silently dropped, so a case
// about it needs the matching options.
Bytes SliceUnit(const Slice& s, const ParamSetOptions& o) {
  BitWriter w;
  // The default slice gives 2 << 5 | 1 = 0x41, an IDR slice 3 << 5 | 5 = 0x65.
  w.Bits(uint32_t(s.ref_idc << 5 | s.type), 8);
  w.Golomb(s.first_mb);
  w.Golomb(s.slice_type >= 0 ? uint32_t(s.slice_type) : s.type == 5 ? 2 : 0);  // I or P
  w.Golomb(s.pps);
  w.Bits(s.frame_num, 4);
  if (!o.frame_mbs_only) {
    w.Bit(uint32_t(s.field));
    if (s.field) w.Bit(uint32_t(s.bottom));
  }
  if (s.type == 5) w.Golomb(s.idr_pic_id);
  w.Bits(s.poc_lsb, 6);
  // The bottom delta exists for frames alone: a field has a POC of its own.
  if (o.bottom_field_poc && !s.field) w.SignedGolomb(s.delta_bottom);
  Bytes unit = w.Finish();
  // These bytes hold no zeros, so they need no emulation prevention. They also lift the unit above
  // the 6 bytes at which a slice is refused.
  unit.insert(unit.end(), {0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa});  // slice data
  return unit;
}

// The unit is payload + 1 bytes long, header included. The filler 0x5a is no valid content for
// most types, so this serves where the header byte decides.
Bytes Unit(uint8_t header, size_t payload) {
  Bytes unit(payload + 1, 0x5a);
  unit[0] = header;
  return unit;
}

// An SEI unit of one user-data message of `payload` bytes (sizes above 254
// take bytes of 255) and the stop byte.
Bytes Sei(size_t payload) {
  // Unit type 6, then payload type 5. Sei(8) comes to 12 bytes: these two, the size, eight of
  // payload and the stop byte; the SEI test edits them by index.
  Bytes unit = {0x06, 5};
  size_t size = payload;
  // A payload of 300 is written as 0xff 0x2d (255 + 45). One of exactly 255 becomes 0xff 0x00,
  // since the byte that ends the size has to be below 255.
  for (; size >= 255; size -= 255) unit.push_back(0xff);
  unit.push_back(uint8_t(size));
  unit.insert(unit.end(), payload, 0x5a);
  unit.push_back(0x80);
  return unit;
}

// Bytes after the candidate that no detector reads as a unit.
void AppendTail(Bytes& data) { data.insert(data.end(), 16, 0xff); }

// An AVC1Codec with a decoder context that holds a hand-made avcC record. The wrapper owns the
// context and the codec just points to it; codec is public so that tests can set reference
// statistics or damage the record.
class Avc1Detector {
 public:
  explicit Avc1Detector(const ParamSetOptions& o = {}) {
    context_ = avcodec_alloc_context3(nullptr);
    const Bytes avcc = AvcC(o);
    context_->extradata =
        static_cast<uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    // The copy goes into av_mallocz memory because avcodec_free_context() releases extradata along
    // with the context. The zeroed padding behind it is not counted in extradata_size.
    std::copy(avcc.begin(), avcc.end(), context_->extradata);
    context_->extradata_size = int(avcc.size());
    codec.context = context_;
  }
  ~Avc1Detector() { avcodec_free_context(&context_); }
  MatchResult Match(const Bytes& data) { return codec.Match(data.data(), int32_t(data.size())); }

  AVC1Codec codec;

 private:
  AVCodecContext* context_ = nullptr;
};

// Two slices written one after the other, and whether the second still belongs to the first one's
// picture. The options go to the detector's record and to both slices.
struct PictureCase {
  const char* what;
  ParamSetOptions options;
  Slice first;
  Slice second;
  bool same_picture;
};

// gtest prints a failing case's parameter with this; without it the struct would appear as raw
// bytes. It has to stay in the namespace of PictureCase to be found.
std::ostream& operator<<(std::ostream& os, const PictureCase& c) { return os << c.what; }

class SecondSlice : public ::testing::TestWithParam<PictureCase> {};

// The expected length counts a 4-byte prefix with each unit: the first slice alone where the
// second starts a new picture, both where it does not. The tail is never part of it.
TEST_P(SecondSlice, EndsTheSampleOnlyWhenItStartsANewPicture) {
  const PictureCase& c = GetParam();
  Avc1Detector detector(c.options);
  const Bytes a = SliceUnit(c.first, c.options);
  const Bytes b = SliceUnit(c.second, c.options);
  Bytes data;
  AppendUnit(data, a);
  AppendUnit(data, b);
  AppendTail(data);
  const MatchResult r = detector.Match(data);
  EXPECT_GT(r.chance, 0);
  EXPECT_EQ(r.length, int32_t(4 + a.size() + (c.same_picture ? 4 + b.size() : 0)));
}

// The first writes the field flags into slice headers, the second the bottom POC delta. Without
// them the cases below that differ in those fields would produce identical slices.
const ParamSetOptions kFields{false, false};
const ParamSetOptions kBottomPoc{true, true};

// Where the picture goes on, the second slice starts past macroblock 0 (at 40 or 20), because one
// at macroblock 0 begins a picture by itself. Two of those cases repeat the first slice's IDR or
// field setting, so that the position is the one difference.
INSTANTIATE_TEST_SUITE_P(
    Pictures, SecondSlice,
    ::testing::Values(
        PictureCase{"next slice of the picture", {}, {}, Slice().Mb(40), true},
        PictureCase{"frame_num", {}, {}, Slice().Frame(1), false},
        PictureCase{"non-reference pictures apart in POC only",
                    {}, Slice().Ref(0).Poc(4), Slice().Ref(0).Poc(8), false},
        PictureCase{"nal_ref_idc", {}, {}, Slice().Ref(1), false},
        PictureCase{"IDR and non-IDR", {}, Slice().Idr(), Slice().Ref(3), false},
        PictureCase{"idr_pic_id", {}, Slice().Idr(),
                    Slice().Idr().IdrId(1), false},
        PictureCase{"IDR slices of one picture", {}, Slice().Idr(),
                    Slice().Idr().Mb(40), true},
        PictureCase{"opposite fields", kFields, Slice().Field(0), Slice().Field(1), false},
        PictureCase{"field and frame", kFields, Slice().Field(0), {}, false},
        PictureCase{"slices of one field", kFields, Slice().Field(1),
                    Slice().Mb(20).Field(1), true},
        PictureCase{"delta_pic_order_cnt_bottom", kBottomPoc, Slice().BottomDelta(1),
                    Slice().BottomDelta(-1), false}));

// Units ahead of the first slice belong to its sample, and a second IDR slice at macroblock 40
// continues the picture. The key flag has to hold although the sample opens with a delimiter
// rather than the IDR slice.
TEST(Avc1Detector, ParameterSetsSeiAndTwoIdrSlicesAreOneKeySample) {
  Avc1Detector detector;
  const ParamSetOptions o;
  Bytes data;
  const std::vector<Bytes> sample = {Unit(0x09, 1), Sps(o), Pps(o), Sei(8),
                                     SliceUnit(Slice().Idr(), o),
                                     SliceUnit(Slice().Idr().Mb(40), o)};
  size_t length = 0;
  for (const Bytes& unit : sample) {
    AppendUnit(data, unit);
    length += 4 + unit.size();
  }
  // This non-IDR slice at macroblock 0 opens the next picture and ends the sample, so it is left
  // out of the expected length.
  AppendUnit(data, SliceUnit(Slice().Frame(1), o));
  AppendTail(data);
  const MatchResult r = detector.Match(data);
  EXPECT_EQ(r.length, int32_t(length));
  EXPECT_TRUE(r.keyframe);
}

// An SEI after a slice belongs to the next sample, so the length stops at the slice. Filler (type
// 12) stays inside: its bytes count, and the slice at macroblock 40 behind it still joins, which
// gives three prefixes and three units.
TEST(Avc1Detector, UnitsAfterTheFirstSliceEndTheSampleExceptFiller) {
  const ParamSetOptions o;
  const Bytes slice = SliceUnit({}, o);
  const Bytes sei = Unit(0x06, 8);
  const Bytes filler = Unit(0x0c, 8);
  Avc1Detector detector;

  Bytes with_sei;
  AppendUnit(with_sei, slice);
  AppendUnit(with_sei, sei);
  AppendTail(with_sei);
  EXPECT_EQ(detector.Match(with_sei).length, int32_t(4 + slice.size()));

  Bytes with_filler;
  const Bytes second = SliceUnit(Slice().Mb(40), o);
  AppendUnit(with_filler, slice);
  AppendUnit(with_filler, filler);
  AppendUnit(with_filler, second);
  AppendTail(with_filler);
  EXPECT_EQ(detector.Match(with_filler).length,
            int32_t(3 * 4 + slice.size() + second.size() + filler.size()));
}

// Two tracks of one encoder write pictures whose slice headers match: the
// next picture begins at macroblock 0 again.
TEST(Avc1Detector, ASliceAtMacroblockZeroBeginsTheNextPicture) {
  // The same slice twice: no header field differs, so the position at macroblock 0 is the one sign
  // of a new picture.
  const ParamSetOptions o;
  const Bytes slice = SliceUnit({}, o);
  Avc1Detector detector;
  Bytes data;
  AppendUnit(data, slice);
  AppendUnit(data, slice);
  AppendTail(data);
  EXPECT_EQ(detector.Match(data).length, int32_t(4 + slice.size()));
}

// A sample begins with a slice or with a unit of a type that began a
// reference sample.
TEST(Avc1Detector, FirstUnitOfATypeTheReferenceBeganWith) {
  // The recorded key is a sample's first eight bytes read big-endian: length 2, then header 0x09.
  // The delimiter made here goes on with 0x5a where the key has 0x10, so the test asks for the
  // same unit type, not for the same bytes. A plain slice passes although no recorded sample began
  // with one.
  const ParamSetOptions o;
  Avc1Detector detector;
  // Reference samples began with a delimiter.
  detector.codec.stats.beginnings8[int64_t(0x0000000209100000)] = 1.0f;
  Bytes sei;
  AppendUnit(sei, Unit(0x06, 8));
  AppendUnit(sei, SliceUnit({}, o));
  AppendTail(sei);
  EXPECT_EQ(detector.Match(sei).chance, 0);
  Bytes slice;
  AppendUnit(slice, SliceUnit({}, o));
  AppendTail(slice);
  EXPECT_GT(detector.Match(slice).chance, 0);
  Bytes delimiter;
  AppendUnit(delimiter, Unit(0x09, 1));
  AppendUnit(delimiter, SliceUnit({}, o));
  AppendTail(delimiter);
  EXPECT_GT(detector.Match(delimiter).chance, 0);
}

// Parameter sets before an unreadable unit are a sample; before one that
// runs past the data's end they are the start of a picture the end cut.
TEST(Avc1Detector, NonSliceUnitsBeforeAnUnreadableOneAreASample) {
  // The first tail has a length of 4 that fits the data, but its header 0x80 has the top bit set.
  // The second reads as a length of 0xffffffff, which no data could hold. The tails stand in for
  // AppendTail here.
  const ParamSetOptions o;
  struct Case {
    const char* what;
    Bytes tail;
    bool sample;
  };
  const Case cases[] = {
      {"forbidden bit set", {0, 0, 0, 4, 0x80, 0x5a, 0x5a, 0x5a, 0xff, 0xff}, true},
      {"length past the data's end", Bytes(16, 0xff), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Avc1Detector detector;
    Bytes data;
    AppendUnit(data, Sps(o));
    AppendUnit(data, Pps(o));
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    const MatchResult r = detector.Match(data);
    if (!c.sample) {
      EXPECT_EQ(r.chance, 0);
      continue;
    }
    // The 8 is the two 4-byte length prefixes.
    const int32_t length = int32_t(8 + Sps(o).size() + Pps(o).size());
    EXPECT_EQ(r.length, length);
    // The chance is at least what the length alone gives. No slice was read, so nothing can make
    // this a key sample.
    EXPECT_GE(r.chance, float(length / 10 + 1));
    EXPECT_FALSE(r.keyframe);
  }
}

// A sample may begin with an SEI only where its messages fill it: sound
// after a zeroed stretch reads as a unit whose length field its last zeros
// begin.
TEST(Avc1Detector, AnSeiBeginsASampleOnlyWhereItsMessagesFillIt) {
  // The detector has no recorded beginnings, so the SEI is judged by its content: message after
  // message, each with type, size and payload, has to lead exactly to the stop byte, with nothing
  // but zeros after it.
  const ParamSetOptions o;
  Avc1Detector detector;
  struct Case {
    const char* what;
    Bytes sei;
    bool taken;
  };
  Bytes escaped = Sei(8);
  // The payload becomes 00 00 03 and eight 0x5a, 11 bytes in the unit but 10 once the 03 is
  // dropped. A check that counted the raw bytes would end the message one byte early and miss the
  // stop byte.
  escaped.insert(escaped.begin() + 3, {0, 0, 3});  // payload 00 00 03 ...
  escaped[2] = 10;  // the 03 is not payload
  Bytes trailing_zeros = Sei(8);
  trailing_zeros.insert(trailing_zeros.end(), 2, 0);
  Bytes two_messages = Sei(8);
  two_messages.pop_back();
  // In place of the removed stop byte: a second message of type 1 and size 2, its two bytes, and a
  // new stop byte.
  two_messages.insert(two_messages.end(), {1, 2, 0x11, 0x22, 0x80});
  Bytes short_message = Sei(8);
  // With a size of 9 for 8 bytes, the message swallows the stop byte and nothing is left to end
  // the unit.
  short_message[2] = 9;
  Bytes no_stop = Sei(8);
  no_stop.back() = 0x5a;
  // The sound bytes read as a message of type 0xc8 and size 0x1d = 29, while 8 bytes remain in the
  // unit.
  const Case cases[] = {
      {"one message", Sei(8), true},
      {"a message of 300 bytes", Sei(300), true},
      {"an escaped payload", escaped, true},
      {"zeros after the stop byte", trailing_zeros, true},
      {"two messages", two_messages, true},
      {"a message longer than the unit", short_message, false},
      {"no stop byte", no_stop, false},
      {"sound", {0x06, 0xc8, 0x1d, 0xb6, 0x02, 0x85, 0x21, 0x66, 0xff, 0xf7, 0x24}, false},
  };
  for (const Case& c : cases) {
    Bytes data;
    AppendUnit(data, c.sei);
    AppendUnit(data, SliceUnit(Slice().Idr(), o));
    AppendTail(data);
    const MatchResult r = detector.Match(data);
    EXPECT_EQ(r.chance != 0, c.taken) << c.what;
    // The 16 is the tail: the SEI and the IDR slice together are the sample.
    if (c.taken) EXPECT_EQ(r.length, int32_t(data.size() - 16)) << c.what;
  }
}

Bytes Prefixed(const Bytes& unit) {
  Bytes data;
  AppendUnit(data, unit);
  return data;
}

struct RefusalCase {
  const char* what;
  Bytes data;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.what; }

class Avc1Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The tail leaves 16 bytes after the candidate, so one that is short by itself is not refused
// merely for ending at the window's edge.
TEST_P(Avc1Refusal, GivesNoMatch) {
  Avc1Detector detector;
  Bytes data = GetParam().data;
  AppendTail(data);
  EXPECT_EQ(detector.Match(data).chance, 0);
}

// The length 0x1000 is 4096, far past the few bytes here, and 0x800001 is 8 MiB plus one. In the
// slice type case, 0x81 0x80 reads as first macroblock 0, then six zeros, a one and the bits
// 100000: 64 + 32 - 1 = 95, above the highest type, 9. Macroblock 80 is one past the picture's
// last; 3 lies inside it but cannot open a sample.
INSTANTIATE_TEST_SUITE_P(
    Candidates, Avc1Refusal,
    ::testing::Values(
        RefusalCase{"first byte not zero", {1, 0, 0, 8, 0x65, 1, 2, 3, 4, 5, 6, 7}},
        RefusalCase{"zero length", {0, 0, 0, 0, 0x65, 1, 2, 3}},
        RefusalCase{"unit type 0", {0, 0, 0, 4, 0x00, 1, 2, 3}},
        RefusalCase{"unit type 13", {0, 0, 0, 4, 0x0d, 1, 2, 3}},
        RefusalCase{"length beyond the window", {0, 0, 0x10, 0, 0x65, 1, 2, 3}},
        RefusalCase{"length above 8 MiB", {0, 0x80, 0, 1, 0x65, 1, 2, 3}},
        RefusalCase{"forbidden bit", {0, 0, 0, 4, 0x85, 1, 2, 3}},
        RefusalCase{"slice of 6 bytes", {0, 0, 0, 6, 0x65, 0x88, 0x84, 0, 0, 0}},
        RefusalCase{"slice type above 9", {0, 0, 0, 8, 0x41, 0x81, 0x80, 1, 2, 3, 4, 5}},
        RefusalCase{"slice naming a PPS the record lacks", Prefixed(SliceUnit(Slice().Pps(1), {}))},
        RefusalCase{"slice beginning past the picture", Prefixed(SliceUnit(Slice().Mb(80), {}))},
        RefusalCase{"first slice past the first macroblock",
                    Prefixed(SliceUnit(Slice().Mb(3), {}))},
        RefusalCase{"delimiter before a slice past the first macroblock",
                    [] {
                      // The delimiter alone may begin a sample, and macroblock 40 is inside the
                      // picture. What refuses the pair is that the first slice has to start at
                      // macroblock 0 even behind other units.
                      Bytes data = Prefixed(Unit(0x09, 2));
                      AppendUnit(data, SliceUnit(Slice().Mb(40), {}));
                      return data;
                    }()},
        RefusalCase{"IDR picture of P slices", Prefixed(SliceUnit(Slice().Idr().Type(0), {}))},
        RefusalCase{"parameter set that is no reference", Prefixed(Unit(0x07, 8))},
        RefusalCase{"SEI marked as a reference", Prefixed(Unit(0x26, 8))},
        RefusalCase{"data partition", Prefixed(Unit(0x22, 8))}));

// The first bytes of a picture the data's end cut: its unit length runs
// past them.
struct CutHeadCase {
  const char* what;
  Bytes unit;
  bool picture;
};

std::ostream& operator<<(std::ostream& os, const CutHeadCase& c) { return os << c.what; }

class Avc1CutHead : public ::testing::TestWithParam<CutHeadCase> {};

TEST_P(Avc1CutHead, TellsAPictureByItsFirstSliceHeader) {
  Avc1Detector detector;
  // The length field says 0x4000 = 16384 bytes, far more than follow, so the decision rests on the
  // slice header at the start.
  Bytes data = {0, 0, 0x40, 0};
  data.insert(data.end(), GetParam().unit.begin(), GetParam().unit.end());
  EXPECT_EQ(detector.codec.BeginsCutPicture(data.data(), int32_t(data.size())),
            GetParam().picture);
}

// Ref(0) follows Idr() because Idr() sets ref_idc to 3. A zero ref_idc is fine for a plain slice
// but not for an IDR one. The header 0xc1 is 0x41, a usual P slice, with the forbidden top bit
// added.
INSTANTIATE_TEST_SUITE_P(
    Heads, Avc1CutHead,
    ::testing::Values(
        CutHeadCase{"P slice at macroblock 0", SliceUnit(Slice(), {}), true},
        CutHeadCase{"IDR slice", SliceUnit(Slice().Idr(), {}), true},
        CutHeadCase{"non-reference slice", SliceUnit(Slice().Ref(0), {}), true},
        CutHeadCase{"slice past macroblock 0", SliceUnit(Slice().Mb(3), {}), false},
        CutHeadCase{"IDR slice that is no reference", SliceUnit(Slice().Idr().Ref(0), {}), false},
        CutHeadCase{"slice naming a PPS the record lacks", SliceUnit(Slice().Pps(1), {}), false},
        CutHeadCase{"parameter set", Unit(0x67, 8), false},
        CutHeadCase{"forbidden bit", Unit(0xc1, 8), false}));

TEST(Avc1Detector, ChanceComesFromLengthAndReferenceBeginnings) {
  const ParamSetOptions o;
  const Bytes slice = SliceUnit({}, o);
  Bytes data;
  AppendUnit(data, slice);
  const int32_t length = int32_t(data.size());
  // Integer division: a length of 13 gives 13 / 10 + 1 = 2.
  const float base = float(length / 10 + 1);

  Avc1Detector detector;
  // Within 8 bytes of the window's end only the length counts.
  data.insert(data.end(), 7, 0xff);
  EXPECT_EQ(detector.Match(data).chance, base);
  data.push_back(0xff);
  // No reference statistics: the length alone.
  EXPECT_EQ(detector.Match(data).chance, base);

  // The 300 keys are distinct, and the expected chance is one less than their number. It takes the
  // place of the much smaller chance from the length.
  for (int32_t key = 1; key <= 300; ++key) detector.codec.stats.beginnings4[key * 7] = 1.0f;
  EXPECT_EQ(detector.Match(data).chance, 299.0f);
  // The key is the sample's first four bytes read big-endian. These are the unit's length field,
  // so its value is the whole length less the 4-byte prefix.
  detector.codec.stats.beginnings4[length - 4] = 5000.0f;
  EXPECT_EQ(detector.Match(data).chance, 5000.0f);
  // The expected values rise from 299 to 5000 to 7777, so each new source raises the chance. The
  // test does not settle what happens when a longer match has the smaller value.
  detector.codec.stats.beginnings8[int64_t(ReadBigEndian64(data.data()))] = 7777.0f;
  EXPECT_EQ(detector.Match(data).chance, 7777.0f);
}

// Offsets count back from the sample's end: from_end 5 and to_end 2 zero three bytes and leave the
// last two. With from_end 12, to_end 0 and kept 7 there are five zeros, one 0x55, then six zeros
// up to the end.
struct OverwriteCase {
  const char* what;
  int from_end;  // the zeros: from this many bytes before the end
  int to_end;    // to this many
  int kept;      // a byte this many before the end left non-zero, 0 for none
  bool padded_units;
  bool overwritten;
};

// Zeros that overwrote a picture from within it to its end. The length
// fields of short units begin with three zeros, escaped units hold none;
// zeros wholly inside are the decoder's to conceal; zeros at a unit's end
// are padding where the reference's units end so, and zeros inside a unit
// with bytes after them never are.
TEST(Avc1Detector, ZerosFromWithinToTheEndTellAnOverwrittenPicture) {
  const ParamSetOptions o;
  Avc1Detector detector;
  Bytes whole;
  AppendUnit(whole, Unit(0x09, 1));
  AppendUnit(whole, SliceUnit({}, o));
  // The last unit ends in 00 00 03 00 00 03 01, legal escaped data with zeros in pairs. With the
  // zeros of the length fields, it makes the untouched sample a check against false alarms.
  Bytes escaped = SliceUnit(Slice().Mb(40), o);
  escaped.insert(escaped.end(), {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01});
  AppendUnit(whole, escaped);
  const OverwriteCase cases[] = {
      {"no zeros", 0, 0, 0, false, false},
      {"zeros wholly inside", 5, 2, 0, false, false},
      {"zeros to the end", 6, 0, 0, false, true},
      {"zeros to the end of padded units", 6, 0, 0, true, false},
      {"zeros inside a padded unit and to its end", 12, 0, 7, true, true},
  };
  for (const OverwriteCase& c : cases) {
    Bytes sample = whole;
    std::fill(sample.end() - c.from_end, sample.end() - c.to_end, 0);
    // Done after the fill, which would wipe it. The byte splits the zeros in two: the first run
    // now has data after it, which padding cannot explain even where padded units are usual.
    if (c.kept > 0) *(sample.end() - c.kept) = 0x55;
    // Set for each case, since the one detector serves them all and would keep the previous value.
    detector.codec.stats.nal_zero_tails = c.padded_units;
    EXPECT_EQ(detector.codec.Overwritten(sample.data(), int32_t(sample.size())), c.overwritten)
        << c.what;
  }
}

TEST(Avc1Detector, NoDecoderContextOrBrokenParameterSetsRefuse) {
  const ParamSetOptions o;
  Bytes data;
  AppendUnit(data, SliceUnit({}, o));
  AppendTail(data);
  AVC1Codec without_context;
  EXPECT_EQ(without_context.Match(data.data(), int32_t(data.size())).chance, 0);

  Avc1Detector broken;
  // Six bytes end the record right after its SPS count, before the first set's length. Just the
  // size shrinks; the buffer stays as it was allocated.
  broken.codec.context->extradata_size = 6;
  EXPECT_EQ(broken.Match(data).chance, 0);
}

// The diagnostic dump: one line a field after the indent, the lines a unit's
// kind leaves out missing, impossible values marked.
TEST(NalInfoPrint, OneLineAFieldAfterTheIndent) {
  NalInfo slice;
  slice.length = 120;
  slice.ref_idc = 3;
  slice.nal_type = 5;
  slice.slice_type = 7;
  slice.frame_num = 4;
  slice.idr = 1;
  slice.idr_pic_id = 2;
  slice.poc_lsb = 9;
  {
    // The inner block ends this capture before the second one below begins.
    llog::testing::LogCapture capture;
    slice.print(2);
    const std::string text = capture.Text();
    for (const char* line : {"  Length         : 120\n", "  Ref idc        : 3\n", "  Nal type       : 5\n",
                             "  First mb       : 0\n", "  Slice type     : 7\n", "  Pic parm set id: 0\n",
                             "  Frame number   : 4\n", "  Field  pic flag: 0\n", "  Idr pic id     : 2\n",
                             "  Poc lsb        : 9\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // No bottom flag, because field_pic is not set; no POC type, because the POC's low bits are
    // printed instead. The second dump turns both round: a field shows its bottom flag, and POC
    // type 2 shows the type and no low bits.
    EXPECT_EQ(text.find("Bottom pic flag"), std::string::npos);
    EXPECT_EQ(text.find("Poc type"), std::string::npos);
    EXPECT_EQ(text.find("(incorrect)"), std::string::npos);
  }
  NalInfo odd;
  odd.length = 11;  // below the 12 bytes a dumped unit has: wraps around
  // Each value is one past what its field allows: ref_idc has 2 bits (0 to 3), the unit type 5
  // bits (0 to 31), and slice types end at 9.
  odd.ref_idc = 4;
  odd.nal_type = 32;
  odd.slice_type = 10;
  odd.field_pic = 1;
  odd.bottom_field = 1;
  odd.poc_type = 2;
  llog::testing::LogCapture capture;
  odd.print(-3);
  const std::string text = capture.Text();
  for (const char* line : {" Length         : 11 (incorrect)\n", " Ref idc        : 4 (incorrect)\n",
                           " Nal type       : 32 (incorrect)\n", " Slice type     : 10 (incorrect)\n",
                           " Bottom pic flag: 1\n", " Poc type       : 2\n"}) {
    // line + 1 skips the leading space, so the text looked for is ":  Length ..." and so on: the
    // negative indent has to leave the field right after that prefix.
    EXPECT_NE(text.find(std::string(":  ") + (line + 1)), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("Poc lsb"), std::string::npos);
}

struct SpsRecordCase {
  const char* name;
  Bytes record;
  bool throws;
  const char* logged;  // null: nothing
};

// The avcC check reads nothing: it logs what it does not support and throws
// the engine's text where the record cannot hold its first SPS.
TEST(H264spsParse, ChecksTheAvcCRecord) {
  // Six bytes lead up to the SPS count, then come a 16-bit length and the SPS, so the 12-byte
  // records hold exactly 4 bytes of it. A count of 0 passes with 7 bytes, as no SPS length is
  // read; the same size with a count of 1 throws. A length of 7 with 4 bytes left throws too.
  const SpsRecordCase cases[] = {
      {"one SPS of 4 bytes", {1, 66, 0, 30, 0xff, 0xe1, 0, 4, 0x67, 66, 0, 30}, false, nullptr},
      {"another version", {2, 66, 0, 30, 0xff, 0xe1, 0, 4, 0x67, 66, 0, 30}, false, "Uncharted territory..."},
      {"two SPS", {1, 66, 0, 30, 0xff, 0xe2, 0, 4, 0x67, 66, 0, 30}, false,
       "Not supporting more than 1 SPS unit for the moment; might fail horribly."},
      {"no SPS", {1, 66, 0, 30, 0xff, 0xe0, 0}, false,
       "Not supporting more than 1 SPS unit for the moment; might fail horribly."},
      {"shorter than its header", {1, 66, 0, 30, 0xff, 0xe1}, true, nullptr},
      {"SPS longer than the record", {1, 66, 0, 30, 0xff, 0xe1, 0, 7, 0x67, 66, 0, 30}, true, nullptr},
      {"no room for the SPS length", {1, 66, 0, 30, 0xff, 0xe1, 0}, true, nullptr},
  };
  for (const SpsRecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    llog::testing::LogCapture capture;
    // Stays empty when nothing is thrown, which is what the comparison expects of the good
    // records. The handler takes a std::string, the type parseSPS throws; another type would not
    // land here.
    std::string thrown;
    try {
      H264sps::parseSPS(c.record.data(), int32_t(c.record.size()));
    } catch (const std::string& text) {
      thrown = text;
    }
    EXPECT_EQ(thrown, c.throws ? "Could not parse SPS!" : "");
    if (c.logged) {
      EXPECT_TRUE(capture.Contains(c.logged)) << capture.Text();
    } else {
      // Just the two known messages are ruled out, so other log lines do not fail the case.
      EXPECT_FALSE(capture.Contains("Uncharted") || capture.Contains("Not supporting")) << capture.Text();
    }
  }
}

struct GolombCase {
  Bytes bits;
  int32_t value;
};

TEST(BitReaderTest, ReadsExpGolombCodes) {
  // 0x38 is 00111: two zeros, the one, then 11, so 4 + 3 - 1 = 6. In 00 00 07 there are 21 zeros
  // before the first one, but two bits after it where 21 are needed; a lone 00 has no one at all.
  // Both give -1, which no valid code can mean.
  const GolombCase cases[] = {{{0x80}, 0}, {{0x40}, 1}, {{0x38}, 6}, {{0x00, 0x00, 0x07}, -1},
                              {{0x00}, -1}};
  for (const GolombCase& c : cases) {
    BitReader bits(c.bits.data(), c.bits.size());
    EXPECT_EQ(bits.ReadGolomb(), c.value) << int(c.bits[0]);
  }
}

TEST(BitReaderTest, DropsEmulationPreventionBytes) {
  // The 03 at the fourth and eighth bytes each follow two zeros and go. The last 03 stays: the
  // count of zeros starts again after a dropped byte, so a single zero precedes it, although the
  // output shows three in a row.
  const Bytes escaped = {0x11, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03};
  EXPECT_EQ(UnescapeRbsp(escaped.data(), escaped.size(), 64),
            (Bytes{0x11, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}));
  // The last argument caps the output, not the input read.
  EXPECT_EQ(UnescapeRbsp(escaped.data(), escaped.size(), 3).size(), 3u);
}

}  // namespace
}  // namespace cvn::mp4repair::testing
