// The developer dumps of an opened reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mp4.h"
#include "recordings.h"
#include "test_media.h"
#include "track.h"

namespace cvn::mp4repair {
namespace {

// Both tracks come from one short encode, video first. Without B-frames the samples are stored in
// display order.
const testing::Recording kRecording = {"Analysis",
                                       "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4"};

// Runs `action` with standard input from an empty file and returns what it
// wrote to standard output and standard error.
std::string Output(const std::function<void()>& action) {
  std::fflush(stdin);
  // The swap is made on descriptor 0 itself, so it holds for C stdio and C++ streams alike. The
  // duplicate keeps the real input so that it can be put back below.
  const int saved_in = dup(0);
  FILE* empty = std::fopen("/dev/null", "r");
  // Any read now meets end of file at once, so a prompt that waits for Enter can't hang the test.
  dup2(fileno(empty), 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  action();
  // The capture takes what reaches descriptors 1 and 2, so text still in stdio's buffers is pushed
  // out before it ends.
  std::fflush(stdout);
  std::fflush(stderr);
  std::string text = ::testing::internal::GetCapturedStdout();
  // Standard error follows all of standard output, so the order between the two streams is lost.
  // Callers may rely only on counts or on the order within one stream.
  text += ::testing::internal::GetCapturedStderr();
  dup2(saved_in, 0);
  close(saved_in);
  std::fclose(empty);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(AnalysisTest, DumpsOfAHealthyReferenceShowNoMismatch) {
  Mp4 engine;
  ASSERT_TRUE(engine.Open(testing::Reference(kRecording)));

  const std::string atoms = Output([&] { engine.PrintAtoms(); });
  // 32 bytes are the 8-byte header, the major brand and minor version (8) and four compatible
  // brands (16).
  EXPECT_NE(atoms.find("-ftyp [0, 32]"), std::string::npos);
  EXPECT_EQ(Count(atoms, "--trak ["), 2u);
  EXPECT_NE(atoms.find("Type: vide"), std::string::npos);

  const std::string info = Output([&] { engine.PrintMediaInfo(); });
  EXPECT_NE(info.find("Video: h264"), std::string::npos);

  const std::string analysis = Output([&] { engine.Analyze(-1, true); });
  EXPECT_EQ(Count(analysis, "Cannot analyze interactively"), 1u);
  EXPECT_EQ(Count(analysis, "Press [Enter]"), 0u);
  EXPECT_EQ(Count(analysis, "Length mismatch"), 0u);
  EXPECT_EQ(Count(analysis, "Match failed"), 0u);
  EXPECT_EQ(Count(analysis, "Wrong track"), 0u);
  // The zero counts above would hold for an empty dump as well. This lower bound shows that
  // packets were really listed.
  EXPECT_GT(Count(analysis, "Track: "), 100u);
  EXPECT_LE(Count(analysis, "Track: "), 202u);

  const std::string simulation = Output([&] { engine.Simulate(0); });
  EXPECT_GT(Count(simulation, "Match for: "), 100u);
  EXPECT_EQ(Count(simulation, "Mismatch!"), 0u);
  EXPECT_EQ(Count(simulation, "Could not match"), 0u);
  EXPECT_EQ(Count(simulation, "empty space"), 0u);
}

// A packet no detector recognises is reported for each of its faults: no
// match, the best candidate on another track, and the wrong length.
TEST(AnalysisTest, SimulationReportsEveryFaultOfAnUnrecognisedPacket) {
  const std::string reference = testing::Reference(kRecording);
  Mp4 healthy;
  ASSERT_TRUE(healthy.Open(reference));
  ASSERT_EQ(healthy.tracks().size(), 2u);
  const Track& video = *healthy.tracks()[0];
  ASSERT_EQ(std::string(video.type), "vide");
  ASSERT_GE(video.offsets.size(), 3u);
  auto bytes = testing::ReadBytes(reference);
  const size_t at = size_t(video.offsets[1]);
  ASSERT_LE(at + 8, bytes.size());
  // An H.264 sample in MP4 starts with a four-byte NAL length, which now reads 0xffffffff, and the
  // NAL header after it has its forbidden bit set. The sample tables are untouched, so they still
  // give the packet's true track and length to compare with.
  std::fill(bytes.begin() + long(at), bytes.begin() + long(at + 8), 0xff);
  const std::string damaged = testing::ScratchPath("simulate_unrecognised", "mp4");
  testing::WriteBytes(damaged, bytes);

  Mp4 engine;
  ASSERT_TRUE(engine.Open(damaged));
  const std::string simulation = Output([&] { engine.Simulate(0); });
  // Exactly one report: the packets after the damaged one must still match.
  EXPECT_EQ(Count(simulation, "Could not match packet for track 0"), 1u);
  EXPECT_EQ(Count(simulation, "Mismatch! Packet track should be on track: 0"), 1u);
  EXPECT_EQ(Count(simulation, "Packet length is wrong."), 1u);
  // One prompt for each of the three faults above, whereas Analyze must not prompt at all.
  EXPECT_EQ(Count(simulation, "Press [Enter]"), 3u);
  EXPECT_EQ(Count(simulation, "empty space"), 0u);
}

// The parameter sets of the reference's avcC as FFmpeg hands them to a
// decoder: the SPS bytes, then the PPS bytes.
std::vector<std::vector<int>> ParameterSetBytes(const std::string& path) {
  AVFormatContext* format = nullptr;
  // Both lists stay empty when the file can't be opened or has no H.264 stream, which the caller's
  // assertions catch.
  std::vector<std::vector<int>> sets(2);
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return sets;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    // Seven bytes are the least an avcC can have: five fixed bytes, the SPS count and the PPS
    // count.
    if (par->codec_id != AV_CODEC_ID_H264 || par->extradata_size < 7) continue;
    const uint8_t* avcc = par->extradata;
    size_t p = 5;
    for (int side = 0; side < 2; ++side) {
      // The SPS count shares its byte with three reserved bits, so 0xe1 means one set. The PPS
      // count has a whole byte.
      const int count = side == 0 ? (avcc[p++] & 31) : avcc[p++];
      for (int s = 0; s < count; ++s) {
        // Each set follows a 16-bit big-endian length: 0x00 0x17 gives 23 bytes.
        const size_t n = size_t(avcc[p] << 8 | avcc[p + 1]);
        p += 2;
        for (size_t k = 0; k < n; ++k) sets[size_t(side)].push_back(avcc[p++]);
      }
    }
  }
  avformat_close_input(&format);
  return sets;
}

// The box dump shows the parameter sets of an H.264 sample description a
// byte a record, each in decimal with a blank after it.
TEST(AnalysisTest, BoxDumpLogsEachParameterSetByteAsARecord) {
  const std::string reference = testing::Reference(kRecording);
  const std::vector<std::vector<int>> expected = ParameterSetBytes(reference);
  ASSERT_FALSE(expected[0].empty());
  ASSERT_FALSE(expected[1].empty());
  Mp4 engine;
  ASSERT_TRUE(engine.Open(reference));
  std::istringstream dump(Output([&] { engine.PrintAtoms(); }));

  const std::regex message(R"(atom_print\.cpp:\d{4}:  (.*)$)");
  const std::regex byte_record(R"(^ *(\d+) $)");
  std::vector<std::vector<int>> shown(2);
  int side = -1;
  for (std::string line; std::getline(dump, line);) {
    std::smatch m;
    // Lines that are not records of the box printer are passed over without ending the current
    // set.
    if (!std::regex_search(line, m, message)) continue;
    const std::string text = m[1];
    std::smatch b;
    if (text.find(" SPS: ") != std::string::npos) {
      side = 0;
    } else if (text.find(" PPS: ") != std::string::npos) {
      side = 1;
    } else if (side >= 0 && std::regex_match(text, b, byte_record)) {
      shown[size_t(side)].push_back(std::stoi(b[1]));
    } else {
      // Any other record closes the set, so a bare number printed later is not taken for a
      // parameter set byte.
      side = -1;
    }
  }
  EXPECT_EQ(shown[0], expected[0]);
  EXPECT_EQ(shown[1], expected[1]);
}

}  // namespace
}  // namespace cvn::mp4repair
