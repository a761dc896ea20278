// The codec made for a sample description, and the statistics learnt from a
// reference track's samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "atom.h"
#include "bufferedatom.h"
#include "codec_alac.h"
#include "codec_apch.h"
#include "codec_avc1.h"
#include "codec_hev1.h"
#include "codec_meta.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "codec_rtp.h"
#include "codec_unknown.h"
#include "codecstats.h"
#include "track.h"

namespace cvn::mp4repair::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Stores big-endian, as MP4 boxes do. It overwrites bytes in place, so b must already reach at +
// 2: nothing here grows it or checks the range.
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A trak holding one stsd whose content is `stsd`.
std::shared_ptr<Atom> Trak(Bytes stsd) {
  auto box = std::make_shared<Atom>();
  box->SetName("stsd");
  box->content = std::move(stsd);
  auto trak = std::make_shared<Atom>();
  trak->SetName("trak");
  trak->children.push_back(box);
  return trak;
}

// The content is 4 zero bytes, the entry count at 4, then one entry from 8 that starts with its
// own size: 8 + 72 fills the 80 bytes exactly. Only one entry is laid out, whatever `entries`
// says.
Bytes SampleDescription(const char* fourcc, uint32_t entries = 1) {
  Bytes stsd(80, 0);
  Put32(stsd, 4, entries);
  Put32(stsd, 8, 72);
  // Copies four characters without the terminator, so a shorter code must be padded, as in "rtp ".
  std::copy(fourcc, fourcc + 4, stsd.begin() + 12);
  return stsd;
}

struct KindCase {
  const char* fourcc;
  const std::type_info* type;
};

TEST(CodecParse, MakesTheDetectorOfTheFourcc) {
  // The space is part of the code: "raw " is PCM while "raw_" falls to the unknown codec.
  const KindCase cases[] = {
      {"rtp ", &typeid(RTPCodec)},    {"avc1", &typeid(AVC1Codec)}, {"mp4a", &typeid(MP4ACodec)},
      {"mp4v", &typeid(MP4VCodec)},   {"hev1", &typeid(HEV1Codec)}, {"hvc1", &typeid(HEV1Codec)},
      {"alac", &typeid(ALACCodec)},   {"mebx", &typeid(MBEXCodec)}, {"text", &typeid(TEXTCodec)},
      {"apch", &typeid(APCHCodec)},   {"tmcd", &typeid(TMCDCodec)}, {"gpmd", &typeid(GPMDCodec)},
      {"camm", &typeid(CAMMCodec)},   {"fdsc", &typeid(FDSCCodec)}, {"priv", &typeid(MIJDCodec)},
      {"raw ", &typeid(PCMCodec)},    {"ulaw", &typeid(PCMCodec)},  {"rtmd", &typeid(UnkownCodec)},
      {"wide", &typeid(UnkownCodec)}, {"raw_", &typeid(UnkownCodec)}};
  for (const KindCase& c : cases) {
    const std::unique_ptr<Codec> codec = Codec::Parse(*Trak(SampleDescription(c.fourcc)));
    ASSERT_NE(codec, nullptr) << c.fourcc;
    // typeid of the dereferenced pointer gives the dynamic type, so a class derived from the
    // expected one would fail too.
    EXPECT_EQ(typeid(*codec), *c.type) << c.fourcc;
    EXPECT_EQ(codec->name, c.fourcc);
  }
}

// A field of 0 means that `value` is not written and the zeros of the description stay.
struct PcmCase {
  const char* what;
  const char* fourcc;
  uint16_t version;
  size_t field;  // content offset of the value
  uint32_t value;
  bool pcm;
  int32_t bytes_per_frame;
};

TEST(CodecParse, ReadsTheFrameSizeOfPcmByDescriptionVersion) {
  const PcmCase cases[] = {
      {"sowt version 0: 2 channels of 16 bits", "sowt", 0, 0, 0, true, 4},
      {"in24 version 1", "in24", 1, 52, 6, true, 6},
      {"lpcm version 2", "lpcm", 2, 72, 8, true, 8},
      {"twos version 3", "twos", 3, 72, 8, true, 1},
      {"avc1 is no PCM", "avc1", 0, 0, 0, false, 1},
  };
  for (const PcmCase& c : cases) {
    Bytes stsd = SampleDescription(c.fourcc);
    // The entry's fourcc is at 12, so its version lands at 24, the channel count at 32 and the
    // bits per sample at 34. Version 0 derives the frame from these, 2 * 16 / 8 = 4 bytes. Version
    // 1 takes it from offset 52 and version 2 from 72; for version 3 the 8 at 72 is ignored and
    // the size stays 1.
    Put16(stsd, 24, c.version);
    Put16(stsd, 32, 2);
    Put16(stsd, 34, 16);
    if (c.field != 0) Put32(stsd, c.field, c.value);
    const std::unique_ptr<Codec> codec = Codec::Parse(*Trak(stsd));
    ASSERT_NE(codec, nullptr) << c.what;
    EXPECT_EQ(codec->pcm, c.pcm) << c.what;
    EXPECT_EQ(codec->bytes_per_frame, c.bytes_per_frame) << c.what;
  }
}

// The two refusals differ: a trak without an stsd gives null, while an entry count other than one
// throws a std::string.
TEST(CodecParse, NeedsOneSampleDescription) {
  Atom empty;
  empty.SetName("trak");
  EXPECT_EQ(Codec::Parse(empty), nullptr);
  for (uint32_t entries : {0u, 2u}) {
    try {
      Codec::Parse(*Trak(SampleDescription("avc1", entries)));
      ADD_FAILURE() << entries << " entries";
    } catch (const std::string& text) {
      EXPECT_EQ(text, "Multiplexed streams not supported");
    }
  }
}

// A reference track over a media file of its own; chunk offsets are file positions.
class Reference {
 public:
  // The file is named after the running test, so two References in one test must not be alive at
  // once: they would share, and then remove, the same path.
  explicit Reference(const Bytes& media, bool pcm = false) {
    std::filesystem::create_directories(SALVORA_TEST_TMP);
    path_ = std::string(SALVORA_TEST_TMP) + "/codec_stats_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before BufferedAtom opens it.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(media.data()), std::streamsize(media.size()));
    mdat = std::make_unique<BufferedAtom>(path_);
    track.codec = std::make_unique<UnkownCodec>();
    track.codec->pcm = pcm;
  }
  ~Reference() { std::filesystem::remove(path_); }

  void Chunk(int64_t offset, int32_t size, int32_t nsamples, int32_t first_sample) {
    track.chunks.push_back({offset, size, nsamples, first_sample});
  }
  // Chunks and sizes must be filled in before this call. The result refers to the codec inside
  // `track` and dies with the Reference.
  CodecStats& Init() {
    CodecStats::init(track, *mdat);
    return track.codec->stats;
  }

  Track track;
  std::unique_ptr<BufferedAtom> mdat;

 private:
  std::string path_;
};

struct ChunkSizeCase {
  std::vector<int32_t> sizes;
  bool pcm;
  int32_t chunk_size;
};

TEST(CodecStatsInit, ChunkSizeIsTheCommonOneOrForPcmTheirDivisor) {
  // 2048 divides 4096 but not the last chunk's 1000, and is still expected for PCM; without the
  // PCM flag the same sizes have no common one and give 0.
  const ChunkSizeCase cases[] = {{{4096, 4096, 4096, 1000}, false, 4096},
                                 {{4096, 2048, 1000}, false, 0},
                                 {{4096, 2048, 1000}, true, 2048},
                                 {{100, 60, 5}, true, 0},
                                 {{3000}, false, 3000}};
  for (const ChunkSizeCase& c : cases) {
    Reference ref(Bytes(64, 0x11), c.pcm);
    ref.track.default_size = 8;
    // The sizes are only declared: the file has 64 bytes, and each chunk holds a single 8-byte
    // sample at offset 0.
    for (int32_t size : c.sizes) ref.Chunk(0, size, 1, 0);
    EXPECT_EQ(ref.Init().chunk_size, c.chunk_size) << c.sizes.size() << " chunks";
  }
}

TEST(CodecStatsInit, WeighsTheBeginningsOfEverySample) {
  constexpr int kChunks = 1000;
  Bytes media(kChunks * 8);
  for (int i = 0; i < kChunks; ++i) {
    // Samples 0 to 2 begin alike; every other one differs.
    const uint32_t word = i < 3 ? 0x41424344 : uint32_t(0x10000 + i);
    // The differing words run from 0x10003 to 0x103e7, so none repeats or equals 0x41424344.
    Put32(media, size_t(i) * 8, word);
    Put32(media, size_t(i) * 8 + 4, i < 3 ? 0x45464748 : uint32_t(i));
  }
  Reference ref(media);
  for (int i = 0; i < kChunks; ++i) {
    ref.Chunk(i * 8, 8, 1, i);
    ref.track.sizes.push_back(8);
  }
  const CodecStats& stats = ref.Init();
  // Each sample weighs 1048576 / 1000 chunks, cut to 1048. The 4-byte table gives all three equal
  // samples that weight, 3144 in total, while the 8-byte table counts the first as 1, giving 2097.
  EXPECT_EQ(stats.beginnings4.at(0x41424344), 3.0f * 1048);
  EXPECT_EQ(stats.beginnings8.at(0x4142434445464748), 1.0f + 2 * 1048);
  // Three samples share one key and the other 997 have their own, which makes 998.
  EXPECT_EQ(stats.beginnings4.size(), size_t(kChunks - 2));
}

TEST(CodecStatsInit, SmallConstantSamplesCountOncePerChunk) {
  Bytes media(400, 0x22);
  Reference ref(media, true);
  ref.track.default_size = 2;
  for (int i = 0; i < 4; ++i) ref.Chunk(i * 100, 100, 50, i * 50);
  const CodecStats& stats = ref.Init();
  // There are 200 samples but only 4 chunks, so four counts of 262144 are expected. With 2-byte
  // samples, the 4-byte key spans two of them.
  EXPECT_EQ(stats.beginnings4.at(0x22222222), 4.0f * (1048576 / 4));
  EXPECT_EQ(stats.beginnings4.size(), 1u);
}

TEST(CodecStatsInit, PerSampleSizesBeyondTheTableStopTheChunk) {
  Reference ref(Bytes(64, 0x33));
  // The chunk claims 5 samples but the table has 2 sizes, so only the samples at 0 and 8 count.
  // With one chunk each weighs the full 1048576.
  ref.Chunk(0, 64, 5, 0);
  ref.track.sizes = {8, 8};
  EXPECT_EQ(ref.Init().beginnings4.at(0x33333333), 2.0f * 1048576);
}

struct ZeroTailCase {
  const char* what;
  Bytes sample;
  bool zero_tails;
};

// Units with 4-byte lengths that the writer pads with zeros inside them.
TEST(CodecStatsInit, NotesUnitsThatEndWithZeros) {
  // The padded units end with three zeros. The first case's last unit, 0x41 0, ends with a single
  // one, which does not count. In the last case the length 9 exceeds the 4 bytes left, so its
  // zeros prove nothing.
  const ZeroTailCase cases[] = {
      {"no zeros at the units' ends", {0, 0, 0, 3, 0x65, 1, 2, 0, 0, 0, 2, 0x41, 0}, false},
      {"the last unit padded", {0, 0, 0, 2, 0x65, 1, 0, 0, 0, 4, 0x41, 0, 0, 0}, true},
      {"an inner unit padded", {0, 0, 0, 4, 0x65, 0, 0, 0, 0, 0, 0, 2, 0x41, 7}, true},
      {"a length past the sample", {0, 0, 0, 9, 0x65, 0, 0, 0}, false},
  };
  for (const ZeroTailCase& c : cases) {
    Reference ref(c.sample);
    ref.Chunk(0, int32_t(c.sample.size()), 1, 0);
    ref.track.sizes = {int32_t(c.sample.size())};
    EXPECT_EQ(ref.Init().nal_zero_tails, c.zero_tails) << c.what;
  }
}

TEST(CodecStatsInit, ChunkOutsideTheMediaEndsWithTheBufferText) {
  Reference ref(Bytes(64, 0x33));
  ref.track.default_size = 8;
  // The sample would end at 68, past the 64 bytes of the file.
  ref.Chunk(60, 8, 1, 0);
  try {
    ref.Init();
    ADD_FAILURE() << "no error";
  } catch (const std::string& text) {
    EXPECT_EQ(text, "Out of buffer");
  }
}

}  // namespace
}  // namespace cvn::mp4repair::testing
