#include "hwaccel_probe/crash_handler.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cvn {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
std::atomic<int> logDescriptor{-1};
// A crash by stack overflow still finds a stack for the handler.
alignas(16) char alternateStack[64 * 1024];

// Writes "<prefix><n>\n" with nothing but write(2).
void WriteLine(int fd, const char* prefix, int number) {
  char buffer[96];
  size_t length = std::strlen(prefix);
  std::memcpy(buffer, prefix, length);
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 11);
  while (count > 0) buffer[length++] = digits[--count];
  buffer[length++] = '\n';
  ssize_t ignored = write(fd, buffer, length);
  (void)ignored;
}

void OnFatalSignal(int signo) {
  const char* line = "V crash_handler.cpp:  crash!! signal ";
  WriteLine(STDERR_FILENO, line, signo);
  int fd = logDescriptor.load();
  if (fd >= 0) WriteLine(fd, line, signo);
  // SA_RESETHAND put the default action back: the process ends by this signal.
  raise(signo);
}

}  // namespace

void InstallCrashHandler() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof(alternateStack);
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signo : kFatalSignals) sigaction(signo, &action, nullptr);
}

void SetCrashLogDescriptor(int fd) { logDescriptor.store(fd); }

}  // namespace cvn
