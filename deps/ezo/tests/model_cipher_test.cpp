// The model-file cipher: AES-256 blocks against FIPS-197 and the openssl
// tool, the stream framing, and enciphered model files written and read
// back, with the refusals of short or foreign files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "llog/testing/log_capture.h"
#include "util/aes_stream_cipher.h"
#include "util/model_dencrypt.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The directory name carries the process id, so test runs side by side do not overwrite each
// other's files. Within one process a name always gives the same path, so a later test writing
// "model.mnn" replaces the earlier content.
std::string TempPath(const std::string& name) {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/ezo-cipher-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// A file that cannot be opened reads as an empty vector, with no error of its own.
Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream closes at the end of the statement, so the bytes are in the file before the
// next statement reads it or hands it to another program.
void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The same size and seed give the same bytes in each run, as the output of mt19937 is fixed by the
// standard; the low byte of each draw is kept.
Bytes Model(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Six keys of 32 lower-case letters and digits, made for the tests.
std::vector<std::string> Keys(char salt) {
  std::vector<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    std::string key;
    // 7 has no common factor with 36, so the 32 characters of a key all differ, and i * 5 shifts
    // each key's starting point. With salt 3, key 0 begins at index 3 and then 10, "dk", while key
    // 1 begins at index 8, "i".
    for (int k = 0; k < 32; ++k) key.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[(k * 7 + i * 5 + salt) % 36]);
    keys.push_back(key);
  }
  return keys;
}

// What the openssl tool makes of `plain` under the key, block by block.
Bytes Openssl(const std::string& key, const Bytes& plain) {
  std::string hex;
  char digits[3];
  // Taking the characters as unsigned keeps a value above 127 from being sign-extended into more
  // than two hex digits.
  for (unsigned char c : key) {
    std::snprintf(digits, sizeof(digits), "%02x", c);
    hex += digits;
  }
  const std::string in = TempPath("openssl.in"), out = TempPath("openssl.out");
  Write(in, plain);
  // ECB treats each 16-byte block by itself, and -nopad keeps the output as long as the input. The
  // input must therefore be a multiple of 16; the callers pass 2000 bytes, which is 125 blocks.
  const std::string command =
      std::string(EZO_OPENSSL) + " enc -aes-256-ecb -nopad -K " + hex + " -in " + in + " -out " + out;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns Bytes.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return Read(out);
}

using llog::testing::LogCapture;

TEST(EzoAesStreamCipher, BlocksMatchFips197AndTheStreamFramingRoundTrips) {
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  ezo::AesStreamCipher cipher(key);
  uint8_t block[16];
  // The plaintext runs 00, 11, 22 up to ff: 15 * 0x11 is 255, which still fits in a byte.
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i * 0x11);
  cipher.EncryptBlock(block);
  const uint8_t expected[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
  EXPECT_EQ(Bytes(block, block + 16), Bytes(expected, expected + 16));
  cipher.DecryptBlock(block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], i * 0x11);

  // A short key takes 32 - its length bytes of salt, up to two blocks of it
  // before the padding count; any length comes back.
  for (size_t key_length : {size_t{20}, size_t{8}, size_t{0}}) {
    const Bytes short_key(key.begin(), key.begin() + static_cast<long>(key_length));
    const size_t salt = 32 - key_length;
    // The lengths cover nothing, less than a block, exactly one block and one byte over it, where
    // the rounding and the padding count change.
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{100}}) {
      SCOPED_TRACE(testing::Message() << key_length << "-byte key, " << n << " bytes");
      const Bytes plain = Model(n, static_cast<unsigned>(n));
      Bytes stream, back;
      // The stream is salt, one count byte, then whole blocks. A 20-byte key and 17 bytes give 12
      // + 1 + 32 = 45; no input gives just the 13 leading bytes.
      EXPECT_EQ(ezo::AesStreamCipher::EncryptAll(short_key, plain, stream), salt + 1 + 16 * ((n + 15) / 16));
      // 17 bytes need 15 of padding. For 16 bytes the inner term is 16, which the outer remainder
      // turns into 0, so a full block gets no extra one.
      EXPECT_EQ(stream[salt], (16 - n % 16) % 16) << "the padding count";
      ezo::AesStreamCipher::DecryptAll(short_key, stream, back);
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(EzoModelDencrypt, EncipheredFilesHaveTheirLayoutAndMatchOpenssl) {
  const std::vector<std::string> keys = Keys(3);
  struct Case {
    size_t n;
    uint8_t index;
  };
  // 4000 is the largest size kept plain. 4001 is the smallest with an enciphered head and tail of
  // 2000 bytes each, leaving one plain byte between them.
  for (const Case& c : {Case{4000, 0}, Case{4001, 0}, Case{4001, 5}, Case{10007, 2}}) {
    SCOPED_TRACE(std::to_string(c.n) + " bytes, key " + std::to_string(c.index));
    ezo::ModelDencrypt cipher(keys);
    cipher.SetKeyIndex(c.index);
    const Bytes model = Model(c.n, static_cast<unsigned>(c.n + c.index));
    const std::string plain = TempPath("model.mnn"), enciphered = TempPath("model.enc");
    Write(plain, model);
    ASSERT_EQ(cipher.EncryptModel(plain, enciphered), 0);
    const Bytes file = Read(enciphered);
    if (c.n <= 4000) {
      ASSERT_EQ(file.size(), c.n + 1);
      EXPECT_EQ(file.back(), 0xFF);
      EXPECT_EQ(Bytes(file.begin(), file.end() - 1), model);
    } else {
      // The two extra bytes are the padding count in front and the key index at the end. It is 0
      // here because 2000 is a multiple of 16.
      ASSERT_EQ(file.size(), c.n + 2);
      EXPECT_EQ(file[0], 0) << "the padding count";
      EXPECT_EQ(file.back(), c.index);
      // The leading count shifts the model by one byte, hence 2001 against 2000. For 4001 bytes
      // the file has 4003, and this range is the single byte at offset 2001.
      EXPECT_EQ(Bytes(file.begin() + 2001, file.end() - 2001), Bytes(model.begin() + 2000, model.end() - 2000));
      EXPECT_EQ(Bytes(file.begin() + 1, file.begin() + 2001),
                Openssl(keys[c.index], Bytes(model.begin(), model.begin() + 2000)));
      // The tail segment stops one byte before the end, where the key index stands.
      EXPECT_EQ(Bytes(file.end() - 2001, file.end() - 1), Openssl(keys[c.index], Bytes(model.end() - 2000, model.end())));
    }
    std::unique_ptr<uint8_t[]> buffer;
    int32_t length = -1;
    ASSERT_EQ(cipher.DecryptModel(enciphered, buffer, length), 0);
    ASSERT_EQ(static_cast<size_t>(length), c.n);
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + length), model);
    // Smaller models are stored plain, so the choice of keys could not show in them.
    if (c.n > 4000) {
      // Another key table does not give the model back.
      ezo::ModelDencrypt other(Keys(11));
      // Decryption under other keys still returns 0; the difference shows only in the bytes.
      ASSERT_EQ(other.DecryptModel(enciphered, buffer, length), 0);
      EXPECT_NE(Bytes(buffer.get(), buffer.get() + length), model);
    }
  }
}

TEST(EzoModelDencrypt, RefusesFilesItCannotReadWhole) {
  ezo::ModelDencrypt cipher(Keys(3));
  const std::string path = TempPath("bad.enc");
  struct Case {
    const char* what;
    Bytes file;
    int result;
    const char* log;
  };
  Bytes short_body(3000, 7);
  short_body.push_back(1);  // names key 1 but holds less than two segments
  // 5000 bytes are enough for both segments, so the refusal comes from the index 9, beyond the six
  // keys 0 to 5.
  Bytes foreign(5000, 7);
  foreign.push_back(9);  // names no key
  const std::vector<Case> cases = {
      {"empty", {}, 200, "failed to read key index from model file"},
      {"short enciphered body", short_body, 200, "failed to read model data to buffer from file"},
      {"unknown key index", foreign, 200, "failed to get encrypt key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(path, c.file);
    LogCapture log;
    std::unique_ptr<uint8_t[]> buffer;
    // -1 marks the length as untouched, since 0 is a valid length for an empty model.
    int32_t length = -1;
    EXPECT_EQ(cipher.DecryptModel(path, buffer, length), c.result);
    EXPECT_EQ(length, -1) << "nothing is set on failure";
    EXPECT_TRUE(log.Contains(c.log));
  }
  // A lone plain marker is an empty model.
  Write(path, {0xFF});
  std::unique_ptr<uint8_t[]> buffer;
  int32_t length = -1;
  EXPECT_EQ(cipher.DecryptModel(path, buffer, length), 0);
  EXPECT_EQ(length, 0);
  // A file that cannot be found gives 1, distinct from the 200 for unusable content.
  EXPECT_EQ(cipher.DecryptModel(TempPath("absent.enc"), buffer, length), 1);

  // A missing input makes no output; without keys nothing is enciphered.
  const std::string output = TempPath("never.enc");
  // Clears a leftover so that the existence check below says something about this call; removing
  // an absent file is no error.
  std::filesystem::remove(output);
  EXPECT_EQ(cipher.EncryptModel(TempPath("absent.mnn"), output), -1);
  EXPECT_FALSE(std::filesystem::exists(output));
  // 5000 bytes is above the plain limit, so enciphering needs a key and the empty table must
  // refuse.
  Write(TempPath("model.mnn"), Model(5000, 1));
  EXPECT_EQ(ezo::ModelDencrypt(std::vector<std::string>{}).EncryptModel(TempPath("model.mnn"), output), 200);
}

TEST(EzoModelDencrypt, KeysComeFromTheSettingAndMalformedOnesAreEmpty) {
  const std::vector<std::string> keys = Keys(3);
  // "Upper" replaces five characters, so the second entry keeps its length of 32 and fails only
  // for its capital letter. The fourth fails for its length, and the sixth is absent. Bad entries
  // keep their place, so later keys hold their index.
  const std::string text = keys[0] + "," + "Upper" + keys[1].substr(5) + "," + keys[2] + ",short," + keys[4];
  const std::vector<std::string> table = ezo::ModelDencrypt::KeysFromSetting(text.c_str());
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0], keys[0]);
  EXPECT_EQ(table[1], "");
  EXPECT_EQ(table[2], keys[2]);
  EXPECT_EQ(table[3], "");
  EXPECT_EQ(table[4], keys[4]);
  EXPECT_EQ(table[5], "");
  EXPECT_EQ(ezo::ModelDencrypt::KeysFromSetting(nullptr), std::vector<std::string>(6));
  EXPECT_FALSE(ezo::ModelDencrypt::Default().IsDecryptEnabled());
}

// The process-wide object is made before main: a setting changed later reaches
// a new object, not the one Default returns, even when this is its first use.
TEST(EzoModelDencrypt, TheProcessWideObjectHoldsTheKeysOfTheStart) {
  const char* start = std::getenv(ezo::ModelDencrypt::kKeySetting);
  // The value is copied because setenv below may invalidate the pointer getenv returned.
  const std::string atStart = start != nullptr ? start : "";
  std::string later;
  for (const std::string& key : Keys(9)) later += key + ",";
  ::setenv(ezo::ModelDencrypt::kKeySetting, later.c_str(), 1);
  const std::string model = TempPath("start.mnn");
  Write(model, Model(5000, 3));
  // An unset variable is passed on as null, not as empty text, to repeat what the start saw.
  const ezo::ModelDencrypt startTable(ezo::ModelDencrypt::KeysFromSetting(start != nullptr ? atStart.c_str() : nullptr));
  // The two results are compared with each other and not with 0, because the process may have
  // started without keys.
  EXPECT_EQ(ezo::ModelDencrypt::Default().EncryptModel(model, TempPath("default.enc")),
            startTable.EncryptModel(model, TempPath("start.enc")));
  EXPECT_TRUE(Read(TempPath("default.enc")) == Read(TempPath("start.enc"))) << "the table of the start";
  EXPECT_EQ(ezo::ModelDencrypt().EncryptModel(model, TempPath("later.enc")), 0);
  EXPECT_TRUE(Read(TempPath("default.enc")) != Read(TempPath("later.enc"))) << "not the later setting";
  // The environment belongs to the whole process, so it is put back for the tests that follow,
  // unset again if it was unset before.
  if (start != nullptr)
    ::setenv(ezo::ModelDencrypt::kKeySetting, atStart.c_str(), 1);
  else
    ::unsetenv(ezo::ModelDencrypt::kKeySetting);
}

}  // namespace
