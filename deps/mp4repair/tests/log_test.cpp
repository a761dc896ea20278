// The engine's log, which users send in: one line per message, progress by
// tenths, every track named by its type, refusals of garbage bounded.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "camera_recording.h"
#include "llog/llog.h"
#include "mp4.h"
#include "recordings.h"
#include "refusal_log.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

const testing::CameraLayout kCamera = {"LogCamera", "-c:v libx264 -bf 0 -g 25", 16};
const testing::Recording kH264Aac = {"LogGarbage",
                                     "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4"};

// A path that can't be opened gives an empty list rather than an error, which is why the tests
// check that lines arrived or that counts reach a minimum.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts lines, not occurrences: the comparison adds 0 or 1, so a line holding the text twice
// still counts once.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

TEST(LogTest, OneLinePerMessageAndTracksByType) {
  const std::string original = testing::CameraOriginal(kCamera);
  const std::string damaged = testing::Derived(original, "truncated", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    // Cuts at the start of the index, so the moov box and whatever follows it are gone while the
    // bytes before it keep their offsets.
    bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
    testing::WriteBytes(path, bytes);
  });
  const std::string log = testing::TestDir() + "/log_test.log";
  // Removed before the log is pointed at this path, so that lines of an earlier run can't enter
  // the counts below.
  std::remove(log.c_str());
  ASSERT_TRUE(llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, log));
  ASSERT_EQ(Mp4().Repair(damaged, testing::CameraReference(kCamera),
                         testing::TestDir() + "/log_test_repaired.mp4"),
            kRepairOk);
  // The log's file is still open and may hold buffered lines. Lines() reads through a stream of
  // its own and would miss them without this flush.
  std::fflush(llog::GetLogSink()->file);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // A message with a line break inside would leave a second line that lacks the opening bracket.
    EXPECT_EQ(line.substr(0, 1), "[") << "a line of its own: '" << line << "'";
    // A line that names something gives it.
    const size_t prefix = line.find(":  ");
    // Skips the colon and the two spaces, 3 characters, that end the prefix; a line without them
    // is checked whole. With trailing spaces trimmed, a message "Beginnings: " becomes
    // "Beginnings:" and fails below, because the value after its colon is missing.
    std::string message = prefix == std::string::npos ? line : line.substr(prefix + 3);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    EXPECT_FALSE(message.empty() || message.back() == ':') << "nothing after its colon: '" << line << "'";
  }
  // Equal counts mean the warnings of codecstats.cpp match the "Beginnings: " lines in number, so
  // an additional warning of another kind from there would upset the balance.
  EXPECT_EQ(Count(lines, " W codecstats.cpp:"), Count(lines, "Beginnings: "));
  EXPECT_EQ(Count(lines, "Beginnings: vide track, "), 1u);
  const size_t progress = Count(lines, "Processed: ");
  // At least one line proves that progress is logged at all; nine is the number of tenths strictly
  // between the start and the end.
  EXPECT_GE(progress, 1u);
  EXPECT_LE(progress, 9u);
  for (const char* line : {"chunks for track 0 (vide)", "chunks for track 1 (soun)",
                           "chunks for track 2 (tmcd)", "chunks for track 3 (meta)",
                           "chunks for track 4 (meta)", "Track 0 (vide): duration: "}) {
    // Exactly one: zero means a track was logged without its type or under another number, two
    // that the line is repeated.
    EXPECT_EQ(Count(lines, line), 1u) << line;
  }
  for (const char* typo : {"Don;t", "Lenght", "encoutered", "don't has"}) {
    EXPECT_EQ(Count(lines, typo), 0u) << typo;
  }
}

// 16 MB of random bytes read as H.264 at tens of thousands of positions:
// each tenth of the scan logs the first refusals of a text and one summary.
TEST(LogTest, RefusalsOfGarbageAreBounded) {
  // The fixed seed gives the same bytes on every run, so the counts below don't vary with the
  // input.
  std::mt19937 random(5);
  std::vector<uint8_t> bytes(16 << 20);
  // The generator yields 32 bits at a time and the cast keeps the lowest 8.
  for (auto& b : bytes) b = uint8_t(random());
  const std::string damaged = testing::TestDir() + "/log_garbage.mp4";
  testing::WriteBytes(damaged, bytes);
  const std::string log = testing::TestDir() + "/log_garbage.log";
  std::remove(log.c_str());
  ASSERT_TRUE(llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, log));
  EXPECT_EQ(Mp4().Repair(damaged, testing::Reference(kH264Aac),
                         testing::TestDir() + "/log_garbage_repaired.mp4"),
            kRepairFailed);
  std::fflush(llog::GetLogSink()->file);
  const std::vector<std::string> lines = Lines(log);
  // The four texts are added up, so the upper limit below holds for their sum and not for each
  // text alone.
  const size_t refusals = Count(lines, "avc1: No match because of NAL type: ") +
                          Count(lines, "Max AVC1 length exceeded.") +
                          Count(lines, "Buffer size exceeded (") +
                          Count(lines, "Forbidden first bit 1.");
  // Without this lower limit, a log that dropped the refusals altogether would meet the upper one.
  EXPECT_GE(refusals, 1u) << "the refusals' own texts are kept";
  // A step per progress line and the one after the last.
  EXPECT_LE(refusals, 11u * RefusalLog::kLoggedPerStep);
  // Shows that the limit really cut something off and that the log says so.
  EXPECT_GE(Count(lines, " more refusals not logged."), 1u);
  EXPECT_LE(lines.size(), 400u);
  std::remove(damaged.c_str());
}

}  // namespace
}  // namespace cvn::mp4repair
