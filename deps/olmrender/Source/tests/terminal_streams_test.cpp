#include "Source/terminal_streams.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace olmrender {
namespace {

// Run by the test below in a child whose standard output is a terminal and
// whose standard error is a pipe: writes what the record says of the four
// streams to standard error.
TEST(TerminalStreamsChild, DISABLED_Report) {
  std::fprintf(stderr, "in=%d out=%d err=%d log=%d\n", IsTerminalStreamBuffer(std::cin.rdbuf()),
               IsTerminalStreamBuffer(std::cout.rdbuf()), IsTerminalStreamBuffer(std::cerr.rdbuf()),
               IsTerminalStreamBuffer(std::clog.rdbuf()));
}

TEST(TerminalStreamsTest, TheFlagsAreThoseOfTheDescriptorsAtStart) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(slave, 1);
    dup2(report[1], 2);
    execl("/proc/self/exe", "terminal_streams_child", "--gtest_filter=TerminalStreamsChild.*",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  close(report[1]);
  std::string text;
  char chunk[256];
  // The child's test output goes to the terminal; keep it drained.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (;;) {
    char sink[1024];
    while (read(master, sink, sizeof sink) > 0) {
    }
    const ssize_t n = read(report[0], chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  close(report[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("in=0 out=1 err=0 log=0"), std::string::npos) << text;
}

TEST(TerminalStreamsTest, OtherBuffersAreNoTerminal) {
  std::stringbuf other;
  EXPECT_FALSE(IsTerminalStreamBuffer(&other));
  EXPECT_FALSE(IsTerminalStreamBuffer(nullptr));
  // A stream given another buffer after start is no terminal either.
  std::streambuf* const saved = std::cout.rdbuf(&other);
  const bool replaced = IsTerminalStreamBuffer(std::cout.rdbuf());
  std::cout.rdbuf(saved);
  EXPECT_FALSE(replaced);
}

}  // namespace
}  // namespace olmrender
