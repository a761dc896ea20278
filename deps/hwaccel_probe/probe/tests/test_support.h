// A private temporary directory per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "awl/file_util.h"

namespace probe_test {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string and not a literal.
    std::string pattern = std::string(P_tmpdir) + "/probe-test-XXXXXX";
    path_ = mkdtemp(&pattern[0]) != nullptr ? pattern : "";
  }
  ~TempDir() { awl::RemovePath(path_, true); }
  // A copy would remove the same directory a second time, while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Binary mode keeps the bytes as they are. A missing file gives an empty string, just like an
// empty one.
inline std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace probe_test
