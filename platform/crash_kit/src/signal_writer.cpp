/*
 * Writes a crash report from inside a signal handler. InstallSignalWriter builds the paths and the
 * fixed text beforehand and publishes them through an atomic pointer, so OnFatalSignal has just
 * the time, signal number and stack frames to add. The handler fills a temporary file, renames it
 * and raises the signal again to end the process.
 */
#include "signal_writer.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "report_file.h"

namespace crash_kit {
namespace {

struct PreparedReport {
  std::string temporary_path;
  std::string final_path;
  std::string head;  // "crash report", uuid
  std::string tail;  // annotations, "backtrace:"
};

std::atomic<const PreparedReport*> prepared{nullptr};
// Set by the first fatal signal and not cleared, so a second one, perhaps on another thread, does
// not write over the same file.
std::atomic<bool> handling{false};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void WriteText(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

// Formats by hand because the printf family is not async-signal-safe. Digits come out lowest
// first: 120 is stored as 0, 2, 1 and then copied back to front.
void WriteNumber(int fd, const char* label, long long value) {
  char digits[24];
  int length = 0;
  const bool negative = value < 0;
  // Negating as unsigned gives the right magnitude even for the smallest long long, whose positive
  // value does not fit the signed type.
  unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  char line[48];
  size_t at = 0;
  for (const char* p = label; *p; ++p) line[at++] = *p;
  if (negative) line[at++] = '-';
  while (length > 0) line[at++] = digits[--length];
  line[at++] = '\n';
  WriteAll(fd, line, at);
}

void OnFatalSignal(int signal_number, siginfo_t*, void*) {
  const PreparedReport* report = prepared.load();
  if (!handling.exchange(true) && report != nullptr) {
    const int fd = open(report->temporary_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0600);
    if (fd >= 0) {
      WriteText(fd, report->head);
      WriteNumber(fd, "time=", static_cast<long long>(time(nullptr)));
      WriteNumber(fd, "signal=", signal_number);
      WriteText(fd, report->tail);
      void* frames[64];
      const int count = backtrace(frames, 64);
      backtrace_symbols_fd(frames, count, fd);
      close(fd);
      // The rename comes last, so the database listing, which takes ".report" files, does not pick
      // up a report still being written.
      rename(report->temporary_path.c_str(), report->final_path.c_str());
    }
  }
  // The handler was reset on entry: the signal, raised again, ends the
  // process with its default action once this handler returns.
  raise(signal_number);
}

}  // namespace

bool InstallSignalWriter(const std::string& pending_folder,
                         const std::map<std::string, std::string>& annotations) {
  const std::string uuid = NewUuid();
  auto* report = new PreparedReport{pending_folder + "/" + uuid + ".tmp",
                                    pending_folder + "/" + uuid + ".report",
                                    "crash report\nuuid=" + uuid + "\n",
                                    FormatAnnotations(annotations) + "backtrace:\n"};
  // An earlier text stays allocated: a crashing thread may still read it.
  prepared.store(report);

  // Loads the unwinder now, not first inside the handler.
  void* frames[4];
  backtrace(frames, 4);

  // After a stack overflow the normal stack has no room for the handler, so SA_ONSTACK below lets
  // it run here. sigaltstack applies to the calling thread, and later installs keep the same
  // memory.
  static char* alternate_stack = nullptr;
  if (alternate_stack == nullptr) {
    const size_t size = 64 * 1024;
    alternate_stack = static_cast<char*>(std::malloc(size));
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = size;
    sigaltstack(&stack, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  bool installed = true;
  for (int signal_number : kSignals) {
    // The sigaction call stands before the &&, so the remaining signals are still set up after one
    // fails.
    installed = sigaction(signal_number, &action, nullptr) == 0 && installed;
  }
  return installed;
}

}  // namespace crash_kit
