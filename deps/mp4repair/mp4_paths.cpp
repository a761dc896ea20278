/*
 * Turns paths, descriptors and streams into device and inode pairs through stat and fstat, and
 * compares files by those rather than by spelling. Identities are written only on success, so
 * callers must test the result first. Paths that both name nothing yet are compared by folder
 * identity and entry name.
 */
#include "mp4_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include "awl/path_util.h"
#include "posix_system/native_path.h"

namespace cvn::mp4repair {

namespace {

FileId FromStat(const struct stat& st) { return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// The folder that holds `path` (mapped) and the entry's name in it.
bool FolderAndName(const std::string& path, FileId* folder, std::string* name) {
  std::string dir = awl::DirName(path);
  // An empty folder part stands for the working directory; IdentifyPath would refuse it as it is.
  if (dir.empty()) dir = ".";
  *name = awl::BaseName(path);
  return !name->empty() && *name != "." && *name != ".." && IdentifyPath(dir, folder);
}

}  // namespace

bool IdentifyPath(const std::string& path, FileId* id) {
  struct stat st {};
  if (path.empty() || stat(posix::NativePath(path).c_str(), &st) != 0) return false;
  *id = FromStat(st);
  return true;
}

bool IdentifyDescriptor(int fd, FileId* id) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  *id = FromStat(st);
  return true;
}

bool IdentifyFile(std::FILE* file, FileId* id) {
  return file != nullptr && IdentifyDescriptor(fileno(file), id);
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::string first = posix::NativePath(a);
  const std::string second = posix::NativePath(b);
  if (first == second) return true;
  FileId id_a;
  FileId id_b;
  // IdentifyPath maps these mapped paths again, so this relies on NativePath leaving its own
  // result unchanged.
  const bool has_a = IdentifyPath(first, &id_a);
  const bool has_b = IdentifyPath(second, &id_b);
  // stat follows symbolic links, so a link and its target match, as do two hard links.
  if (has_a && has_b) return id_a == id_b;
  if (has_a || has_b) return false;
  std::string name_a;
  std::string name_b;
  FileId folder_a;
  FileId folder_b;
  return FolderAndName(first, &folder_a, &name_a) && FolderAndName(second, &folder_b, &name_b) &&
         folder_a == folder_b && name_a == name_b;
}

bool RemoveIfSame(const std::string& path, const FileId& id) {
  FileId now;
  return IdentifyPath(path, &now) && now == id && unlink(posix::NativePath(path).c_str()) == 0;
}

}  // namespace cvn::mp4repair
