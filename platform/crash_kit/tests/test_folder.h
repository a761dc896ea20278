// A fresh folder under the test tree for each case, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace crash_kit {

// The folder lives as long as this object, so whatever uses path() has to finish before it goes
// out of scope.
class TestFolder {
 public:
  TestFolder() {
    std::filesystem::create_directories(SALVORA_TEST_TMP);
    std::string pattern = std::string(SALVORA_TEST_TMP) + "/crash-kit-XXXXXX";
    // mkdtemp replaces the X's inside the string, so pattern then holds the real name; on failure
    // path_ stays empty.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TestFolder() {
    // With an error_code, remove_all reports a failed removal without throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Replaces existing content; the parent folder must already exist.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// A file that cannot be opened reads as empty text.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A report as the signal handler writes it.
inline std::string ReportText(const std::string& uuid, long long time,
                              const std::string& annotations = "") {
  return "crash report\nuuid=" + uuid + "\ntime=" + std::to_string(time) + "\nsignal=11\n" +
         annotations + "backtrace:\n./app(+0x1234)[0x5555]\n";
}

}  // namespace crash_kit
