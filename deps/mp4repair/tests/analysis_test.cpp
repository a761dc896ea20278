// The developer dumps of an opened reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "mp4.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

const testing::Recording kRecording = {"Analysis",
                                       "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4"};

// Runs `action` with standard input from an empty file and returns what it
// wrote to standard output and standard error.
std::string Output(const std::function<void()>& action) {
  std::fflush(stdin);
  const int saved_in = dup(0);
  FILE* empty = std::fopen("/dev/null", "r");
  dup2(fileno(empty), 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  action();
  std::fflush(stdout);
  std::fflush(stderr);
  std::string text = ::testing::internal::GetCapturedStdout();
  text += ::testing::internal::GetCapturedStderr();
  dup2(saved_in, 0);
  close(saved_in);
  std::fclose(empty);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(AnalysisTest, DumpsOfAHealthyReferenceShowNoMismatch) {
  Mp4 engine;
  ASSERT_TRUE(engine.Open(testing::Reference(kRecording)));

  const std::string atoms = Output([&] { engine.PrintAtoms(); });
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
  EXPECT_GT(Count(analysis, "Track: "), 100u);
  EXPECT_LE(Count(analysis, "Track: "), 202u);

  const std::string simulation = Output([&] { engine.Simulate(0); });
  EXPECT_GT(Count(simulation, "Match for: "), 100u);
  EXPECT_EQ(Count(simulation, "Mismatch!"), 0u);
  EXPECT_EQ(Count(simulation, "Could not match"), 0u);
  EXPECT_EQ(Count(simulation, "empty space"), 0u);
}

}  // namespace
}  // namespace cvn::mp4repair
