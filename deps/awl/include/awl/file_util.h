// Files and directories. Paths are UTF-8 and may use '/' or '\\' between
// parts. Failures are reported by the return value; nothing throws.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace awl {

struct DirEntry {
  std::string name;
  uint64_t size = 0;
  int64_t lastAccessTime = 0;  // seconds since 1970-01-01 UTC
  int64_t creationTime = 0;    // seconds since 1970-01-01 UTC
};

struct DirListing {
  uint64_t total = 0;  // sum of the entries' sizes
  std::vector<DirEntry> entries;
};

struct FileInfo {
  int64_t size = 0;
  int64_t lastAccessTime = 0;
  int64_t creationTime = 0;
};

bool IsDirectory(const std::string& path);
// 0 on success, else the errno value.
int StatFile(const std::string& path, struct stat* st);
bool IsFile(const std::string& path);
bool GetFileSize(const std::string& path, int64_t* size);
// False for anything but a regular file.
bool GetFileInfo(const std::string& path, FileInfo* info);
// Creates the directory and its missing parents, outermost first; true when
// the directory exists at the end.
bool CreateDirectories(const std::string& path);
// Deletes a file, an empty directory, or with recursive a whole tree
// (symbolic links are removed, never followed). False when nothing is there.
bool RemovePath(const std::string& path, bool recursive);
// Names of the regular files of dir (directories and special entries are
// skipped); empty when dir can't be listed.
std::vector<std::string> ListFiles(const std::string& dir);
// The same entries with sizes and times; null when dir can't be listed.
std::unique_ptr<DirListing> ListEntries(const std::string& dir);

// fopen with a C mode; null for an empty path or a failed open.
FILE* OpenFile(const std::string& path, const std::string& mode);
void CloseFile(FILE* file);

// Each is true when every byte was written and the file closed cleanly.
bool WriteFile(const std::string& path, const void* data, size_t len);
bool AppendFile(const std::string& path, const void* data, size_t len);
// offset < 0 appends (creating the file); otherwise the file must exist and
// the bytes go to that offset.
bool WriteFileAt(const std::string& path, const void* data, size_t len, int64_t offset);
// True when len bytes were read from the offset.
bool ReadFileAt(const std::string& path, void* buffer, size_t len, int64_t offset);

// Whole-file and head readers; the output is emptied on failure.
bool ReadFileToString(const std::string& path, std::string* out);
bool ReadFileToBytes(const std::string& path, std::vector<uint8_t>* out);
bool ReadFileHeadToString(const std::string& path, size_t max, std::string* out);
bool ReadFileFrom(const std::string& path, size_t max, std::vector<uint8_t>* out);

// Creates or truncates the file and makes it size zero bytes long. 0 or the
// errno value of the step that failed (size 0 fails and leaves an empty file).
int CreateEmptyFile(const std::string& path, int64_t size);
// False unless source is a regular file and every byte reached destination;
// false, with nothing changed, when both name the same file.
bool CopyFile(const std::string& source, const std::string& destination);

}  // namespace awl
