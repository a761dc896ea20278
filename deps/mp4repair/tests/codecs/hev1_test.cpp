// The H.265 detector on hand-made NAL unit runs: where an access unit ends.
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "bit_writer.h"
#include "codec_hev1.h"

namespace cvn::mp4repair::testing {
namespace {

using Bytes = std::vector<uint8_t>;

enum : int {
  kTrailR = 1,
  kTsaN = 2,
  kRadlN = 6,
  kIdrWRadl = 19,
  kIdrNLp = 20,
  kCra = 21,
  kVps = 32,
  kSps = 33,
  kPps = 34,
  kAud = 35,
  kPrefixSei = 39,
  kSuffixSei = 40,
};

struct Unit {
  int type;
  bool first_slice = true;
  int temporal_id_plus1 = 1;
  int layer = 0;
};

Bytes Encode(const Unit& u) {
  Bytes unit = {uint8_t((u.type << 1) | (u.layer >> 5)),
                uint8_t(((u.layer & 31) << 3) | u.temporal_id_plus1)};
  if (u.type == kPrefixSei || u.type == kSuffixSei) {
    unit.insert(unit.end(), {5, 2, 0x5a, 0x5a, 0x80});  // one message, the stop byte
    return unit;
  }
  unit.push_back(u.type < 32 && u.first_slice ? 0xc0 : 0x40);
  unit.insert(unit.end(), {0x5a, 0x5a, 0x5a});
  return unit;
}

struct RunCase {
  const char* what;
  std::vector<Unit> units;
  size_t taken;  // units of the first sample; 0: no match
  bool keyframe;
};

std::ostream& operator<<(std::ostream& os, const RunCase& c) { return os << c.what; }

class HevcRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(HevcRun, SampleEndsWhereTheNextAccessUnitBegins) {
  const RunCase& c = GetParam();
  Bytes data;
  int32_t length = 0;
  for (size_t i = 0; i < c.units.size(); ++i) {
    const Bytes unit = Encode(c.units[i]);
    AppendUnit(data, unit);
    if (i < c.taken) length += int32_t(4 + unit.size());
  }
  data.insert(data.end(), 8, 0xff);
  HEV1Codec codec;
  const MatchResult r = codec.Match(data.data(), int32_t(data.size()));
  if (c.taken == 0) {
    EXPECT_EQ(r.chance, 0);
    return;
  }
  EXPECT_EQ(r.chance, 1e10f);
  EXPECT_EQ(r.length, length);
  EXPECT_EQ(r.keyframe, c.keyframe);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HevcRun,
    ::testing::Values(
        RunCase{"parameter sets, SEI and two segments of an IDR picture",
                {{kVps}, {kSps}, {kPps}, {kPrefixSei}, {kIdrWRadl}, {kIdrWRadl, false}, {kTrailR}},
                6, true},
        RunCase{"delimiter first, next delimiter ends", {{kAud}, {kTrailR}, {kAud}, {kTrailR}}, 2,
                false},
        RunCase{"suffix SEI stays, parameter sets of the next picture end",
                {{kTrailR}, {kSuffixSei}, {kVps}, {kSps}, {kPps}, {kCra}}, 2, false},
        RunCase{"prefix SEI after a picture ends it", {{kTrailR}, {kPrefixSei}, {kTrailR}}, 1,
                false},
        RunCase{"temporal sub-layer and leading pictures start pictures too",
                {{kTrailR}, {kTsaN}, {kRadlN}}, 1, false},
        RunCase{"IDR without leading pictures", {{kIdrNLp}, {kTrailR}}, 1, true},
        RunCase{"clean random access is a key sample", {{kCra}, {kCra, false}, {kTrailR}}, 2,
                true},
        RunCase{"an IDR that starts the next picture", {{kTrailR}, {kIdrWRadl}}, 1, false},
        RunCase{"layer change", {{kTrailR}, {kTrailR, false, 1, 1}}, 1, false},
        // An H.264 non-reference slice (header byte 01) reads as a trailing
        // picture of layer 32 and up.
        RunCase{"first unit outside the base layer", {{0, true, 1, 51}, {kTrailR}}, 0,
                false},
        RunCase{"type above 40 first", {{41}, {kTrailR}}, 0, false},
        RunCase{"temporal id plus one of 0 first", {{kTrailR, true, 0}}, 0, false},
        RunCase{"end of bitstream with a temporal id", {{kTrailR}, {37, true, 2}}, 1, false},
        RunCase{"reserved random-access type first", {{22}, {kTrailR}}, 0, false},
        RunCase{"reserved type after a picture", {{kTrailR}, {kTrailR, false}, {10}}, 2, false},
        RunCase{"picture that does not begin with its first segment", {{kTrailR, false}}, 0,
                false}));

// After a picture, units that close its access unit are taken only in their
// type's form: other bytes (a camera-motion packet whose reserved word reads
// as a unit length) seldom have it.
TEST(HevcDetector, ClosingUnitsAfterAPictureHoldTheirForm) {
  struct Case {
    const char* what;
    Bytes unit;
    bool taken;
  };
  const Case cases[] = {
      {"suffix SEI", {kSuffixSei << 1, 1, 5, 2, 0x5a, 0x5a, 0x80}, true},
      {"suffix SEI whose message overruns it", {kSuffixSei << 1, 1, 5, 9, 0x5a, 0x5a, 0x80}, false},
      {"end of sequence", {36 << 1, 1}, true},
      {"end of sequence with a payload", {36 << 1, 1, 0x11, 0x22}, false},
      {"filler", {38 << 1, 1, 0xff, 0xff, 0x80}, true},
      {"filler of other bytes", {38 << 1, 1, 0xff, 0x3e, 0x80}, false},
  };
  for (const Case& c : cases) {
    Bytes data;
    const Bytes picture = Encode({kTrailR});
    AppendUnit(data, picture);
    AppendUnit(data, c.unit);
    AppendUnit(data, Encode({kTrailR}));
    data.insert(data.end(), 8, 0xff);
    HEV1Codec codec;
    const MatchResult r = codec.Match(data.data(), int32_t(data.size()));
    EXPECT_EQ(r.length, int32_t(4 + picture.size() + (c.taken ? 4 + c.unit.size() : 0))) << c.what;
  }
}

// The slices of a track name PPS ids of its hvcC.
TEST(HevcDetector, SliceOfAnotherPpsIdIsNoSample) {
  // hvcC: the fixed fields, then one array holding a PPS of id 0 (SPS id 0, no
  // dependent slices, no output flag, no extra header bits).
  Bytes hvcc(22, 0);
  hvcc.insert(hvcc.end(), {1, kPps, 0, 1, 0, 3, 0x44, 0x01, 0xc1});
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  context->extradata =
      static_cast<uint8_t*>(av_mallocz(hvcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(hvcc.begin(), hvcc.end(), context->extradata);
  context->extradata_size = int(hvcc.size());
  HEV1Codec codec;
  codec.context = context;
  // First segment flag, then slice_pic_parameter_set_id 0 ('1') or 1 ('010').
  for (const auto& [first, matches] : {std::pair<uint8_t, bool>{0xc0, true}, {0xa0, false}}) {
    Bytes data;
    AppendUnit(data, {uint8_t(kTrailR << 1), 1, first, 0x5a, 0x5a});
    AppendUnit(data, Encode({kTrailR}));
    data.insert(data.end(), 8, 0xff);
    EXPECT_EQ(codec.Match(data.data(), int32_t(data.size())).chance != 0, matches);
  }
  avcodec_free_context(&context);
}

// A picture of one unit that ends with the data is the recording's last.
TEST(HevcDetector, UnitsFillingTheWindowAreAMatch) {
  Bytes data;
  AppendUnit(data, Encode({kIdrWRadl}));
  HEV1Codec codec;
  const MatchResult one = codec.Match(data.data(), int32_t(data.size()));
  EXPECT_EQ(one.chance, 1e10f);
  EXPECT_EQ(one.length, int32_t(data.size()));
  AppendUnit(data, Encode({kIdrWRadl, false}));
  const MatchResult two = codec.Match(data.data(), int32_t(data.size()));
  EXPECT_EQ(two.chance, 1e10f);
  EXPECT_EQ(two.length, int32_t(data.size()));
}

// The first bytes of a picture the data's end cut: a unit length and the
// header of its first unit.
struct KeyHeadCase {
  const char* what;
  Unit unit;
  bool key;
};

std::ostream& operator<<(std::ostream& os, const KeyHeadCase& c) { return os << c.what; }

class HevcKeyHead : public ::testing::TestWithParam<KeyHeadCase> {};

TEST_P(HevcKeyHead, TellsAKeyPictureByItsFirstUnit) {
  HEV1Codec codec;
  Bytes data = {0, 0, 0x40, 0};
  const Bytes unit = Encode(GetParam().unit);
  data.insert(data.end(), unit.begin(), unit.end());
  EXPECT_EQ(codec.BeginsCutPicture(data.data(), int32_t(data.size())), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HevcKeyHead,
    ::testing::Values(KeyHeadCase{"clean random access", {kCra}, true},
                      KeyHeadCase{"IDR", {kIdrNLp}, true},
                      KeyHeadCase{"trailing picture", {kTrailR}, false},
                      KeyHeadCase{"segment after the first", {kCra, false}, false},
                      KeyHeadCase{"temporal sub-layer", {kCra, true, 2}, false},
                      KeyHeadCase{"other layer", {kCra, true, 1, 1}, false},
                      KeyHeadCase{"parameter set", {kVps}, false}));

TEST(HevcDetector, UnitsThatDoNotFitOrBreakTheHeaderStopTheWalk) {
  HEV1Codec codec;
  const Bytes cases[] = {{0, 0, 0, 9, 0x02, 0x01, 0x80, 0, 0},     // length past the window
                         {0, 0, 0, 1, 0x02, 0, 0, 0, 0, 0},         // no room for a header
                         {0, 0, 0, 3, 0x82, 0x01, 0x80, 0, 0, 0},   // forbidden bit
                         {1, 0, 0, 3, 0x02, 0x01, 0x80, 0, 0, 0}};  // first byte not zero
  for (const Bytes& data : cases) {
    EXPECT_EQ(codec.Match(data.data(), int32_t(data.size())).chance, 0);
  }
}

}  // namespace
}  // namespace cvn::mp4repair::testing
