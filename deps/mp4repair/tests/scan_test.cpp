// Finding where the media data starts and walking over what lies between
// samples.
#include <gtest/gtest.h>

#include <algorithm>

#include "box_bytes.h"
#include "bufferedatom.h"
#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeBox;

TEST(ZeroSkipTest, RunsOfZerosAreSkippedUpToTheirLastThreeBytes) {
  struct Case {
    size_t zeros;
    size_t data;
    int32_t skip;
  };
  const Case cases[] = {
      {100, 50, 97},   // a sample's length field may begin with three zeros
      {15, 50, 0},     // too short to be filler
      {16, 50, 13},
      {600, 0, 600},   // zeros up to the end of the window
  };
  for (const Case& c : cases) {
    Bytes window(c.zeros, 0);
    window.insert(window.end(), c.data, 0x11);
    EXPECT_EQ(zeroskip(window.data(), int64_t(window.size())), c.skip) << c.zeros;
  }
}

std::string Write(const Bytes& bytes, const std::string& name) {
  const std::string path = testing::TestDir() + "/scan_" + name;
  testing::WriteBytes(path, bytes);
  return path;
}

TEST(FindMdatTest, StrategiesFindTheFirstMediaByte) {
  const Bytes ftyp = MakeBox("ftyp", Bytes(16, 1));
  const Bytes media(300, 7);
  struct Case {
    const char* name;
    Bytes file;
    int strategy;
    int64_t start;
  };
  const Bytes two = Concat({ftyp, MakeBox("mdat", media), MakeBox("mdat", media)});
  const Case cases[] = {
      {"first mdat", Concat({ftyp, MakeBox("mdat", media)}), 0, 32},
      {"64-bit mdat", Concat({ftyp, testing::MakeLargeBox("mdat", media)}), 0, 24 + 16},
      {"earlier of two", two, 0, 32},
      {"later of two", two, 3, 24 + 308 + 8},
      {"type before offset 4", Concat({Bytes{'x', 'm', 'd', 'a', 't'}, media}), 0, -1},
      {"no tracks, no chunks", two, 1, -1},
      {"no tracks, no beginnings", two, 2, -1},
      {"unknown strategy", two, 9, -1},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = Write(c.file, "findmdat" + std::to_string(i++));
    Mp4 engine;
    BufferedAtom media(path);
    EXPECT_EQ(engine.FindMdat(media, c.strategy), c.start) << c.name;
  }
}

std::vector<std::string> PacketHashes(const std::vector<testing::Packet>& packets, int stream) {
  std::vector<std::string> hashes;
  for (const auto& p : packets) {
    if (p.stream == stream) hashes.push_back(p.hash);
  }
  return hashes;
}

// A recording laid out by another writer: samples padded with zeros to
// 256-byte boundaries, boxes and a second media header between them. Where
// the filler falls depends on every sample's size, so the cases run over
// recordings of several encoder settings and thread counts (sliced threads
// write several slices per picture).
TEST(ScanTest, FillerBetweenSamplesIsSteppedOver) {
  const testing::Recording encodings[] = {
      {"Scan", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4"},
      {"ScanUltrafast", "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 25 -c:a aac", "mp4"},
      {"ScanVeryfast3", "-pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 25 -x264-params threads=3 -c:a aac",
       "mp4"},
      {"ScanSlow8", "-pix_fmt yuv420p -c:v libx264 -preset slow -bf 0 -g 50 -x264-params threads=8 -c:a aac", "mp4"},
      {"ScanSliced", "-pix_fmt yuv420p -c:v libx264 -tune zerolatency -g 25 -x264-params threads=4 -c:a aac",
       "mp4"},
  };
  struct Case {
    const char* name;
    bool pad;
    Bytes insert;  // put before the middle sample
  };
  const Case cases[] = {
      {"padding to 256 bytes", true, {}},
      {"free box", false, MakeBox("free", Bytes(1000, 0x33))},
      {"media header", false, {0, 0, 0, 0, 'm', 'd', 'a', 't'}},
      {"zero run", false, Bytes(4000, 0)},
  };
  for (const testing::Recording& recording : encodings) {
    const std::string original = testing::Original(recording);
    const Bytes bytes = testing::ReadBytes(original);
    const auto original_packets = testing::Packets(original);
    auto packets = original_packets;
    std::sort(packets.begin(), packets.end(),
              [](const auto& a, const auto& b) { return a.pos < b.pos; });
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(recording.name) + ": " + c.name);
      Bytes damaged(bytes.begin(), bytes.begin() + packets.front().pos);
      for (size_t i = 0; i < packets.size(); ++i) {
        if (i == packets.size() / 2) damaged.insert(damaged.end(), c.insert.begin(), c.insert.end());
        const auto& p = packets[i];
        damaged.insert(damaged.end(), bytes.begin() + p.pos, bytes.begin() + p.pos + p.size);
        while (c.pad && damaged.size() % 256 != 0) damaged.push_back(0);
      }
      const std::string path =
          Write(damaged, std::string("filler_") + recording.name + "_" + c.name + ".mp4");
      const std::string output = path + ".repaired.mp4";
      ASSERT_EQ(Mp4().Repair(path, testing::Reference(recording), output), kRepairOk);
      EXPECT_EQ(testing::DecodeErrors(output), "");
      const auto repaired = testing::Packets(output);
      for (int stream : {0, 1}) {
        EXPECT_EQ(PacketHashes(repaired, stream), PacketHashes(original_packets, stream))
            << "stream " << stream;
      }
    }
  }
}

}  // namespace
}  // namespace cvn::mp4repair
