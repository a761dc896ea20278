// Writes the seed corpus of the cipher fuzzer into the folder given: a model
// enciphered under each of the fuzzer's keys, the same model plain, and files
// too short to hold the two enciphered segments.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_keys.h"
#include "tiny_hdrnet_model.h"
#include "util/model_dencrypt.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::string plain = (dir / "plain.onnx").string();
  std::ofstream(plain, std::ios::binary) << ezo_test::TinyHdrnet().Serialized();
  ezo::ModelDencrypt cipher(ezo_fuzz::Keys());
  for (int key = 0; key < 6; ++key) {
    cipher.SetKeyIndex(static_cast<uint8_t>(key));
    if (cipher.EncryptModel(plain, (dir / ("key" + std::to_string(key))).string()) != 0) return 1;
  }
  std::ofstream(dir / "plain", std::ios::binary) << "model bytes" << '\xff';
  std::ofstream(dir / "short", std::ios::binary) << std::string(3999, 'x') << '\x02';
  std::filesystem::rename(plain, dir / "plain-marked");
  std::ofstream(dir / "plain-marked", std::ios::binary | std::ios::app) << '\xff';
  return 0;
}
