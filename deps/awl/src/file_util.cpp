/*
 * Reads, writes, copies, lists and removes files through stdio and POSIX calls, turning paths into
 * native form with NativePath on the way. The readers of whole files or file heads share
 * ReadWhole, and the writers share WriteMode. Failure is reported by the return value: false,
 * null, an empty list or an errno number, depending on the function. OpenFile hands its FILE to
 * the caller, who must close it; the other functions close what they open before they return.
 */
#include "awl/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "awl/path_util.h"
#include "posix_system/file_stat.h"
#include "posix_system/native_path.h"

namespace awl {
namespace {

constexpr size_t kReadChunk = 65536;
constexpr size_t kCopyBlock = 40960;

using posix::NativePath;

// Reads at most max bytes in 64 KiB steps.
template <typename Container>
bool ReadWhole(const std::string& path, size_t max, Container* out) {
  // Emptied first, so a file that can't be opened doesn't leave old content in out.
  out->clear();
  FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  size_t total = 0;
  for (;;) {
    // The last step shrinks to fit the cap: max 70000 reads 65536 bytes, then 4464, and then chunk
    // is 0 and the loop ends.
    size_t chunk = std::min(kReadChunk, max - total);
    if (chunk == 0) break;
    out->resize(total + chunk);
    size_t got = std::fread(&(*out)[total], 1, chunk, file);
    total += got;
    // A short read means end of file or an error; ferror tells them apart below.
    if (got < chunk) break;
  }
  bool failed = std::ferror(file) != 0;
  CloseFile(file);
  if (failed) {
    out->clear();
    return false;
  }
  // Cuts off the part of the last step that fread did not fill.
  out->resize(total);
  return true;
}

bool WriteMode(const std::string& path, const char* mode, const void* data, size_t len,
               int64_t offset) {
  FILE* file = OpenFile(path, mode);
  if (!file) return false;
  // Offsets of 0 or less need no seek: the file is at its start, or was opened for appending.
  if (offset > 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    std::printf("seek failed, errno: %d, %s\n", errno, std::strerror(errno));
    CloseFile(file);
    return false;
  }
  // With len 0 data isn't touched and may be null; the open alone has already created or emptied
  // the file in "wb" mode.
  bool ok = len == 0 || std::fwrite(data, 1, len, file) == len;
  // Closing flushes; a failed flush loses the bytes.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

// Callback for nftw. A directory arrives after its contents, so rmdir finds it empty; a nonzero
// result stops the walk and becomes the result of nftw.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

}  // namespace

bool IsDirectory(const std::string& path) {
  posix::FileStat st;
  return posix::StatPath(NativePath(path), &st) == 0 && st.kind == posix::FileKind::kDirectory;
}

// Returns 0 or the errno value itself, not -1, so callers needn't read errno.
int StatFile(const std::string& path, struct stat* st) {
  return stat(NativePath(path).c_str(), st) == 0 ? 0 : errno;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return StatFile(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool GetFileSize(const std::string& path, int64_t* size) {
  struct stat st {};
  if (StatFile(path, &st) != 0) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool GetFileInfo(const std::string& path, FileInfo* info) {
  posix::FileStat st;
  int err = posix::StatPath(NativePath(path), &st);
  if (err != 0) {
    std::printf("stat failed, errno: %d, %s\n", err, std::strerror(err));
    return false;
  }
  if (st.kind != posix::FileKind::kRegular) return false;
  info->size = static_cast<int64_t>(st.size);
  info->lastAccessTime = st.accessTime;
  info->creationTime = st.creationTime;
  return true;
}

// Lists the path and its parents, longest first, finds the deepest one that exists and works back
// to the full path. For "a/b/c" with only "a" present, start is 2 and mkdir runs for "a/b", then
// for "a/b/c".
bool CreateDirectories(const std::string& path) {
  std::vector<std::string> chain;
  for (std::string p = path; !p.empty();) {
    chain.push_back(p);
    std::string parent = DirName(p);
    // The parent of a root is the root itself ("/" gives "/"), so without this check the loop
    // would never end.
    if (parent == p) break;
    p = parent;
  }
  if (chain.empty()) return false;
  // Used when no part of the path exists yet: creation then begins at the shortest one.
  size_t start = chain.size() - 1;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (IsDirectory(chain[i])) {
      start = i;
      break;
    }
  }
  for (size_t i = start + 1; i-- > 0;) {
    if (IsDirectory(chain[i])) continue;
    if (mkdir(NativePath(chain[i]).c_str(), 0777) != 0) {
      int err = errno;
      if (IsDirectory(chain[i])) continue;  // made by someone else meanwhile
      // The IsDirectory check may have changed errno, so the value from mkdir is put back for the
      // caller.
      errno = err;
      return false;
    }
  }
  return IsDirectory(path);
}

bool RemovePath(const std::string& path, bool recursive) {
  std::string native = NativePath(NormalizePath(path));
  struct stat st {};
  // lstat doesn't follow links: a symbolic link to a directory is itself unlinked and the
  // directory stays.
  if (lstat(native.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlink(native.c_str()) == 0;
  if (!recursive) return rmdir(native.c_str()) == 0;
  // FTW_PHYS keeps the walk from following links out of the tree, FTW_DEPTH puts contents before
  // their directory, and 16 limits the directories held open at once.
  return nftw(native.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Null means the directory couldn't be opened; an empty listing means it holds no regular files.
// total is the sum of the listed sizes.
std::unique_ptr<DirListing> ListEntries(const std::string& dir) {
  std::string native = NativePath(dir);
  DIR* handle = opendir(native.c_str());
  if (!handle) return nullptr;
  auto listing = std::make_unique<DirListing>();
  while (struct dirent* entry = readdir(handle)) {
    posix::FileStat st;
    // An entry that can't be examined, for instance because it was deleted since readdir returned
    // it, is skipped and doesn't fail the listing.
    if (posix::StatPath(native + "/" + entry->d_name, &st) != 0) continue;
    // Drops subdirectories, and with them "." and "..".
    if (st.kind != posix::FileKind::kRegular) continue;
    listing->entries.push_back(DirEntry{entry->d_name, st.size, st.accessTime, st.creationTime});
    listing->total += st.size;
  }
  closedir(handle);
  return listing;
}

// An unreadable directory and an empty one both give an empty list here; ListEntries tells them
// apart.
std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (auto listing = ListEntries(dir)) {
    for (auto& entry : listing->entries) names.push_back(std::move(entry.name));
  }
  return names;
}

FILE* OpenFile(const std::string& path, const std::string& mode) {
  if (path.empty()) {
    std::printf("open file fail, need utf8 encode path, path:%s \n", path.c_str());
    return nullptr;
  }
  return std::fopen(NativePath(path).c_str(), mode.c_str());
}

void CloseFile(FILE* file) {
  if (file) std::fclose(file);
}

bool WriteFile(const std::string& path, const void* data, size_t len) {
  return WriteMode(path, "wb", data, len, 0);
}

bool AppendFile(const std::string& path, const void* data, size_t len) {
  return WriteMode(path, "ab", data, len, 0);
}

bool WriteFileAt(const std::string& path, const void* data, size_t len, int64_t offset) {
  // A negative offset means append. Otherwise "r+b" keeps the bytes around the written range, and
  // the file must already exist.
  return WriteMode(path, offset < 0 ? "ab" : "r+b", data, len, offset);
}

bool ReadFileAt(const std::string& path, void* buffer, size_t len, int64_t offset) {
  FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    std::printf("seek failed, errno: %d, %s\n", errno, std::strerror(errno));
    CloseFile(file);
    return false;
  }
  // A file that ends before offset + len counts as a failure, though part of the buffer may have
  // been filled by then.
  bool ok = std::fread(buffer, 1, len, file) == len;
  CloseFile(file);
  return ok;
}

bool ReadFileToString(const std::string& path, std::string* out) {
  return ReadWhole(path, std::string::npos, out);
}

bool ReadFileToBytes(const std::string& path, std::vector<uint8_t>* out) {
  return ReadWhole(path, std::string::npos, out);
}

bool ReadFileHeadToString(const std::string& path, size_t max, std::string* out) {
  return ReadWhole(path, max, out);
}

bool ReadFileFrom(const std::string& path, size_t max, std::vector<uint8_t>* out) {
  return ReadWhole(path, max, out);
}

// Gives the file its length by writing a single byte at the end: for size 100 it seeks to 99, and
// the byte there makes the file 100 long. size must be at least 1, since 0 would seek to -1 and
// fail. Existing content is lost, as "wb" empties the file.
int CreateEmptyFile(const std::string& path, int64_t size) {
  FILE* file = std::fopen(NativePath(path).c_str(), "wb");
  if (!file) return errno;
  int err = 0;
  if (fseeko(file, static_cast<off_t>(size - 1), SEEK_SET) != 0) {
    err = errno;
  } else if (std::fwrite("", 1, 1, file) != 1) {
    err = errno ? errno : EIO;
  }
  // An earlier error is kept; the one from fclose is reported only when nothing failed before it.
  if (std::fclose(file) != 0 && err == 0) err = errno;
  return err;
}

bool CopyFile(const std::string& source, const std::string& destination) {
  // Refuses directories, pipes and devices before the destination is created.
  if (!IsFile(source)) return false;
  FILE* in = std::fopen(NativePath(source).c_str(), "rb");
  if (!in) return false;
  // The destination is cut only once it is known not to be the source: a
  // copy onto itself (under any spelling) must not empty the file.
  const int fd = open(NativePath(destination).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat from {};
  struct stat to {};
  // Device and inode together identify a file, whatever path, link or spelling led to it.
  const bool same = fd >= 0 && fstat(fileno(in), &from) == 0 && fstat(fd, &to) == 0 &&
                    from.st_dev == to.st_dev && from.st_ino == to.st_ino;
  // A new file is not cut: cutting makes some file systems flush it on close.
  const bool cut = fd >= 0 && !same && (to.st_size == 0 || ftruncate(fd, 0) == 0);
  // fdopen doesn't truncate even with "wb", which is why the cut is made separately. From here out
  // owns fd, and closing out closes it too.
  FILE* out = cut ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) close(fd);
    std::fclose(in);
    return false;
  }
  std::vector<char> block(kCopyBlock);
  bool ok = true;
  for (;;) {
    size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got == 0) break;
    if (std::fwrite(block.data(), 1, got, out) != got) {
      ok = false;
      break;
    }
  }
  // A read error must not pass for the end of the file.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

}  // namespace awl
