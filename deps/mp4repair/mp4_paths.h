// File identities of the engine's paths. Every path reaches the system in
// the platform layer's form (posix::NativePath).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cvn::mp4repair {

// A file by device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};

// False when the path (after mapping) names nothing the system can stat.
bool IdentifyPath(const std::string& path, FileId* id);
bool IdentifyFile(std::FILE* file, FileId* id);
bool IdentifyDescriptor(int fd, FileId* id);

// Whether two paths name the same file: by device and inode after mapping;
// a path that names nothing yet is the same as another only when both have
// the same folder (by identity) and the same name.
bool SameFile(const std::string& a, const std::string& b);

// Removes `path` only while it still names the file `id`.
bool RemoveIfSame(const std::string& path, const FileId& id);

}  // namespace cvn::mp4repair
