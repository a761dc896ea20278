/*
 * Checks that KestrelLogger turns engine prints and assertions into llog records with the right
 * severity, origin and text. The first two tests call a logger directly, while the last registers
 * one with SetupKestrelLogger and prints through Kestrel::Log. LogCapture collects the records in
 * each case. The expected texts contain the origins KestrelLogger.cpp:0031 and 0035, so a change
 * of origin in the logger has to be followed here.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "Util/KestrelLogger.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

using llog::testing::LogCapture;

// VPrint takes a va_list, which a test cannot write out as plain arguments; this wrapper makes one
// and ends it after the call.
void Print(KestrelLogger& logger, Kestrel::Log::Level level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logger.VPrint(level, fmt, args);
  va_end(args);
}

struct LevelCase {
  int engineLevel;
  const char* expected;  // severity letter, origin and text
};

class KestrelLoggerLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(KestrelLoggerLevelTest, WritesOneRecordAtTheMappedSeverity) {
  Kestrel::Ptr<KestrelLogger> logger(Kestrel::RefCounted::Create<KestrelLogger>());
  LogCapture log;
  // The format has no newline but the expected record ends in one, so it must be added on the way
  // to the log.
  Print(*logger, static_cast<Kestrel::Log::Level>(GetParam().engineLevel), "value %d of %s", 3, "three");
  EXPECT_NE(log.Text().find(GetParam().expected), std::string::npos) << log.Text();
}

// Levels 4 down to 1 map to V, I, W and E; the remaining values, 0 and 5, come out as I.
INSTANTIATE_TEST_SUITE_P(Levels, KestrelLoggerLevelTest,
                         ::testing::Values(LevelCase{4, " V KestrelLogger.cpp:0031:  value 3 of three\n"},
                                           LevelCase{3, " I KestrelLogger.cpp:0031:  value 3 of three\n"},
                                           LevelCase{2, " W KestrelLogger.cpp:0031:  value 3 of three\n"},
                                           LevelCase{1, " E KestrelLogger.cpp:0031:  value 3 of three\n"},
                                           LevelCase{0, " I KestrelLogger.cpp:0031:  value 3 of three\n"},
                                           LevelCase{5, " I KestrelLogger.cpp:0031:  value 3 of three\n"}));

struct AssertCase {
  const char* cond;
  const char* msg;
  const char* file;
  int line;
  const char* func;
  const char* expected;
};

TEST(KestrelLoggerAssertTest, WritesTheAssertionAtSeverityE) {
  // A null condition, file or function prints as "null", but a null message prints as nothing,
  // which leaves "fail: ." in the second row. The line number is printed as given, even -1.
  const AssertCase cases[] = {
      {"a == b", "sizes differ", "Gfx.cc", 12, "Setup", "ASSERT a == b fail: sizes differ. [Gfx.cc#12 Setup]"},
      {"ptr", nullptr, "Gfx.cc", 7, nullptr, "ASSERT ptr fail: . [Gfx.cc#7 null]"},
      {nullptr, "m", nullptr, -1, "f", "ASSERT null fail: m. [null#-1 f]"},
  };
  Kestrel::Ptr<KestrelLogger> logger(Kestrel::RefCounted::Create<KestrelLogger>());
  for (const AssertCase& c : cases) {
    // A new capture for each case, so a record of an earlier case cannot satisfy the search.
    LogCapture log;
    logger->AssertMsg(c.cond, c.msg, c.file, c.line, c.func);
    EXPECT_NE(log.Text().find(std::string(" E KestrelLogger.cpp:0035:  ") + c.expected + "\n"), std::string::npos)
        << log.Text();
  }
}

// Set up twice, one logger: an engine warning reaches the log once, and
// nothing of the engine's own printing reaches standard output.
TEST(SetupKestrelLoggerTest, RegistersOneLoggerThatTakesOverTheEngineOutput) {
  SetupKestrelLogger();
  SetupKestrelLogger();
  EXPECT_EQ(Kestrel::Log::GetNumLoggers(), 1);

  LogCapture log;
  testing::internal::CaptureStdout();
  Kestrel::Log::Warn("engine warning %d", 3);
  Kestrel::Log::Info("engine info line\n");
  // Ends the redirection before the checks, so their failure messages reach the real standard
  // output.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string text = log.Text();
  EXPECT_NE(text.find(" W KestrelLogger.cpp:0031:  engine warning 3\n"), std::string::npos) << text;
  // Equal first and last positions mean a single occurrence; the check above has ruled out that
  // both are npos.
  EXPECT_EQ(text.find("engine warning 3"), text.rfind("engine warning 3"));
  // Info goes to standard output as an llog record, never as the bare line.
  EXPECT_EQ(out.find("engine warning"), std::string::npos) << out;
  EXPECT_NE(out.find(" I KestrelLogger.cpp:0031:  engine info line\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("engine info line"), out.find("engine info line"));
}

}  // namespace
}  // namespace olmrender
