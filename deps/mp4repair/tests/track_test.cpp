// Sample tables of one track: read from a reference's boxes, rebuilt from the
// found samples and written back.
#include "track.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "atom.h"
#include "atomfile.h"
#include "atomheaders.h"
#include "box_bytes.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeBox;
using testing::Put32;
using testing::Words;

struct Tables {
  std::vector<std::pair<uint32_t, uint32_t>> stts = {{4, 1000}};
  uint32_t sample_size = 0;
  std::vector<uint32_t> sizes = {100, 200, 300, 400};
  std::vector<uint32_t> stco = {1000, 1300, 2000};
  std::vector<uint64_t> co64;
  std::vector<std::pair<uint32_t, uint32_t>> stsc = {{1, 2}, {2, 1}};
  std::vector<uint32_t> stss;
  Bytes mdhd = Words({0, 0, 0, 30000, 120000, 0});
  Bytes elst;
  std::string fourcc = "avc1";
  Bytes sample_entry_extra;  // after the 8-byte entry header and 8 reserved bytes
};

Bytes Table(std::initializer_list<uint32_t> head, const Bytes& entries) {
  Bytes b = Words(head);
  b.insert(b.end(), entries.begin(), entries.end());
  return b;
}

Bytes MakeTrak(const Tables& t) {
  Bytes stts_entries;
  for (auto [count, delta] : t.stts) {
    Put32(stts_entries, count);
    Put32(stts_entries, delta);
  }
  Bytes sizes;
  for (uint32_t s : t.sizes) Put32(sizes, s);
  Bytes stco;
  for (uint32_t o : t.stco) Put32(stco, o);
  Bytes stsc;
  for (auto [first, count] : t.stsc) {
    Put32(stsc, first);
    Put32(stsc, count);
    Put32(stsc, 1);
  }
  Bytes entry;
  Put32(entry, uint32_t(16 + t.sample_entry_extra.size()));
  entry.insert(entry.end(), t.fourcc.begin(), t.fourcc.end());
  entry.insert(entry.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  entry.insert(entry.end(), t.sample_entry_extra.begin(), t.sample_entry_extra.end());
  Bytes boxes = Concat({
      MakeBox("stsd", Table({0, 1}, entry)),
      MakeBox("stts", Table({0, uint32_t(t.stts.size())}, stts_entries)),
      MakeBox("stsz", Table({0, t.sample_size, uint32_t(t.sample_size ? 4 : t.sizes.size())},
                            t.sample_size ? Bytes() : sizes)),
      MakeBox("stsc", Table({0, uint32_t(t.stsc.size())}, stsc)),
  });
  if (!t.stco.empty()) {
    boxes = Concat({boxes, MakeBox("stco", Table({0, uint32_t(t.stco.size())}, stco))});
  }
  if (!t.co64.empty()) {
    Bytes wide;
    for (uint64_t o : t.co64) testing::Put64(wide, o);
    boxes = Concat({boxes, MakeBox("co64", Table({0, uint32_t(t.co64.size())}, wide))});
  }
  if (!t.stss.empty()) {
    Bytes keys;
    for (uint32_t k : t.stss) Put32(keys, k);
    boxes = Concat({boxes, MakeBox("stss", Table({0, uint32_t(t.stss.size())}, keys))});
  }
  Bytes hdlr = Words({0, 0});
  hdlr.insert(hdlr.end(), {'v', 'i', 'd', 'e'});
  Bytes mdia = Concat({MakeBox("mdhd", t.mdhd), MakeBox("hdlr", Concat({hdlr, Words({0, 0, 0})})),
                       MakeBox("minf", MakeBox("stbl", boxes))});
  Bytes trak = MakeBox("tkhd", Words({0, 0, 0, 7, 0, 50, 0}));
  if (!t.elst.empty()) trak = Concat({trak, MakeBox("edts", MakeBox("elst", t.elst))});
  return MakeBox("trak", Concat({trak, MakeBox("mdia", mdia)}));
}

class TrackTest : public ::testing::Test {
 protected:
  void TearDown() override { avcodec_free_context(&context_); }

  // Parses the trak as the engine does; the text of a thrown error, if any.
  std::string Load(const Tables& tables) {
    const std::string path = testing::TestDir() + "/track_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testing::WriteBytes(path, MakeTrak(tables));
    AtomFile file;
    EXPECT_TRUE(file.OpenRead(path));
    trak_ = std::make_shared<Atom>();
    trak_->Parse(file);
    track_.codec = Codec::Parse(*trak_);
    if (!context_) context_ = avcodec_alloc_context3(nullptr);
    track_.codec->context = context_;
    try {
      EXPECT_TRUE(track_.Parse(trak_));
    } catch (const std::string& error) {
      return error;
    }
    return "";
  }

  std::vector<uint32_t> Words32(const char* type) {
    auto box = trak_->Find(type);
    std::vector<uint32_t> words;
    for (int64_t p = 4; box && p + 4 <= box->ContentSize(); p += 4) words.push_back(box->ReadUInt32(p));
    return words;
  }

  std::shared_ptr<Atom> trak_;
  Track track_;
  AVCodecContext* context_ = nullptr;
};

TEST_F(TrackTest, DurationsCollapseToOneWhenAllAgree) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> stts;
    int32_t default_time;
    std::vector<int32_t> times;
  };
  const Case cases[] = {
      {{{4, 1001}}, 1001, {}},
      {{{2, 1000}, {2, 1000}}, 1000, {}},
      {{{3, 1000}, {1, 1001}}, 0, {1000, 1000, 1000, 1001}},
      // Never more durations than stsz has samples.
      {{{3, 1000}, {1000000, 7}}, 0, {1000, 1000, 1000, 7}},
  };
  for (const Case& c : cases) {
    Tables t;
    t.stts = c.stts;
    ASSERT_EQ(Load(t), "");
    EXPECT_EQ(track_.default_time, c.default_time);
    EXPECT_EQ(track_.times, c.times);
  }
}

TEST_F(TrackTest, SizesChunksAndOffsetsExpandPerSample) {
  Tables t;
  ASSERT_EQ(Load(t), "");
  EXPECT_EQ(track_.nsamples, 4);
  EXPECT_EQ(track_.sizes, (std::vector<int32_t>{100, 200, 300, 400}));
  ASSERT_EQ(track_.chunks.size(), 3u);
  EXPECT_EQ(track_.chunks[0].nsamples, 2);
  EXPECT_EQ(track_.chunks[0].size, 300);
  EXPECT_EQ(track_.chunks[1].first_sample, 2);
  EXPECT_EQ(track_.chunks[2].first_sample, 3);
  EXPECT_EQ(track_.samples_per_chunk, 0);
  EXPECT_EQ(track_.offsets, (std::vector<int64_t>{1000, 1100, 1300, 2000}));
  EXPECT_EQ(track_.id, 7);
  EXPECT_EQ(track_.timescale, 30000);
  EXPECT_EQ(track_.duration, 120000);

  t.sample_size = 4;
  ASSERT_EQ(Load(t), "");
  EXPECT_TRUE(track_.sizes.empty());
  EXPECT_EQ(track_.nsamples, 4);
}

TEST_F(TrackTest, SixtyFourBitOffsetsGiveTheCountStcoTheValues) {
  Tables t;
  t.stco = {1000, 1300, 2000};
  t.co64 = {5, 6, 7};
  ASSERT_EQ(Load(t), "");
  ASSERT_EQ(track_.chunks.size(), 3u);
  EXPECT_EQ(track_.chunks[1].offset, 1300);
  t.stco.clear();
  t.co64 = {uint64_t(1) << 33, (uint64_t(1) << 33) + 300, (uint64_t(1) << 33) + 1000};
  ASSERT_EQ(Load(t), "");
  EXPECT_EQ(track_.chunks[2].offset, (int64_t(1) << 33) + 1000);
}

TEST_F(TrackTest, PcmChunksCountFramesInEitherConvention) {
  // sowt, version 0: 2 channels of 16 bits make 4-byte frames.
  Bytes sound(20, 0);
  sound[9] = 2;
  sound[11] = 16;
  for (uint32_t sample_size : {1u, 4u}) {
    Tables t;
    t.fourcc = "sowt";
    t.sample_entry_extra = sound;
    t.sample_size = sample_size;
    t.stsc = {{1, 1024}};
    t.stts = {{4096, 1}};
    ASSERT_EQ(Load(t), "");
    ASSERT_TRUE(track_.codec->pcm);
    EXPECT_EQ(track_.codec->bytes_per_frame, 4);
    EXPECT_EQ(track_.chunks[0].size, 4096) << "sample size " << sample_size;
    EXPECT_EQ(track_.SampleBytes(), 4);
  }
}

TEST_F(TrackTest, BrokenTablesAreRefusedBeforeAllocating) {
  Tables no_frame;
  no_frame.fourcc = "sowt";
  no_frame.sample_entry_extra = Bytes(20, 0);  // 0 channels of 0 bits
  no_frame.sample_size = 1;
  EXPECT_EQ(Load(no_frame), "Invalid PCM frame size");

  Tables zero_timescale;
  zero_timescale.mdhd = Words({0, 0, 0, 0, 100, 0});
  EXPECT_EQ(Load(zero_timescale), "Invalid media time scale: 0");
  // Counts beyond what the box holds.
  for (const char* type : {"stts", "stsz", "stsc", "stco", "stss"}) {
    Tables t;
    t.stss = {1, 3};
    Bytes bytes = MakeTrak(t);
    const std::string name = type;
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const size_t count = name == "stsz" ? 12 : 8;  // offset of the count after the type
    at[long(count)] = 0x40;
    const std::string path = testing::TestDir() + "/track_broken_" + name;
    testing::WriteBytes(path, bytes);
    AtomFile file;
    ASSERT_TRUE(file.OpenRead(path));
    trak_ = std::make_shared<Atom>();
    trak_->Parse(file);
    Track track;
    track.codec = Codec::Parse(*trak_);
    track.codec->context = context_ ? context_ : (context_ = avcodec_alloc_context3(nullptr));
    std::string error;
    try {
      track.Parse(trak_);
    } catch (const std::string& e) {
      error = e;
    }
    EXPECT_EQ(error, "Table holds fewer entries than it declares: " + name);
  }
}

TEST_F(TrackTest, VersionOneMediaHeaderIsReadAtItsOffsets) {
  Tables t;
  Bytes v1;
  Put32(v1, 1u << 24);
  testing::Put64(v1, 0);
  testing::Put64(v1, 0);
  Put32(v1, 48000);
  testing::Put64(v1, uint64_t(1) << 34);
  Put32(v1, 0);
  t.mdhd = v1;
  ASSERT_EQ(Load(t), "");
  EXPECT_EQ(track_.timescale, 48000);
  EXPECT_EQ(track_.duration, int64_t(1) << 34);
}

TEST_F(TrackTest, FixTimesRepeatsTheReferenceDurations) {
  Tables t;
  t.stts = {{1, 1000}, {1, 1001}, {2, 5}};
  ASSERT_EQ(Load(t), "");
  track_.times = {1000, 1001};
  track_.offsets = {0, 1, 2, 3, 4};
  track_.FixTimes();
  EXPECT_EQ(track_.times, (std::vector<int32_t>{1000, 1001, 1000, 1001, 1000}));
  EXPECT_EQ(track_.duration, 5002);
}

// The reference's short last duration (its stream ending within a frame, a
// telemetry sample of less than its second) is left out of the repeats and
// ends the rebuilt track, longer or shorter than the reference.
TEST_F(TrackTest, FixTimesEndsWithTheReferenceStreamEnd) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> stts;
    size_t samples;
    std::vector<int32_t> times;
  };
  const Case cases[] = {
      {{{3, 4096}, {1, 1792}}, 6, {4096, 4096, 4096, 4096, 4096, 1792}},
      {{{3, 4096}, {1, 1792}}, 2, {4096, 1792}},
      {{{3, 4096}, {1, 1792}}, 4, {4096, 4096, 4096, 1792}},
      {{{2, 1001}, {1, 1000}, {1, 1001}}, 5, {1001, 1001, 1000, 1001, 1001}},
  };
  for (const Case& c : cases) {
    Tables t;
    t.stts = c.stts;
    ASSERT_EQ(Load(t), "");
    track_.offsets.assign(c.samples, 0);
    track_.FixTimes();
    EXPECT_EQ(track_.times, c.times) << c.samples;
    int64_t sum = 0;
    for (int32_t d : c.times) sum += d;
    EXPECT_EQ(track_.duration, sum);
  }
}

// Samples lost after a sample lengthen it; the table holds one entry a
// sample, equal durations not merged.
TEST_F(TrackTest, LostTimeLengthensTheSampleBeforeIt) {
  Tables t;
  ASSERT_EQ(Load(t), "");
  track_.offsets = {0, 100, 300, 600};
  track_.FixTimes();
  track_.AddLostTime(1, 2000);
  EXPECT_EQ(track_.duration, 6000);
  track_.WriteToAtoms(1000);
  EXPECT_EQ(Words32("stts"), (std::vector<uint32_t>{4, 1, 1000, 1, 3000, 1, 1000, 1, 1000}));
}

// PCM's frames keep one duration in runs, each frame lengthened by time lost
// after it an entry of its own; repeated or unordered losses never make a
// run claim more frames than the track holds.
TEST_F(TrackTest, LostTimeOfFramesOfOneDurationCountsEveryFrameOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> lost;
    std::vector<uint32_t> stts;
  };
  const Case cases[] = {
      {"one loss", {{49, 10}}, {3, 49, 1024, 1, 1034, 50, 1024}},
      {"the same frame twice", {{49, 10}, {49, 20}}, {3, 49, 1024, 1, 1054, 50, 1024}},
      {"out of order", {{60, 5}, {20, 7}}, {5, 20, 1024, 1, 1031, 39, 1024, 1, 1029, 39, 1024}},
      {"after the first frame", {{0, 4}}, {2, 1, 1028, 99, 1024}},
      {"after the last frame", {{99, 8}}, {2, 99, 1024, 1, 1032}},
      {"past the frames", {{100, 5}, {-1, 5}}, {1, 100, 1024}},
  };
  for (const Case& c : cases) {
    Tables t;
    ASSERT_EQ(Load(t), "");
    track_.codec->pcm = true;
    track_.uniform_time = true;
    track_.default_time = 1024;
    track_.nsamples = 100;
    track_.duration = 100 * 1024;
    track_.lost_time.clear();
    for (const auto& [sample, ticks] : c.lost) track_.AddLostTime(sample, ticks);
    track_.WriteToAtoms(1000);
    const std::vector<uint32_t> stts = Words32("stts");
    EXPECT_EQ(stts, c.stts) << c.name;
    uint64_t frames = 0;
    for (size_t i = 1; i + 1 < stts.size(); i += 2) frames += stts[i];
    EXPECT_EQ(frames, 100u) << c.name;
  }
}

TEST_F(TrackTest, RebuiltTablesAreWrittenBack) {
  Tables t;
  t.stss = {1, 3};
  t.elst = Words({0, 1, 4000, 0, 0x10000});
  ASSERT_EQ(Load(t), "");
  track_.ClearSamples();
  track_.chunk_sizes.clear();
  for (int i = 0; i < 40; ++i) {
    track_.offsets.push_back(100 * i);
    track_.sizes.push_back(100);
    track_.chunk_sizes.push_back(100);
    ++track_.nsamples;
  }
  track_.keyframes = {0, 30};
  track_.default_time = 1000;
  track_.FixTimes();
  track_.duration = 95000;  // at 30000: 3166.7 ms, not a whole number of seconds
  track_.WriteToAtoms(1000);

  EXPECT_EQ(Words32("stss"), (std::vector<uint32_t>{2, 1, 31}));
  EXPECT_EQ(Words32("stts"), (std::vector<uint32_t>{1, 40, 1000}));
  EXPECT_FALSE(trak_->Find("stco"));
  auto stbl = trak_->Find("stbl");
  ASSERT_TRUE(stbl->children.back()->Is("co64"));
  EXPECT_EQ(stbl->children.back()->ReadUInt32(4), 40u);
  EXPECT_EQ(stbl->children.back()->ReadInt64(8 + 8 * 39), 3900);
  EXPECT_EQ(Words32("stsc"), (std::vector<uint32_t>{1, 1, 1, 1}));
  const auto edits = ReadEditList(*trak_->Find("elst"));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].segment_duration, 3167u);
  EXPECT_EQ(edits[0].media_time, 0);
  EXPECT_EQ(ReadDuration(*trak_->Find("mdhd")), 95000u);

  // Without key samples every sample is one: no stss at all.
  track_.keyframes.clear();
  track_.WriteToAtoms(1000);
  EXPECT_FALSE(trak_->Find("stss"));
}

TEST_F(TrackTest, EditKeepsTheReferenceStartAndLongDurationsWiden) {
  Tables t;
  t.mdhd = Words({0, 0, 0, 48000, 96000, 0});
  t.elst = Words({0, 1, 1979, 1024, 0x10000});  // 1024 samples of encoder delay
  ASSERT_EQ(Load(t), "");
  track_.ClearSamples();
  track_.offsets = {0};
  track_.sizes = {10};
  track_.chunk_sizes = {10};
  track_.nsamples = 1;
  track_.duration = int64_t(48000) * 3600 * 30;  // 30 hours
  track_.WriteToAtoms(1000);
  const auto edits = ReadEditList(*trak_->Find("elst"));
  EXPECT_EQ(edits[0].media_time, 1024);
  // (duration - 1024) / 48 rounded up: no truncation to whole seconds.
  EXPECT_EQ(edits[0].segment_duration, uint64_t(3600) * 30 * 1000 - 21);
  auto mdhd = trak_->Find("mdhd");
  EXPECT_EQ(BoxVersion(*mdhd), 1);
  EXPECT_EQ(ReadDuration(*mdhd), uint64_t(48000) * 3600 * 30);
  EXPECT_EQ(ReadTimescale(*mdhd), 48000u);
}

TEST_F(TrackTest, TrackWithoutSamplesIsEmptied) {
  Tables t;
  t.stss = {1};
  t.elst = Words({0, 1, 4000, 0, 0x10000});
  ASSERT_EQ(Load(t), "");
  track_.ClearSamples();
  track_.chunk_sizes.clear();
  ASSERT_TRUE(track_.Empty());
  track_.WriteToAtoms(1000);
  EXPECT_EQ(Words32("stts"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(Words32("stsz"), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(Words32("stsc"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(Words32("stco"), (std::vector<uint32_t>{0}));
  EXPECT_FALSE(trak_->Find("stss"));
  EXPECT_FALSE(trak_->Find("edts"));
  EXPECT_EQ(ReadDuration(*trak_->Find("mdhd")), 0u);
}

}  // namespace
}  // namespace cvn::mp4repair

namespace cvn::mp4repair {
namespace {

// Pictures of the group before a key picture, decoded after pictures lost:
// their counts place them among themselves, and they show before the key
// picture (which starts the count again), never in its slot.
TEST(TrackPlacement, PicturesBeforeARefreshShowBeforeIt) {
  Track track;
  // Nine pictures of one tick, eleven ticks lost after the ninth, four more,
  // then the key picture.
  track.times = {1, 1, 1, 1, 1, 1, 1, 1, 11, 1, 1, 1, 1, 1};
  // A key picture and two groups of four (anchor, middle, then the two
  // between), the four of a group after the loss, the key picture.
  const std::vector<int> poc = {0, 8, 4, 2, 6, 16, 12, 10, 14, 50, 48, 52, 56, 0};
  std::vector<int64_t> grid;
  int64_t t = 0;
  for (uint32_t d : track.times) grid.push_back(t), t += d;
  std::vector<int64_t> presented = {0, 4, 2, 1, 3, 8, 6, 5, 7, 19, 20, 21, 22, 23};
  const std::vector<Track::ShownRun> runs = {
      {0, 9, false, true, false}, {9, 13, true, false, true}, {13, 14, false, false, false}};
  track.PlaceAfterLoss(poc, runs, grid, &presented);
  // The counts give the four slots 1, 0, 2 and 4 from the lowest; the last
  // would fall on the key picture's 23.
  EXPECT_EQ(std::vector<int64_t>(presented.begin() + 9, presented.end()), (std::vector<int64_t>{19, 18, 20, 22, 23}));
}

// One picture decoded after pictures lost, the count of its group gone with
// them: it shows as far from its decoding as pictures of its kind do. A
// picture none refers to (a B picture) is decoded after the one it shows
// before, so it shows before its decoding; one others refer to, where the
// mean of all puts it.
TEST(TrackPlacement, ALonePictureAfterALossShowsAsItsKindDoes) {
  struct Case {
    const char* name;
    bool referred;
    int64_t shown;
  };
  const Case cases[] = {
      {"a picture none refers to, before its decoding", false, 19},
      {"a picture others refer to, at its decoding", true, 20},
  };
  for (const Case& c : cases) {
    Track track;
    // A key picture, then four groups of a picture others refer to decoded
    // before the one shown before it; eleven ticks lost, then one picture.
    track.times = {1, 1, 1, 1, 1, 1, 1, 1, 12, 1};
    const std::vector<int> poc = {0, 4, 2, 8, 6, 12, 10, 16, 14, 2};
    const std::vector<bool> referred = {true, true, false, true, false, true, false, true, false, c.referred};
    std::vector<int64_t> grid;
    int64_t t = 0;
    for (uint32_t d : track.times) grid.push_back(t), t += d;
    std::vector<int64_t> presented = {0, 2, 1, 4, 3, 6, 5, 8, 7, 20};
    const std::vector<Track::ShownRun> runs = {{0, 9, false, true, false}, {9, 10, true, false, false}};
    track.PlaceAfterLoss(poc, runs, grid, &presented, [&referred](size_t i) {
      FrameNumber number;
      number.reference = referred[i];
      return number;
    });
    EXPECT_EQ(presented[9], c.shown) << c.name;
  }
}

}  // namespace
}  // namespace cvn::mp4repair
