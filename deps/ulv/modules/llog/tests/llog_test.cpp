/*
 * Tests the logger by what it leaves behind: captured stdout and stderr, files read back from
 * disk, and the stderr of death-test children. Options, sink and stage times are shared by the
 * whole process, so tests that touch them affect later ones. The minimum level is put back to 0
 * after use, while no test here resets the log file it selects. Files carry the process id in
 * their names and are mostly removed before use, so old content cannot satisfy a check.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "llog/llog.h"
#include "llog/performance_tracking.h"
#include "llog/stage_times.h"
#include "llog/st_log.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search or comparison in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempPath(const std::string& name) {
  return std::string(SALVORA_TEST_TMP) + "/llog_" + std::to_string(getpid()) + "_" + name;
}

// The pieces of a line after the timestamp: "  PID TID L POS:  MSG\n".
std::string Tail(const std::string& line) {
  // Searching for the ids of the current process and thread also proves that the line carries
  // them. It works only for lines logged on the calling thread; otherwise the "<no ids>" text
  // makes the comparison fail.
  const std::string ids = "  " + std::to_string(llog::CurrentProcessId()) + " " +
                          std::to_string(llog::CurrentThreadId()) + " ";
  const size_t at = line.find(ids);
  return at == std::string::npos ? "<no ids>" : line.substr(at + ids.size());
}

const std::regex kTimestamp(R"(^\[\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d\])");

// One record and where it must land. The tail is compared exactly, line break included, while the
// timestamp is only matched by shape.
struct LineCase {
  const char* file;
  int line;
  int severity;
  const char* message;
  const char* expected_tail;
  bool to_stderr;
};

class LogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineTest, WritesOneLineByteForByte) {
  const LineCase& c = GetParam();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  { llog::LogMessage(c.file, "cvn::Label::NotPrinted", c.line, c.severity).stream() << c.message; }
  // The temporary LogMessage was destroyed at the end of its statement, so the record is complete
  // before the captures are read.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string& line = c.to_stderr ? err : out;
  EXPECT_TRUE((c.to_stderr ? out : err).empty());
  EXPECT_TRUE(std::regex_search(line, kTimestamp)) << line;
  EXPECT_EQ(Tail(line), c.expected_tail);
  // The function label is handed to the logger but must not appear in the line.
  EXPECT_EQ(line.find("NotPrinted"), std::string::npos);
}

// Line numbers are padded to four digits but never cut: 7 gives 0007 and 12345 stays whole.
// Backslash paths lose their directories too, severities 2 and 3 go to stderr, and an empty
// message still leaves the two spaces after the colon.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineTest,
    ::testing::Values(
        LineCase{"repair.cpp", 7, 1, "hello", "I repair.cpp:0007:  hello\n", false},
        LineCase{"C:\\src\\mp4\\atom.cpp", 1234, 0, "v", "V atom.cpp:1234:  v\n", false},
        LineCase{"dir\\x.h", 12345, 2, "warn 5", "W x.h:12345:  warn 5\n", true},
        LineCase{"plain", 0, 3, "", "E plain:0000:  \n", true}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      return "Line" + std::to_string(info.index);
    });

TEST(LogMacro, CutsCompilePathAfterLastSlash) {
  testing::internal::CaptureStdout();
  // The LLOG statement must stay on the very next line, or the expected number is off.
  const int line = __LINE__ + 1;
  LLOG(INFO) << "value " << 42;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Tail(out), llog::StringPrintf("I llog_test.cpp:%04d:  value 42\n", line));
}

TEST(LogOptions, MinLevelFiltersRecordsAndSetOptionParsesExactNames) {
  llog::LogOptions options;
  // The cases run in order on one options object, so each level also depends on the case before.
  // "info" returns true but leaves the 3 set by "ERROR", since names match by exact case; the
  // unknown kind 7 returns false and leaves the 0 set by "VERBOSE".
  struct {
    int kind;
    const char* value;
    bool result;
    int level;
  } cases[] = {
      {llog::kOptionMinLevel, "ERROR", true, 3}, {llog::kOptionMinLevel, "info", true, 3},
      {llog::kOptionMinLevel, "INFO", true, 1},  {llog::kOptionMinLevel, "VERBOSE", true, 0},
      {7, "INFO", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(llog::SetOption(&options, c.kind, c.value), c.result) << c.value;
    EXPECT_EQ(options.minLevel, c.level) << c.value;
  }

  llog::GetLogOptions()->minLevel = 3;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LLOG(INFO) << "dropped";
  LLOG(WARNING) << "dropped";
  bool built = false;
  // The assignment in the condition is a probe: `built` stays false only if a filtered record does
  // not even evaluate its condition.
  LLOG_IF(INFO, (built = true));
  LLOG(ERROR) << "kept";
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored before the results are judged, so that later tests log at all levels again.
  llog::GetLogOptions()->minLevel = 0;
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(built);
  EXPECT_NE(err.find("kept"), std::string::npos);
  EXPECT_EQ(err.find("dropped"), std::string::npos);
}

TEST(LogFile, RecordsReachTheFileAndBadPathsFail) {
  const std::string path = TempPath("file.log");
  std::remove(path.c_str());
  ASSERT_TRUE(llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, path));
  testing::internal::CaptureStdout();
  LLOG(INFO) << "to file";
  testing::internal::GetCapturedStdout();
  EXPECT_NE(ReadFile(path).find("  to file\n"), std::string::npos);

  // Stays null through all four failing calls, which the last check of this test confirms.
  FILE* scratch = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(llog::OpenLogFile(&scratch, "", true));
  // The byte 0xff never occurs in valid UTF-8, so this path fails in conversion, before any file
  // is opened.
  EXPECT_FALSE(llog::OpenLogFile(&scratch, "bad\xff.log", true));
  EXPECT_FALSE(llog::OpenLogFile(&scratch, std::string(1024, 'a'), true));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("llog: failed to convert path to wchar_t array ........"), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(llog::OpenLogFile(&scratch, "/nonexistent-dir/x.log", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(" open log file err........"),
            std::string::npos);
  EXPECT_EQ(scratch, nullptr);
}

// Another process may read the open log file but not write it; the same
// process may open it again.
TEST(LogFile, AnotherProcessCannotOpenTheFileForWriting) {
  const std::string path = TempPath("shared.log");
  std::remove(path.c_str());
  ASSERT_TRUE(llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, path));
  // A program this process starts does not inherit the file (nor its lock).
  EXPECT_TRUE(fcntl(fileno(llog::GetLogSink()->file), F_GETFD) & FD_CLOEXEC);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream readable(path);
    // The child tries the path the parent holds open for logging. Reading must work and opening
    // for writing must be refused, and both results travel in the exit code, because a failed
    // expectation in the child would not reach the parent.
    const bool refused = !llog::OpenLogFile(&llog::GetLogSink()->file, path, true);
    // _exit skips the exit handlers and stdio flushing, which would otherwise run a second time on
    // state copied from the parent.
    _exit(readable.good() && refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, path));
  testing::internal::CaptureStdout();
  LLOG(INFO) << "after reopening";
  testing::internal::GetCapturedStdout();
  EXPECT_NE(ReadFile(path).find("  after reopening\n"), std::string::npos);
}

TEST(LogFile, BackslashSeparatesPathPartsLikeSlash) {
  const std::string path = TempPath("backslash.log");
  std::remove(path.c_str());
  std::string spelled = path;
  // Even the leading slash is turned round. Reading the file back under its normal spelling shows
  // that both names lead to the same place.
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  FILE* file = nullptr;
  ASSERT_TRUE(llog::OpenLogFile(&file, spelled, false));
  std::fputs("mapped\n", file);
  std::fclose(file);
  EXPECT_EQ(ReadFile(path), "mapped\n");
  std::remove(path.c_str());
}

TEST(StringPrintf, FormatsAcrossTheStackBufferBoundary) {
  // 1023 characters are the most that fit the 1024-byte stack buffer with the terminator; 1024 are
  // the first to need the heap.
  for (size_t n : {size_t{0}, size_t{1023}, size_t{1024}, size_t{5000}}) {
    const std::string arg(n, 'x');
    EXPECT_EQ(llog::StringPrintf("%s", arg.c_str()), arg) << n;
  }
  std::string s = "old";
  // SStringPrintf replaces "old" and returns its own argument, whereas StringAppendF below adds to
  // what is there.
  EXPECT_EQ(llog::SStringPrintf(&s, "%d-%s", 5, "a"), &s);
  EXPECT_EQ(s, "5-a");
  llog::StringAppendF(&s, "%03d", 7);
  EXPECT_EQ(s, "5-a007");
  EXPECT_EQ(llog::StringPrintfVector("%s-%s", {"a", "b"}), "a-b");
}

TEST(StringPrintfDeath, MoreThan32ArgumentsAborts) {
  // 33 strings are the first count over the limit.
  EXPECT_DEATH(llog::StringPrintfVector("%s", std::vector<std::string>(33, "a")),
               "only supports up to 32 arguments");
}

TEST(CheckDeath, FailedChecksPrintConditionValuesAndMessage) {
  const int* output = nullptr;
  // The patterns pin the printed form: a space before each comma of the condition, null pointers
  // shown as "null", and the streamed message directly after the values.
  EXPECT_DEATH(CHECK_NE(output, nullptr) << "no output",
               R"(E llog_test.cpp:[0-9]{4}:  \[Check failed \(CHECK_NE\(output , nullptr\)\) )"
               R"(llog_test.cpp:[0-9]+\] \(null , null\)no output)");
  // An empty shared or unique pointer is a null pointer too.
  const std::shared_ptr<int> shared;
  EXPECT_DEATH(CHECK_NE(shared, nullptr), R"(CHECK_NE\(shared , nullptr\)\) .*\] \(null , null\))");
  const auto owned = std::make_unique<int>(1);
  EXPECT_DEATH(CHECK_EQ(owned, nullptr), R"(CHECK_EQ\(owned , nullptr\)\) .*\] \(0x[0-9a-f]+ , null\))");
  const int threads = 0;
  // The operator is a macro argument of its own and is printed as part of the condition.
  EXPECT_DEATH(CHECK_OP(threads, 0, >) << "!", R"(\[Check failed \(CHECK_OP\(threads , 0, >\)\) )"
                                               R"(llog_test.cpp:[0-9]+\] \(0 , 0\)!)");
  EXPECT_DEATH(CHECK(threads == 1) << "current status: idle",
               R"(\[Check failed \(threads == 1\) llog_test.cpp:[0-9]+\]current status: idle)");
  EXPECT_DEATH(CHECK_EQ(threads + 1, 2), R"(CHECK_EQ\(threads \+ 1 , 2\)\) .*\] \(1 , 2\))");
}

TEST(CheckDeath, FailedCheckReachesTheLogFileBeforeAbort) {
  const std::string path = TempPath("check.log");
  std::remove(path.c_str());
  // The statement runs in a child process, so the sink of this process does not change and the
  // file is the evidence left. abort need not flush stdio buffers, so the record must have reached
  // the file before it.
  EXPECT_DEATH(
      {
        llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, path);
        CHECK(false) << "boom";
      },
      "boom");
  EXPECT_NE(ReadFile(path).find("[Check failed (false) llog_test.cpp:"), std::string::npos);
}

TEST(Checks, PassingChecksEvaluateOperandsOnce) {
  int calls = 0;
  // Returns 1, 2, 3 in turn, so a macro that evaluated its operand twice would fail its own check
  // or push the final count past 3.
  auto next = [&calls] { return ++calls; };
  CHECK_EQ(next(), 1);
  CHECK_NE(next(), 0);
  CHECK(next() == 3);
  EXPECT_EQ(calls, 3);
}

TEST(STLog, LevelsChooseTheDescriptor) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A null tag is printed as "cvn".
  llog::STLog::Global().I(nullptr, "info %d", 1);
  llog::STLog::Global().W("tag", "warn");
  llog::STLog::Global().setup("/tmp/ignored");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Tail(out), "I cvn:  info 1\n");
  // stderr holds both the warning and the notice from setup, hence searches instead of one exact
  // comparison.
  EXPECT_NE(err.find(" W tag:  warn\n"), std::string::npos);
  EXPECT_NE(err.find("log instance have inited\n"), std::string::npos);

  const std::string path = TempPath("stlog.log");
  std::remove(path.c_str());
  llog::STLog file_log;
  file_log.setup(path.c_str());
  file_log.E("x", "%s", std::string(2000, 'y').c_str());
  const std::string text = ReadFile(path);
  // The 2000 characters are cut so that the whole record, timestamp and tag included, takes 1023
  // bytes. The file is read while file_log still lives, so E must have written it through.
  EXPECT_EQ(text.size(), 1023u);
}

TEST(PerformanceTracking, LogsElapsedMilliseconds) {
  testing::internal::CaptureStdout();
  { cvn::PerformanceTrackingObj timer("repair mp4 format"); }
  {
    cvn::PerformanceTrackingObj quiet("quiet");
    // The elapsed time is logged when the object leaves its scope, so disabling it before the
    // closing brace is early enough.
    quiet.SetDisabled(true);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(:  \[repair mp4 format\] in \[\d+ ms\]\n)")));
  EXPECT_EQ(out.find("quiet"), std::string::npos);
}

// Two call sites of one stage name add up in one row; a reset zeroes it.
TEST(StageTimes, OneNameFromSeveralPlacesIsOneStage) {
  const auto stage = [](const std::string& name) {
    for (const cvn::StageTime& s : cvn::StageTimes::Snapshot())
      if (s.name == name) return s;
    // A name without a row gives a value-initialised StageTime, so the zero checks after Reset
    // hold whether the row is kept or dropped.
    return cvn::StageTime{};
  };
  { CVN_STAGE_SCOPE("llog test stage"); }
  { CVN_STAGE_SCOPE("llog test stage"); }
  EXPECT_EQ(stage("llog test stage").count, 2);
  EXPECT_GE(stage("llog test stage").ms, 0.0);
  cvn::StageTimes::Reset();
  EXPECT_EQ(stage("llog test stage").count, 0);
  EXPECT_EQ(stage("llog test stage").ms, 0.0);
}

}  // namespace
