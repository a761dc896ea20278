// Levels, loggers and the assertion report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "kestrel_death.h"

using namespace Kestrel;

namespace {

// Formats every message it receives, as a real logger does.
class RecordingLogger : public Logger {
 public:
  explicit RecordingLogger(std::vector<std::string>* lines) : lines_(lines) {}
  void VPrint(Log::Level level, const char* fmt, va_list args) override {
    char text[256];
    std::vsnprintf(text, sizeof(text), fmt, args);
    lines_->push_back(std::to_string(static_cast<int>(level)) + ":" + text);
  }
  void AssertMsg(const char* cond, const char* msg, const char*, int, const char*) override {
    lines_->push_back(std::string("assert:") + cond + ":" + (msg ? msg : "(null)"));
  }

 private:
  std::vector<std::string>* lines_;
};

}  // namespace

TEST(KestrelLogDeathTest, AssertionBlockWithoutLoggers) {
  EXPECT_KESTREL_DEATH(o_assert(1 + 1 == 3),
                       "\n\n\\*\\*\\* KESTREL ASSERT: 1 \\+ 1 == 3\n  msg=none\n  file=.*log_test.cpp\n  line=[0-9]+\n"
                       "  func=.*\n  callstack:\n.*[a-zA-Z_].*\n");
  EXPECT_KESTREL_DEATH(o_assert_msg(false, "upside flip data format not support"),
                       "KESTREL ASSERT: false\n  msg=upside flip data format not support\n");
}

TEST(KestrelLog, ThresholdGatesPrintingWithoutLoggers) {
  Log::SetLogLevel(Log::Level::Warn);
  testing::internal::CaptureStdout();
  Log::Dbg("dbg %d\n", 1);
  Log::Info("info %d\n", 2);
  Log::Warn("warn %d\n", 3);
  Log::Error("error %s\n", "four");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warn 3\nerror four\n");
  Log::SetLogLevel(Log::Level::Dbg);
}

// Loggers stay registered for the process' life, so they are registered in a
// child process: the tests after this one (in the same binary) still print to
// standard output, and no logger outlives the vectors it writes into.
[[noreturn]] static void RegisterTwoLoggersAndExit() {
  std::vector<std::string> first, second;
  Log::AddLogger(Ptr<Logger>(RefCounted::Create<RecordingLogger>(&first)));
  Log::AddLogger(Ptr<Logger>(RefCounted::Create<RecordingLogger>(&second)));
  const bool two = Log::GetNumLoggers() == 2;
  testing::internal::CaptureStdout();
  Log::Error("%s %d %s %f\n", "alpha", 42, "omega", 2.5);
  Log::Dbg("dbg %s\n", "x");
  Log::AssertMsg("cond", nullptr, "f.cpp", 1, "fn");
  const bool silent = testing::internal::GetCapturedStdout().empty();
  const std::vector<std::string> expected{"1:alpha 42 omega 2.500000\n", "4:dbg x\n", "assert:cond:(null)"};
  const bool ok = two && silent && first == expected && second == expected;
  std::fprintf(stderr, ok ? "loggers received every message\n" : "loggers missed messages\n");
  std::exit(ok ? 0 : 1);
}

TEST(KestrelLogWithLoggersDeathTest, EachLoggerFormatsItsOwnCopyOfTheArguments) {
  EXPECT_EXIT(RegisterTwoLoggersAndExit(), testing::ExitedWithCode(0), "loggers received every message");
}
