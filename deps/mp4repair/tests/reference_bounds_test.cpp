// A crafted reference whose tables claim more samples than any file holds:
// nothing is allocated for them, and Repair answers 6 even when the memory
// it may take is limited.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "mp4.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

const testing::Recording kRecording = {"Bounds", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac",
                                       "mp4"};

uint32_t ReadBe32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
         (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

void WriteBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Content offsets of every box of `type` (found by its name).
std::vector<size_t> Boxes(const std::vector<uint8_t>& bytes, const std::string& type) {
  std::vector<size_t> found;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), type.begin(), type.end())) !=
                                bytes.end();
       ++at) {
    found.push_back(size_t(at - bytes.begin()) + 4);
  }
  return found;
}

struct Crafted {
  const char* name;
  // Changes the reference's bytes.
  std::function<void(std::vector<uint8_t>&)> craft;
};

// The audio track made constant-size (400 bytes a sample) with two billion
// samples, its durations in two runs that sum to as many.
void BillionsOfConstantSamples(std::vector<uint8_t>& bytes) {
  const auto stsz = Boxes(bytes, "stsz");
  const auto stts = Boxes(bytes, "stts");
  ASSERT_EQ(stsz.size(), 2u);
  ASSERT_EQ(stts.size(), 2u);
  WriteBe32(bytes, stsz[1] + 4, 400);
  WriteBe32(bytes, stsz[1] + 8, 2000000000u);
  ASSERT_GE(ReadBe32(bytes, stts[1] + 4), 2u) << "the audio durations come in two runs";
  WriteBe32(bytes, stts[1] + 8, 1999999999u);
  WriteBe32(bytes, stts[1] + 16, 1u);
}

// A chunk of the audio track, constant-size, holding two billion samples.
void HugeConstantChunk(std::vector<uint8_t>& bytes) {
  const auto stsz = Boxes(bytes, "stsz");
  const auto stsc = Boxes(bytes, "stsc");
  ASSERT_EQ(stsz.size(), 2u);
  WriteBe32(bytes, stsz[1] + 4, 400);
  WriteBe32(bytes, stsz[1] + 8, 10);
  WriteBe32(bytes, stsc[1] + 12, 2000000000u);
}

// Every count of the video tables at its largest.
void MaximalCounts(std::vector<uint8_t>& bytes) {
  for (const char* type : {"stts", "stss", "stsz", "stsc", "stco", "ctts", "elst"}) {
    const auto boxes = Boxes(bytes, type);
    if (boxes.empty()) continue;
    WriteBe32(bytes, boxes[0] + (std::string(type) == "stsz" ? 8 : 4), 0xffffffffu);
  }
}

const Crafted kCrafted[] = {
    {"BillionsOfConstantSamples", BillionsOfConstantSamples},
    {"HugeConstantChunk", HugeConstantChunk},
    {"MaximalCounts", MaximalCounts},
};

void PrintTo(const Crafted& crafted, std::ostream* os) { *os << crafted.name; }

class ReferenceBounds : public ::testing::TestWithParam<Crafted> {};

TEST_P(ReferenceBounds, RepairAnswersSixUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
  const Crafted& crafted = GetParam();
  const std::string base = testing::TestDir() + "/bounds_" + crafted.name;
  auto bytes = testing::ReadBytes(testing::Reference(kRecording));
  crafted.craft(bytes);
  if (HasFatalFailure()) return;
  testing::WriteBytes(base + "_reference.mp4", bytes);
  auto damaged = testing::ReadBytes(testing::Original(kRecording));
  damaged.resize(size_t(testing::FindBox(testing::TopLevelBoxes(damaged), "moov")->offset));
  testing::WriteBytes(base + "_damaged.mp4", damaged);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    const int status =
        Mp4().Repair(base + "_damaged.mp4", base + "_reference.mp4", base + "_out.mp4");
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the repair ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kRepairReferenceUnreadable);
}

INSTANTIATE_TEST_SUITE_P(Crafted, ReferenceBounds, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<Crafted>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cvn::mp4repair
