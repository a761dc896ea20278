// Model files of the layer, plain or with their first and last 2000 bytes
// enciphered (AesStreamCipher). The last byte of a file names the key of a
// table of six, or 0xFF for a plain file:
//   plain:      [model bytes] [0xFF]
//   enciphered: [padding count 0] [head 2000, enciphered] [middle, plain]
//               [tail 2000, enciphered] [key index 0..5]   (models > 4000 bytes)
// The key table is a setting, not part of the program: the environment
// variable SALVORA_MODEL_KEYS holds six keys of 32 lower-case letters and
// digits, separated by commas; a missing or malformed key is empty, and a
// file under an empty key cannot be read or written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ezo {

class ModelDencrypt {
 public:
  static constexpr size_t kKeyCount = 6;
  static constexpr const char* kKeySetting = "SALVORA_MODEL_KEYS";

  // The keys of the setting.
  ModelDencrypt();
  explicit ModelDencrypt(std::vector<std::string> keys);

  // The process-wide object, made before main.
  static ModelDencrypt& Default();
  // Six entries from the setting's text (null: none set).
  static std::vector<std::string> KeysFromSetting(const char* text);

  void SetKeyIndex(uint8_t index) { key_index_ = index; }
  int EnableDecrypt() {
    decrypt_enabled_ = true;
    return 0;
  }
  bool IsDecryptEnabled() const { return decrypt_enabled_; }

  // 0 with the plain model in `buffer` and its size in `length`; 1 the file
  // cannot be opened; 200 any other failure (nothing is set then).
  int DecryptModel(const std::string& path, std::unique_ptr<uint8_t[]>& buffer, int32_t& length) const;
  // 0; -1 a file cannot be opened; 200 no key or a short read.
  int EncryptModel(const std::string& input_path, const std::string& output_path) const;

 private:
  // The key of an index byte; empty for an index naming none.
  std::string KeyOf(uint32_t index) const;

  std::vector<std::string> keys_;
  uint8_t key_index_ = 0;
  uint8_t plain_marker_ = 0xFF;
  bool decrypt_enabled_ = false;
  int32_t segment_length_ = 2000;
};

}  // namespace ezo
