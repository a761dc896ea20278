// Directory walks, whole-file reads and UTF-8 paths of the file toolbox.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Utils/file_utils.h"
#include "llog/llog.h"

namespace ulv {
namespace file_utils {
namespace {

// A macro and not a function, so that __LINE__ is the line of the caller. It ends in the open
// stream, to which the caller appends the message.
#define FILE_UTILS_LOG(function) \
  ::llog::LogMessage(LLOG_FILE, function, __LINE__, ::llog::kSeverityERROR).stream()

// The entries of an open directory stream but "." and ".."; the stream is closed.
std::vector<DirEntry> Entries(DIR* d, const std::string& dir) {
  // Takes over the stream. A null one, from a failed open, gives an empty list, so callers can
  // pass the result of opendir straight in.
  std::vector<DirEntry> entries;
  if (d == nullptr) return entries;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry{e->d_name, e->d_type == DT_DIR};
    // Some file systems do not report a type. lstat does not follow links, so a link to a
    // directory counts as no directory here, just as it does when d_type is DT_LNK.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      entry.is_dir = ::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

// A directory stream that does not follow a link at `dir` itself.
DIR* OpenDirNoFollow(const std::string& dir) {
  // O_NOFOLLOW makes the open fail on a link and O_DIRECTORY on anything that is not a directory.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  // On success the stream owns fd and closedir closes it; on failure fd is still ours.
  if (d == nullptr) ::close(fd);
  return d;
}

// Reads the whole file; false on an open or read failure (logged).
bool ReadAll(const std::string& path, std::string* data) {
  const char* function = "ulv::file_utils::ReadFile";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    FILE_UTILS_LOG(function) << "ulv: file:" << path << " open fail";
    return false;
  }
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->append(chunk, n);
  // fread returns 0 both at the end and on an error, so only ferror tells them apart, and it must
  // be asked before fclose. After a failure data may hold the part read so far.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) FILE_UTILS_LOG(function) << "ulv: file:" << path << " read fail";
  return !failed;
}

// Length of the UTF-8 sequence led by `c`, 0 for a byte that cannot lead one.
int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms, so all
  // of these fall through to 0. Bytes above 0xF4 would lead past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Deletes depth first. The entries are collected and the stream closed before the first deletion,
// so the walk does not depend on a changing directory and holds no descriptor while it recurses.
// If dir is a link, the open fails, and so does rmdir: the target is not touched.
int RemoveDir(const std::string& dir) {
  if (DIR* d = OpenDirNoFollow(dir)) {
    for (const DirEntry& e : Entries(d, dir)) {
      const std::string child = dir + "/" + e.name;
      // A link to a directory has is_dir false, so the link itself is unlinked and its target is
      // not entered. Failures here are not collected: whatever remains makes the rmdir of this
      // directory fail.
      if (e.is_dir)
        RemoveDir(child);
      else
        ::unlink(child.c_str());
    }
  }
  const int result = ::rmdir(dir.c_str());
  if (result != 0) FILE_UTILS_LOG("ulv::file_utils::RemoveDir") << "ulv: RemoveDir " << dir << " failed.";
  return result == 0 ? 0 : -1;
}

// Reads into a local string first, so out keeps its old content on failure. The other overloads do
// the same.
int ReadFile(const std::string& path, std::string& out) {
  std::string data;
  if (!ReadAll(path, &data)) return -1;
  out = std::move(data);
  return 0;
}

int ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::string data;
  if (!ReadAll(path, &data)) return -1;
  out.assign(data.begin(), data.end());
  return 0;
}

int ReadFile(const std::string& path, std::vector<uint32_t>& out) {
  std::string data;
  if (!ReadAll(path, &data)) return -1;
  // Only whole words are taken, in the byte order of the machine: a file of 10 bytes gives 2 words
  // and its last 2 bytes are dropped.
  std::vector<uint32_t> words(data.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), data.data(), words.size() * 4);
  out = std::move(words);
  return 0;
}

// opendir follows a link at dir, unlike the open in RemoveDir. A directory that cannot be opened
// gives the same empty list as an empty one.
std::vector<DirEntry> ListDir(const std::string& dir) { return Entries(::opendir(dir.c_str()), dir); }

// Writes one wchar_t per code point and returns how many, without a terminating zero. Length 0
// means text ends at its NUL. The result 0 stands for bad input, too little room and empty text
// alike, and out may then be partly written.
int Utf8ToWchar(const char* text, int length, wchar_t* out, int capacity) {
  if (text == nullptr || out == nullptr || capacity <= 0 || length < 0) return 0;
  if (length == 0) length = static_cast<int>(std::strlen(text));
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
    s += 3;
    length -= 3;
  }
  int units = 0;
  for (int i = 0; i < length;) {
    const int n = SequenceLength(s[i]);
    if (n == 0 || i + n > length || units >= capacity) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    // For C3 A9 this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = n == 1 ? s[i] : (s[i] & (0x7F >> n));
    for (int k = 1; k < n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    out[units++] = static_cast<wchar_t>(cp);
    i += n;
  }
  return units;
}

// The caller owns the returned file and must close it. Null means a refused path or a failed open,
// both logged; an empty path is refused too, as it converts to 0 units.
FILE* OpenBinaryFile(const std::string& path, bool write) {
  const char* function = "ulv::file_utils::OpenBinaryFile";
  // The wide form only checks the path: valid UTF-8 within the system's limit.
  std::vector<wchar_t> wide(PATH_MAX, L'\0');
  if (Utf8ToWchar(path.c_str(), 0, wide.data(), PATH_MAX - 1) == 0) {
    FILE_UTILS_LOG(function) << "ulv: failed to convert path to wchar_t array.";
    return nullptr;
  }
  // Utf8ToWchar skips a byte order mark, so it must also be cut from the name that is opened.
  const bool bom = path.size() >= 3 && path.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string name = bom ? path.substr(3) : path;
  FILE* f = std::fopen(name.c_str(), write ? "wb" : "rb");
  if (f == nullptr)
    FILE_UTILS_LOG(function) << "ulv: can't open binary file to " << (write ? "write " : "read ") << path;
  return f;
}

FILE* OpenBinaryFileToRead(const std::string& path) { return OpenBinaryFile(path, false); }
FILE* OpenBinaryFileToWrite(const std::string& path) { return OpenBinaryFile(path, true); }

}  // namespace file_utils
}  // namespace ulv
