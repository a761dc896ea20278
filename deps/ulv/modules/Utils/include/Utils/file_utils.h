// File-system helpers of the ulv image modules.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ulv {
namespace file_utils {

// Creates the '/'-separated path and its missing parents. 0 when the path is a
// directory afterwards, else -1.
int MakeDirs(std::string path);

struct DirEntry {
  std::string name;     // without the directory
  bool is_dir = false;  // a directory itself, not a link to one
};

// Removes the directory and everything below it; links are removed, never
// followed. Goes on past entries it cannot remove. 0 when the directory itself
// was removed, else -1.
int RemoveDir(const std::string& dir);

// The whole file, read to its end. 0, or -1 when it cannot be opened or read;
// the output is left untouched on failure. The words form drops a trailing
// remainder of 1 to 3 bytes.
int ReadFile(const std::string& path, std::string& out);
int ReadFile(const std::string& path, std::vector<uint8_t>& out);
int ReadFile(const std::string& path, std::vector<uint32_t>& out);

// The entries of the directory but "." and "..", unsorted; empty when it cannot be read.
std::vector<DirEntry> ListDir(const std::string& dir);

// Whether anything (a dangling link included) is at the path.
bool Exists(const std::string& path);

// UTF-8 (`length` bytes, 0 = up to the terminating zero, a leading byte-order
// mark skipped) to wide characters in `out` of `capacity` units. The units
// written, or 0 for invalid UTF-8 or a text that does not fit.
int Utf8ToWchar(const char* text, int length, wchar_t* out, int capacity);

// Opens the UTF-8 path (a leading byte-order mark skipped) in binary mode for
// writing (created or truncated) or reading; null on failure. The caller closes it.
FILE* OpenBinaryFile(const std::string& path, bool write);
FILE* OpenBinaryFileToRead(const std::string& path);
FILE* OpenBinaryFileToWrite(const std::string& path);

}  // namespace file_utils
}  // namespace ulv
