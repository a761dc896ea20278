// The start-code index against the zero pair search over the same bytes:
// start codes, three zeros and longer runs of zeros, also across the
// index's segments and at the data's end, asked while the index is built
// and after; and the scan of an MPEG-4 recording, which reads the index
// while its thread builds it, against the original's packets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "mp4.h"
#include "repair_oracle.h"
#include "start_code_index.h"
#include "test_media.h"
#include "zero_pair_search.h"

namespace cvn::mp4repair {
namespace {

constexpr int64_t kSegment = StartCodeIndex::kSegment;

// Random bytes without zeros, with the given stretches written over them.
struct Planted {
  int64_t at;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Bytes(int64_t size, const std::vector<Planted>& planted) {
  std::vector<uint8_t> data(static_cast<size_t>(size));
  std::mt19937 random(7);
  for (uint8_t& byte : data) byte = uint8_t(1 + random() % 255);
  for (const Planted& p : planted) std::memcpy(data.data() + p.at, p.bytes.data(), p.bytes.size());
  return data;
}

// The zero pair search's answer for [from, end) of the whole data.
const uint8_t* Searched(const std::vector<uint8_t>& data, int64_t from, int64_t end) {
  // The search takes 32-bit offsets: from a base near `from`.
  const uint8_t* base = data.data() + from;
  const int32_t found = FindZeroPair(base, 0, int32_t(end - from));
  return found < 0 ? nullptr : base + found;
}

std::vector<uint8_t> Zeros(size_t n, uint8_t after) {
  std::vector<uint8_t> bytes(n, 0);
  bytes.push_back(after);
  return bytes;
}

TEST(StartCodeIndex, FindsWhatTheZeroPairSearchFinds) {
  const int64_t size = 3 * kSegment + 1000;
  const std::vector<Planted> planted = {
      {100, {0, 0, 1, 0xb6}},
      {5000, Zeros(3, 0x55)},
      {9000, Zeros(7, 1)},
      {20000, {0, 0, 2}},  // two zeros alone: no place
      {kSegment - 2, {0, 0, 1, 0xb3}},
      {2 * kSegment - 10, Zeros(kSegment / 2, 1)},  // zeros across a segment's end
      {3 * kSegment - 1, {0, 0, 0, 0, 1}},
      {size - 3, {0, 0, 1}},
  };
  const std::vector<uint8_t> data = Bytes(size, planted);
  std::vector<std::pair<int64_t, int64_t>> queries;
  for (const Planted& p : planted) {
    for (int64_t delta : {-5, -1, 0, 1, 2, 3, 6}) {
      const int64_t from = std::clamp<int64_t>(p.at + delta, 0, size);
      for (int64_t length : {int64_t(0), int64_t(3), int64_t(4), int64_t(64), kSegment + 7}) {
        queries.push_back({from, std::min(size, from + length)});
      }
      queries.push_back({from, size});
    }
  }
  StartCodeIndex index(data.data(), size);
  index.ReadingAt(0);
  // Asked while the thread builds it: either not yet, or the search's answer.
  for (const auto& [from, end] : queries) {
    const uint8_t* found = nullptr;
    if (index.Find(data.data() + from, data.data() + end, &found)) {
      EXPECT_EQ(found, Searched(data, from, end)) << "from " << from << " to " << end;
    }
  }
  // The whole data indexed: every answer given.
  const uint8_t* last = nullptr;
  while (!index.Find(data.data() + size - 3, data.data() + size, &last)) std::this_thread::yield();
  EXPECT_EQ(last, data.data() + size - 3);
  for (const auto& [from, end] : queries) {
    const uint8_t* found = nullptr;
    ASSERT_TRUE(index.Find(data.data() + from, data.data() + end, &found));
    EXPECT_EQ(found, Searched(data, from, end)) << "from " << from << " to " << end;
  }
  // Bytes outside the data are not the index's.
  const uint8_t* found = nullptr;
  EXPECT_FALSE(index.Find(data.data() + size - 4, data.data() + size + 1, &found));
}

TEST(StartCodeIndex, StopsBuildingWhenDestroyedEarly) {
  // Zeros throughout: every place is one, in one stretch a segment.
  const std::vector<uint8_t> data(size_t(8 * kSegment), 0);
  for (int i = 0; i < 20; ++i) {
    StartCodeIndex index(data.data(), int64_t(data.size()));
    index.ReadingAt(int64_t(data.size()));
  }
}

// The recording cut where its index begins, repaired from itself: every
// packet back; cancelled as the scan begins, nothing written.
TEST(StartCodeIndex, Mpeg4RecordingCutAtItsIndexComesBackWhole) {
  const std::string original = testing::Media(
      "-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=sample_rate=48000 -t 3 -ac 2 "
      "-pix_fmt yuv420p -c:v mpeg4 -threads 1 -q:v 3 -g 25 -c:a aac",
      "mp4");
  const std::string cut = testing::Derived(original, "cut", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
    testing::WriteBytes(path, bytes);
  });
  const std::string output = testing::ScratchPath("start_codes_repaired", "mp4");
  {
    Mp4 engine;
    ASSERT_EQ(engine.Repair(cut, original, output), kRepairOk);
  }
  const auto want = testing::PacketsByStream(original);
  const auto got = testing::PacketsByStream(output);
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [stream, packets] : want) {
    ASSERT_EQ(got.at(stream).size(), packets.size()) << "stream " << stream;
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(got.at(stream)[i].hash, packets[i].hash) << "stream " << stream << " packet " << i;
    }
  }
  std::remove(output.c_str());
  {
    Mp4 engine;
    engine.Cancel();
    EXPECT_EQ(engine.Repair(cut, original, output), kRepairCancelled);
  }
  struct stat st {};
  EXPECT_NE(stat(output.c_str(), &st), 0);
}

}  // namespace
}  // namespace cvn::mp4repair
