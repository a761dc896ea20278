/*
 * Builds media fixtures by running ffmpeg through the shell, keeps them under names hashed from
 * what they were made of, and reads files and their MP4 boxes as bytes. Media and Derived both go
 * through MakeOnce, whose file lock makes concurrent callers wait for the one at work and then
 * reuse its result. The box walkers work on bytes already in memory and stop at the first size
 * that does not fit, returning what they found before it.
 */
#include "test_media.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace cvn::mp4repair::testing {

std::string TestDir() {
  // mkdir creates one level at a time, hence two calls. Their results are ignored because the
  // folders usually exist already; a real failure shows when a file is opened there.
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/mp4repair";
  ::mkdir(SALVORA_TEST_TMP, 0755);
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

std::string ScratchPath(const std::string& stem, const std::string& extension) {
  // The process id separates processes and the atomic count separates calls within one, also from
  // several threads. In process 4242 a first call with "cut" and "mp4" names cut_4242_1.mp4.
  static std::atomic<int> count{0};
  const std::string path = TestDir() + "/" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
  return extension.empty() ? path : path + "." + extension;
}

int Run(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[65536];
  size_t n;
  // The pipe is drained even when nobody wants the output, so that the command can run to its end.
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    if (output) output->append(buffer, n);
  }
  const int status = ::pclose(pipe);
  // -1 stands for a shell that did not exit normally, as well as for a pipe that could not be
  // opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Makes `path` once: `make` writes `partial`, which is then renamed into place.
void MakeOnce(const std::string& path, const std::function<void(const std::string&)>& make,
              const std::string& partial) {
  // The lock is a file of its own because the mere existence of `path` means that the fixture is
  // finished.
  const std::string lock_path = path + ".lock";
  const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0) throw std::runtime_error("cannot lock " + lock_path);
  ::flock(lock, LOCK_EX);
  struct stat st {};
  std::string failure;
  // Looked up only under the lock: a caller that had to wait finds the file here and skips the
  // work.
  if (::stat(path.c_str(), &st) != 0) {
    try {
      make(partial);
      // Renaming within one folder is atomic, so `path` never names a half-written file.
      if (::rename(partial.c_str(), path.c_str()) != 0) failure = "cannot rename " + partial;
    } catch (const std::exception& error) {
      // Kept as text so that the lock is released and closed before the throw. As `path` was not
      // created, a later call tries again.
      failure = error.what();
    }
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  if (!failure.empty()) throw std::runtime_error(failure);
}

std::string Hashed(const std::string& key, const std::string& extension) {
  std::ostringstream name;
  name << TestDir() << "/media_" << std::hex << std::hash<std::string>()(key) << "." << extension;
  return name.str();
}

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? "bin" : path.substr(dot + 1);
}

}  // namespace

std::string Media(const std::string& arguments, const std::string& extension) {
  const std::string path = Hashed(arguments, extension);
  // The partial name below ends in the real extension, since ffmpeg chooses the container format
  // by it.
  MakeOnce(path, [&](const std::string& partial) {
    // One encoder thread: the encoders' output depends on their thread count,
    // and the fixtures must be the same bytes on every machine.
    const std::string command =
        "ffmpeg -nostdin -v error -y " + arguments + " -threads 1 " + partial;
    if (Run(command + " 2>&1") != 0) throw std::runtime_error("fixture failed: " + command);
  }, path + ".part." + extension);
  return path;
}

std::string Derived(const std::string& source, const std::string& tag,
                    const std::function<void(const std::string& path)>& make) {
  const std::string extension = Extension(source);
  // `make` itself is not part of the key: when it changes, the tag must change too, or the old
  // file is reused.
  const std::string path = Hashed(source + "|" + tag, extension);
  MakeOnce(path, [&](const std::string& partial) {
    // `make` edits a copy in place, so the source, often a shared fixture, stays as it was.
    WriteBytes(partial, ReadBytes(source));
    make(partial);
  }, path + ".part." + extension);
  return path;
}

void KeepRepaired(const std::string& path, const std::string& name) {
  const char* dir = std::getenv("SALVORA_REPAIRED_DIR");
  if (!dir || !*dir) return;
  ::mkdir(dir, 0755);
  WriteBytes(std::string(dir) + "/" + name, ReadBytes(path));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  // A short write (a full disk) must not leave a fixture that looks whole.
  if (!out) throw std::runtime_error("could not write " + path);
}

std::vector<Box> TopLevelBoxes(const std::vector<uint8_t>& bytes) {
  std::vector<Box> boxes;
  auto be = [&bytes](size_t p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes[p + size_t(i)];
    return v;
  };
  size_t p = 0;
  while (p + 8 <= bytes.size()) {
    Box box;
    box.offset = int64_t(p);
    box.size = int64_t(be(p, 4));
    box.type.assign(reinterpret_cast<const char*>(&bytes[p + 4]), 4);
    // Without room for the 64-bit field the size stays 1 and ends the walk below.
    if (box.size == 1 && p + 16 <= bytes.size()) box.size = int64_t(be(p + 8, 8));
    // Size 0 means that the box reaches to the end of the file.
    if (box.size == 0) box.size = int64_t(bytes.size() - p);
    // A size below the header's 8 bytes would stall the walk or turn it back. A box cut off by the
    // end of the file is not listed.
    if (box.size < 8 || box.offset + box.size > int64_t(bytes.size())) break;
    boxes.push_back(box);
    p += size_t(box.size);
  }
  return boxes;
}

std::vector<Box> ChildBoxes(const std::vector<uint8_t>& bytes, const Box* parent,
                            const std::string& type, int64_t header) {
  // The parent's range is not checked against the vector, so it must be a box found in these same
  // bytes.
  const int64_t begin = parent ? parent->offset + header : 0;
  const int64_t end = parent ? parent->offset + parent->size : int64_t(bytes.size());
  std::vector<Box> found;
  for (int64_t p = begin; p + 8 <= end;) {
    Box box;
    box.offset = p;
    for (int i = 0; i < 4; ++i) box.size = box.size << 8 | bytes[size_t(p + i)];
    box.type.assign(reinterpret_cast<const char*>(&bytes[size_t(p + 4)]), 4);
    // The 64-bit size form.
    if (box.size == 1 && p + 16 <= end) {
      box.size = 0;
      for (int i = 8; i < 16; ++i) box.size = box.size << 8 | bytes[size_t(p + i)];
    }
    // A size of 0 ends the walk here, whereas TopLevelBoxes extends such a box to the end of the
    // file.
    if (box.size < 8 || p + box.size > end) break;
    if (box.type == type) found.push_back(box);
    p += box.size;
  }
  return found;
}

const Box* FindBox(const std::vector<Box>& boxes, const std::string& type) {
  for (const Box& box : boxes) {
    // Points into the caller's vector and is valid only as long as that is neither changed nor
    // destroyed.
    if (box.type == type) return &box;
  }
  return nullptr;
}

}  // namespace cvn::mp4repair::testing
