#include "util/model_dencrypt.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "util/aes_stream_cipher.h"
#include "util/ezo_log.h"
#include "util/file_loader.h"
#include "util/string_format.h"

namespace ezo {

namespace {

constexpr int kOpenFailed = 1;
constexpr int kFailed = 200;

bool IsKey(const std::string& key) {
  if (key.size() != 32) return false;
  for (char c : key)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))) return false;
  return true;
}

AesStreamCipher::Bytes BytesOf(const std::string& text) { return AesStreamCipher::Bytes(text.begin(), text.end()); }

struct File {
  FILE* f = nullptr;
  File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {}
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

// `length` bytes at `offset`; the count actually read.
size_t ReadAt(FILE* f, long offset, uint8_t* out, size_t length) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return 0;
  return std::fread(out, 1, length, f);
}

bool WriteAll(FILE* f, const AesStreamCipher::Bytes& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

ModelDencrypt::ModelDencrypt() : ModelDencrypt(KeysFromSetting(std::getenv(kKeySetting))) {}

ModelDencrypt::ModelDencrypt(std::vector<std::string> keys) : keys_(std::move(keys)) { keys_.resize(kKeyCount); }

ModelDencrypt& ModelDencrypt::Default() {
  static ModelDencrypt instance;
  return instance;
}

namespace {

// Made before main, as the layer's users expect.
[[maybe_unused]] const ModelDencrypt& g_default = ModelDencrypt::Default();

}  // namespace

std::vector<std::string> ModelDencrypt::KeysFromSetting(const char* text) {
  std::vector<std::string> keys(kKeyCount);
  if (text == nullptr) return keys;
  std::stringstream in(text);
  std::string key;
  for (size_t i = 0; i < kKeyCount && std::getline(in, key, ','); ++i) keys[i] = IsKey(key) ? key : std::string();
  return keys;
}

std::string ModelDencrypt::KeyOf(uint32_t index) const { return index < keys_.size() ? keys_[index] : std::string(); }

int ModelDencrypt::DecryptModel(const std::string& path, std::unique_ptr<uint8_t[]>& buffer, int32_t& length) const {
  const auto loader = std::make_shared<FileLoader>(path);
  FILE* f = loader->stream();
  if (f == nullptr) {
    EZO_LOG("ezo::ModelDencrypt::DecryptModel") << util::StringFormat("failed to open file: %s\n", path.c_str()).get();
    return kOpenFailed;
  }
  if (std::fseek(f, 0, SEEK_END) != 0) return kFailed;
  const long size = std::ftell(f);
  uint8_t index = 0;
  if (size < 1 || size > INT32_MAX || ReadAt(f, size - 1, &index, 1) != 1) {
    EZO_LOG("ezo::ModelDencrypt::DecryptModel") << "failed to read key index from model file\n";
    return kFailed;
  }
  const auto body = static_cast<size_t>(size - 1);
  if (index == plain_marker_) {
    std::unique_ptr<uint8_t[]> plain(new uint8_t[body > 0 ? body : 1]);
    const size_t read = ReadAt(f, 0, plain.get(), body);
    buffer = std::move(plain);
    length = static_cast<int32_t>(read);
    return 0;
  }
  const std::string key = KeyOf(index);
  if (key.empty()) {
    EZO_LOG("ezo::ModelDencrypt::DecryptModel") << "failed to get encrypt key\n";
    return kFailed;
  }
  const auto segment = static_cast<size_t>(segment_length_);
  // The padding count and two whole segments at the least.
  if (body < 2 * segment + 2) {
    EZO_LOG("ezo::ModelDencrypt::DecryptModel") << "failed to read model data to buffer from file\n";
    return kFailed;
  }
  AesStreamCipher cipher(BytesOf(key));
  cipher.BeginDecrypt(body);
  std::unique_ptr<uint8_t[]> data(new uint8_t[body]);
  if (ReadAt(f, 0, data.get(), body) < body) {
    EZO_LOG("ezo::ModelDencrypt::DecryptModel") << "failed to read model data to buffer from file\n";
    return kFailed;
  }
  AesStreamCipher::Bytes head, tail;
  cipher.DecryptUpdate(data.get(), segment + 1, head);
  cipher.DecryptUpdate(data.get() + body - segment, segment, tail);
  if (head.size() != segment || tail.size() != segment) {
    EZO_LOG("ezo::ModelDencrypt::DecryptModel") << "failed to read model data to buffer from file\n";
    return kFailed;
  }
  std::copy(head.begin(), head.end(), data.get() + 1);
  std::copy(tail.begin(), tail.end(), data.get() + body - segment);
  std::unique_ptr<uint8_t[]> model(new uint8_t[body - 1]);
  std::copy(data.get() + 1, data.get() + body, model.get());
  buffer = std::move(model);
  length = static_cast<int32_t>(body - 1);
  return 0;
}

int ModelDencrypt::EncryptModel(const std::string& input_path, const std::string& output_path) const {
  const std::string key = KeyOf(key_index_);
  if (key.empty()) return kFailed;
  File in(input_path, "rb");
  if (in.f == nullptr) {
    EZO_LOG("ezo::ModelDencrypt::EncryptModel") << util::StringFormat("failed to open file: %s\n", input_path.c_str()).get();
    return -1;
  }
  File out(output_path, "wb");
  if (out.f == nullptr) {
    EZO_LOG("ezo::ModelDencrypt::EncryptModel") << util::StringFormat("failed to open file: %s\n", output_path.c_str()).get();
    return -1;
  }
  if (std::fseek(in.f, 0, SEEK_END) != 0) return kFailed;
  const long size = std::ftell(in.f);
  if (size < 0 || size > INT32_MAX - 2) return kFailed;
  const auto n = static_cast<size_t>(size);
  const auto segment = static_cast<size_t>(segment_length_);
  if (n <= 2 * segment) {
    AesStreamCipher::Bytes all(n);
    if (ReadAt(in.f, 0, all.data(), n) < n) return kFailed;
    all.push_back(plain_marker_);
    return WriteAll(out.f, all) ? 0 : kFailed;
  }
  AesStreamCipher cipher(BytesOf(key));
  AesStreamCipher::Bytes bytes;
  cipher.BeginEncrypt(0, bytes);
  AesStreamCipher::Bytes part(segment);
  const size_t head = ReadAt(in.f, 0, part.data(), segment);
  if (head > 0) cipher.EncryptUpdate(part.data(), head, bytes);
  if (!WriteAll(out.f, bytes)) return kFailed;
  AesStreamCipher::Bytes middle(n - 2 * segment);
  if (ReadAt(in.f, static_cast<long>(segment), middle.data(), middle.size()) < middle.size()) {
    EZO_LOG("ezo::ModelDencrypt::EncryptModel") << "failed to read middle data from file\n";
    return kFailed;
  }
  if (!WriteAll(out.f, middle)) return kFailed;
  bytes.clear();
  const size_t tail = ReadAt(in.f, static_cast<long>(n - segment), part.data(), segment);
  if (tail > 0) cipher.EncryptUpdate(part.data(), tail, bytes);
  cipher.FinishEncrypt(bytes);
  bytes.push_back(key_index_);
  return WriteAll(out.f, bytes) ? 0 : kFailed;
}

}  // namespace ezo
