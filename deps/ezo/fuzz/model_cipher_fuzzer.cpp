// Model files as the cipher reads them, under the fuzzer's own key table:
// plain, enciphered under one of the six keys, short, or foreign. No crash,
// and every answer is one of the cipher's codes, a success with at most the
// file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_keys.h"
#include "util/model_dencrypt.h"

namespace {

// The file each input is written to, in a folder of this process that is
// removed at exit.
std::string ModelPath() {
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ezo-cipher-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return (folder.path / "model").string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ezo::ModelDencrypt cipher(ezo_fuzz::Keys());
  static const std::string path = ModelPath();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::unique_ptr<uint8_t[]> model;
  int32_t length = -1;
  const int code = cipher.DecryptModel(path, model, length);
  if (code == 0) {
    if (length < 0 || static_cast<size_t>(length) >= size + (size == 0 ? 1 : 0) || (length > 0 && !model))
      std::abort();
    // Every byte of the answer is readable.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + model[static_cast<size_t>(i)]);
  } else if (code != 1 && code != 200) {
    std::abort();
  }
  return 0;
}
