// Any bytes as a reference file: the box tree is read, printed, measured and
// written back, and the reference analysis reads its tracks and rewrites
// their tables.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "atom.h"
#include "atomfile.h"
#include "llog/llog.h"
#include "mp4.h"

namespace {

// One memory file serves every input of the process, so a returned path shows the new bytes after
// the next call. Truncating first keeps the tail of a longer earlier input out of a shorter one.
std::string InputPath(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("reference", 0);
  if (ftruncate(fd, 0) != 0) return "";
  size_t written = 0;
  while (written < size) {
    // pwrite may take fewer bytes than asked, so the loop goes on from what was written.
    const ssize_t n = pwrite(fd, data + written, size - written, off_t(written));
    if (n <= 0) return "";
    written += size_t(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = InputPath(data, size);
  if (path.empty()) return 0;
  {
    cvn::mp4repair::AtomFile file;
    if (!file.OpenRead(path)) return 0;
    auto root = std::make_shared<cvn::mp4repair::Atom>();
    // A string thrown by Parse ends the reading, but the boxes read before it stay in the tree and
    // are still printed and written. Other exception types leave the function and stop the fuzzer.
    try {
      while (!file.AtEnd()) {
        auto atom = std::make_shared<cvn::mp4repair::Atom>();
        atom->Parse(file);
        root->children.push_back(atom);
      }
    } catch (const std::string&) {
    }
    root->Print(0);
    root->Prune("stss");
    // Lengths are brought up to date after the pruning and before the boxes are written.
    root->UpdateLength();
    cvn::mp4repair::AtomFile out;
    if (out.OpenWrite("/dev/null")) {
      for (const auto& child : root->children) child->Write(out);
    }
  }
  // The engine gets the same bytes even where the box loop above stopped early.
  try {
    cvn::mp4repair::Mp4 engine;
    if (engine.Open(path)) engine.Save("/dev/null");
  } catch (const std::string&) {
  }
  return 0;
}
