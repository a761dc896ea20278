/*
 * Works on paths as text, taking both slash and backslash as separators and knowing POSIX, drive
 * and UNC roots. PathRootLength finds the prefix that ".." can't climb out of, and DirName and
 * Normalize build on it. NormalizePath and AbsolutePath share Normalize and differ in the
 * separator they write. Links are not resolved; the file system is asked for nothing but the
 * current directory.
 */
#include "awl/path_util.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace awl {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsUncRoot(const std::string& path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }

// The lexical normalisation, writing every separator as sep.
std::string Normalize(const std::string& path, char sep) {
  if (path.empty()) return ".";
  size_t root = PathRootLength(path);
  // PathRootLength gives npos for a UNC path that ends with its share name; the whole path is then
  // root.
  if (root == std::string::npos || root > path.size()) root = path.size();
  // The separator that ends a UNC share name stays with the root.
  if (IsUncRoot(path) && root < path.size() && IsPathSeparator(path[root])) ++root;

  std::string out = path.substr(0, root);
  size_t dotdotEnd = 0;  // end of the ".." run at the start of a relative path

  auto dropLast = [&] {
    // At the root ".." has no effect, so "/../a" becomes "/a".
    if (out.size() <= root) {
      out.resize(root);
      return;
    }
    // out ends with a separator; find the one before the last kept segment.
    size_t prev = out.size() >= 2 ? FindLastSeparator(out, out.size() - 2) : std::string::npos;
    out.resize(prev == std::string::npos ? 0 : prev + 1);
  };

  size_t i = root;
  // i can equal the length, after a bare root or a trailing separator; the empty segment read
  // there ends the loop.
  while (i <= path.size()) {
    size_t end = FindFirstSeparator(path, i);
    bool final = end == std::string::npos;
    std::string segment = path.substr(i, final ? std::string::npos : end - i);
    if (segment == "..") {
      // True when no named segment is left to drop in a relative path, so the ".." must be kept:
      // "a/../../b" first drops "a", then keeps one ".." and gives "../b". With a root, out is
      // never empty and this doesn't apply.
      if (out.size() == dotdotEnd) {
        out += "..";
        out += sep;
        dotdotEnd = out.size();
      } else {
        dropLast();
      }
    } else if (!segment.empty() && segment != ".") {
      out += segment;
      if (!final) out += sep;
    }
    if (final) break;
    i = end + 1;
  }

  // One trailing separator goes, except the one of a drive root ("C:" alone
  // would name the drive's working directory).
  bool driveRoot = root == 3 && out.size() == 3 && path[1] == ':';
  if (out.size() >= 2 && IsPathSeparator(out.back()) && !driveRoot) out.pop_back();
  // Happens when the segments cancel out, as in "a/..".
  if (out.empty()) return ".";
  for (char& c : out) {
    if (IsPathSeparator(c)) c = sep;
  }
  return out;
}

}  // namespace

// Length of the root: 1 for a leading separator, 3 for a drive such as "C:/", 0 for a relative
// path. For a UNC path it reaches to the end of the share name, without the separator after it,
// and is npos if no separator follows. Callers must handle npos.
size_t PathRootLength(const std::string& path) {
  if (path.empty()) return 0;
  if (path[0] == '/') return 1;
  if (path[0] == '\\') {
    if (path.size() < 2 || path[1] != '\\') return 1;
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path.size();
    return path.find('\\', server + 1);
  }
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && IsPathSeparator(path[2])) {
    return 3;
  }
  return 0;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

size_t FindLastSeparator(const std::string& text, size_t pos) { return text.find_last_of("/\\", pos); }

size_t FindFirstSeparator(const std::string& text, size_t pos) { return text.find_first_of("/\\", pos); }

std::string DirName(const std::string& path) {
  size_t last = FindLastSeparator(path);
  size_t root = PathRootLength(path);
  if (last == std::string::npos || root == std::string::npos) return std::string();
  // Keeps the root whole: "/a" has its last separator at 0 but root length 1, so the result is
  // "/", while "/a/b" gives "/a".
  return path.substr(0, last > root ? last : root);
}

std::string BaseName(const std::string& path) {
  size_t last = FindLastSeparator(path);
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (IsPathSeparator(dir.back())) return dir + name;
  // Follows the style of dir: one backslash anywhere in it makes the new separator a backslash
  // too.
  if (dir.find('\\') != std::string::npos) return dir + "\\" + name;
  return dir + "/" + name;
}

// Writes backslashes, so the result must go through NativePath before a system call, as RemovePath
// does.
std::string NormalizePath(std::string path) { return Normalize(path, '\\'); }

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // ERANGE means the buffer was too small and is doubled; another error gives an empty string.
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string AbsolutePath(const std::string& path) {
  std::string absolute = path;
  // An empty path stands for the current directory. If that can't be read, the result is empty.
  if (path.empty() || !IsPathSeparator(path[0])) {
    std::string cwd = CurrentDirectory();
    if (cwd.empty()) return std::string();
    absolute = path.empty() ? cwd : cwd + "/" + path;
  }
  return Normalize(absolute, '/');
}

}  // namespace awl
