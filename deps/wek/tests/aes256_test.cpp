// The asset decryption against OpenSSL's AES-256 on the same blocks: files
// of the enciphered layout (salt, padding count, blocks) deciphered byte for
// byte, and the refusals with their messages.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Common/Aes256/aes256.h"
#include "Common/Aes256/aes256_decrypt.h"
#include "llog/testing/log_capture.h"

namespace wek::aes256 {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kKey[] = "abcdefghijklmnopqrstuvwxyz012345";

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// OpenSSL's AES-256 in electronic code book over whole blocks.
Bytes Openssl(const Bytes& in, const Bytes& key, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 16);
  int n = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(n);
  return out;
}

// The layout the assets ship in: salt, padding count, the zero-padded plaintext's blocks.
Bytes Encipher(const Bytes& plain, const std::string& key, const Bytes& salt) {
  const size_t padding = (16 - plain.size() % 16) % 16;
  Bytes padded = plain;
  padded.resize(plain.size() + padding, 0);
  Bytes aesKey(key.begin(), key.end());
  aesKey.insert(aesKey.end(), salt.begin(), salt.end());
  Bytes file = salt;
  file.push_back(static_cast<uint8_t>(padding));
  const Bytes blocks = Openssl(padded, aesKey, true);
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

std::string TempPath(const std::string& name) {
  ::mkdir(SALVORA_TEST_TMP, 0755);
  return std::string(SALVORA_TEST_TMP) + "/aes256_" + name;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

TEST(Aes256, DecipheresTheStandardsTestBlock) {
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  const Bytes block = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                       0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
  Bytes stream = {0};  // no salt for a 32-byte key, no padding
  stream.insert(stream.end(), block.begin(), block.end());
  Aes256 cipher(key);
  cipher.DecryptStart(stream.size());
  Bytes plain;
  EXPECT_EQ(cipher.DecryptContinue(stream.data(), stream.size(), plain), 16u);
  EXPECT_EQ(cipher.DecryptEnd(plain), 16u);
  const Bytes expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(plain, expected);
  EXPECT_TRUE(cipher.Complete());
}

// Any block, not only those an encryption made, comes out as OpenSSL's
// decryption gives it, however the stream is cut into calls.
TEST(Aes256, EveryBlockAsOpensslDeciphersIt) {
  const Bytes key = Random(32, 1), blocks = Random(16 * 64, 2);
  const Bytes expected = Openssl(blocks, key, false);
  for (const size_t piece : {size_t(1), size_t(7), size_t(16), blocks.size() + 1}) {
    Bytes stream = {0};
    stream.insert(stream.end(), blocks.begin(), blocks.end());
    Aes256 cipher(key);
    cipher.DecryptStart(stream.size());
    Bytes plain;
    for (size_t at = 0; at < stream.size(); at += piece)
      cipher.DecryptContinue(stream.data() + at, std::min(piece, stream.size() - at), plain);
    EXPECT_EQ(plain, expected) << piece;
  }
}

TEST(Aes256Decrypt, FilesAreDecipheredByteForByte) {
  struct Case {
    const char* name;
    size_t plainSize;
    std::string key;
  } cases[] = {
      {"only the padding count", 0, kKey},
      {"whole blocks", 4096, kKey},
      {"twenty bytes: padding 12", 20, kKey},
      {"over one read chunk", (1 << 20) + 37, kKey},
      {"short key completed by the file's salt", 3001, "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes plain = Random(c.plainSize, 3);
    const Bytes salt(32 - std::min<size_t>(c.key.size(), 32), 'S');
    const Bytes file = Encipher(plain, c.key, salt);
    ASSERT_EQ(file.size(), salt.size() + 1 + (c.plainSize + 15) / 16 * 16);
    const std::string in = TempPath("in"), out = TempPath("out");
    Write(in, file);
    std::remove(out.c_str());
    EXPECT_EQ(Decrypt(c.key.c_str(), in.c_str(), out.c_str()), 0);
    EXPECT_EQ(Read(out), plain);
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Bytes after the last whole block are not deciphered: the whole blocks
// give their plaintext, at most the length the header leaves.
TEST(Aes256Decrypt, BytesAfterTheLastWholeBlockAreIgnored) {
  const Bytes plain = Random(64, 6);
  Bytes file = Encipher(plain, kKey, {});
  file.resize(file.size() + 15, 0xA5);
  const std::string in = TempPath("tail"), out = TempPath("tail_out");
  Write(in, file);
  EXPECT_EQ(Decrypt(kKey, in.c_str(), out.c_str()), 0);
  EXPECT_EQ(Read(out), plain);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(Aes256Decrypt, AChunkOfExactlyOneMebibyteIsFollowedByAnEmptyRead) {
  // 15 bytes of salt for a 17-byte key, the padding count, 65535 blocks.
  const std::string key = "seventeen-letters";
  const Bytes plain = Random(16 * 65535, 4);
  const Bytes file = Encipher(plain, key, Bytes(15, 'S'));
  ASSERT_EQ(file.size(), size_t(1) << 20);
  const std::string in = TempPath("mib"), out = TempPath("mib_out");
  Write(in, file);
  llog::testing::LogCapture log;
  EXPECT_EQ(Decrypt(key.c_str(), in.c_str(), out.c_str()), 0);
  EXPECT_EQ(Read(out), plain);
  const std::string text = log.Text();
  EXPECT_NE(text.find("File bytes is: 1048576"), std::string::npos);
  EXPECT_NE(text.find("Read bytes: 1048576"), std::string::npos);
  EXPECT_NE(text.find("Read bytes: 0"), std::string::npos);
  EXPECT_NE(text.find("Finish decrypt!"), std::string::npos);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(Aes256Decrypt, RefusalsSayWhyAndLeaveNoOutput) {
  const Bytes file = Encipher(Random(100, 5), kKey, {});
  const std::string in = TempPath("asset"), out = TempPath("asset_out");
  Write(in, file);
  Write(TempPath("empty"), {});
  Write(TempPath("header_only"), {12});  // twelve bytes of padding in a file of no block
  Bytes cut = file;
  cut.resize(cut.size() - 2);  // the last block, which holds the padding, cut short
  Write(TempPath("cut"), cut);
  struct Case {
    const char* name;
    std::string key, input, output;
    const char* message;
  } cases[] = {
      // The zero padding of the last block deciphers into other bytes.
      {"another key", "abcdefghijklmnopqrstuvwxyz012346", in, out, "The input key is incorrect"},
      {"the first key byte another", "bbcdefghijklmnopqrstuvwxyz012345", in, out, "The input key is incorrect"},
      // Six bytes short of 32: the file's first six bytes would be salt, and the
      // padding count after them is a byte of ciphertext no encrypting side writes.
      {"the key cut short", "abcdefghijklmnopqrstuvwxyz", in, out, "The input key is incorrect"},
      {"no input", kKey, TempPath("missing"), out, "Cannot read file"},
      {"no header", kKey, TempPath("empty"), out, "Cannot read file"},
      {"padding beyond the file", kKey, TempPath("header_only"), out, "Cannot read file"},
      {"the last block cut short", kKey, TempPath("cut"), out, "Cannot read file"},
      {"output in no folder", kKey, in, TempPath("no/such/folder"), "Cannot write file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(c.output.c_str());
    llog::testing::LogCapture log;
    EXPECT_EQ(Decrypt(c.key.c_str(), c.input.c_str(), c.output.c_str()), 1);
    const std::string text = log.Text();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.find(kKey), std::string::npos);
    EXPECT_FALSE(Exists(c.output));
  }
  // A refused key leaves a file already at the output as it was.
  Write(out, {'k', 'e', 'p', 't'});
  EXPECT_EQ(Decrypt("abcdefghijklmnopqrstuvwxyz012346", in.c_str(), out.c_str()), 1);
  EXPECT_EQ(Read(out), (Bytes{'k', 'e', 'p', 't'}));
  for (const char* name : {"asset", "asset_out", "empty", "header_only", "cut"}) std::remove(TempPath(name).c_str());
}

}  // namespace
}  // namespace wek::aes256
