// Files that hold no recording, given as the damaged file: the repair fails
// with status 5 and leaves no output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>

#include "camera_recording.h"
#include "mp4.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using Bytes = std::vector<uint8_t>;

// The healthy recording that most cases repair from. It holds both pictures and sound, so the
// repair gets a complete reference and the failure has to come from the damaged file's content.
const testing::Recording kH264Aac = {"Garbage",
                                     "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4"};
const testing::CameraLayout kCamera = {"GarbageCamera", "-c:v libx264 -bf 0 -g 25", 16};

// The generator is seeded and the standard fixes its sequence, so a seed gives the same bytes on
// each run and a failing case can be repeated. Each byte is the low eight bits of one 32-bit
// output.
Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

// Annex B start codes, each before a unit header of a slice, SPS or PPS and
// a few bytes.
Bytes StartCodes(size_t size) {
  static const uint8_t kHeaders[] = {0x65, 0x41, 0x67, 0x68, 0x06, 0x09};
  Bytes bytes;
  // The size is tested before a round of nine bytes, so the result can run up to eight bytes over:
  // for 2097152 it takes 233017 rounds and ends at 2097153.
  for (size_t i = 0; bytes.size() < size; ++i) {
    // The counter byte wraps at 256 while the header cycles by six, so the units repeat only after
    // 768 rounds.
    bytes.insert(bytes.end(), {0, 0, 0, 1, kHeaders[i % 6], 0x88, 0x84, uint8_t(i), 0x21});
  }
  return bytes;
}

Bytes Text(size_t size) {
  const std::string line = "The quick brown fox jumps over the lazy dog. 0123456789\n";
  // Whole lines of 56 bytes are appended, so the text can end a little past the size: 1048576
  // gives 18725 lines, 1048600 bytes.
  Bytes bytes;
  while (bytes.size() < size) bytes.insert(bytes.end(), line.begin(), line.end());
  return bytes;
}

Bytes Jpeg() {
  return testing::ReadBytes(testing::Media(
      "-f lavfi -i testsrc2=size=1280x720 -frames:v 1 -q:v 2", "jpg"));
}

struct Case {
  const char* name;
  // Functions, not data: the table is built when the program starts, while the bytes and the
  // reference are made only by the test that runs the case.
  std::function<Bytes()> bytes;
  std::function<std::string()> reference;
};

// GoogleTest finds this by its name and prints the case's name where it would otherwise dump the
// struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string H264Reference() { return testing::Reference(kH264Aac); }
std::string CameraReference() { return testing::CameraReference(kCamera); }

const Case kCases[] = {
    {"Random1MB", [] { return Random(1 << 20, 1); }, H264Reference},
    {"Random3MB", [] { return Random(3 << 20, 2); }, H264Reference},
    {"Random6MB", [] { return Random(6 << 20, 3); }, H264Reference},
    {"Random11MB", [] { return Random(11 << 20, 4); }, H264Reference},
    {"Random16MB", [] { return Random(16 << 20, 5); }, H264Reference},
    {"RandomCamera4MB", [] { return Random(4 << 20, 6); }, CameraReference},
    {"Zeros", [] { return Bytes(4 << 20, 0); }, H264Reference},
    {"StartCodes", [] { return StartCodes(2 << 20); }, H264Reference},
    {"StartCodesCamera", [] { return StartCodes(2 << 20); }, CameraReference},
    {"Jpeg", Jpeg, H264Reference},
    {"Text", [] { return Text(1 << 20); }, H264Reference},
};

class GarbageTest : public ::testing::TestWithParam<Case> {};

TEST_P(GarbageTest, FailsWithoutOutput) {
  const Case& c = GetParam();
  const std::string damaged = testing::TestDir() + "/garbage_" + c.name + ".mp4";
  const std::string output = testing::TestDir() + "/garbage_" + c.name + "_repaired.mp4";
  testing::WriteBytes(damaged, c.bytes());
  // An output left by an earlier run would make the check below fail although this repair wrote
  // nothing.
  std::remove(output.c_str());
  // The engine is a temporary, destroyed at the end of this statement, so the check for an output
  // sees what remains after its destructor.
  EXPECT_EQ(Mp4().Repair(damaged, c.reference(), output), kRepairFailed);
  struct stat st {};
  EXPECT_NE(stat(output.c_str(), &st), 0) << "an output was left";
  std::remove(damaged.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, GarbageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cvn::mp4repair
