/*
 * Checks DecryptManager against assets the tests encipher themselves with OpenSSL, so the expected
 * plaintext is known. The fixture writes one such asset before each test; a test then asks a
 * manager for its path and compares the file found there, or its absence, with what it expects.
 * File permissions, removal, log lines, concurrent callers and short keys are covered too.
 */
#include "file_repair/decrypt_manager.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <future>

#include "util/testing/test_env.h"

namespace repair {
namespace {

// 26 letters and 6 digits make 32 bytes, a full AES-256 key, so assets under it carry no salt.
constexpr char kKey[] = "abcdefghijklmnopqrstuvwxyz012345";

// The enciphered layout: (no salt for a 32-byte key) one byte of padding
// count, then AES-256 blocks each enciphered on its own.
QByteArray Encipher(const QByteArray& plain, const QByteArray& key) {
  // The outer modulo turns 16 into 0 when the length is already a multiple of 16. The fixture's
  // 3028 bytes leave a remainder of 4, so 12 zero bytes are added and 3040 are enciphered.
  const int padding = (16 - plain.size() % 16) % 16;
  QByteArray padded = plain + QByteArray(padding, '\0');
  QByteArray out(padded.size() + 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nullptr);
  // With padding off and whole blocks as input, EncryptUpdate puts out everything, so no final
  // call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(padded.constData()), padded.size());
  EVP_CIPHER_CTX_free(ctx);
  out.resize(n);
  return QByteArray(1, static_cast<char>(padding)) + out;
}

// A file that cannot be opened reads as empty, which comparisons with the non-empty plain_ report
// as a mismatch.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DecryptManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    plain_ = QByteArray("%YAML:1.0\nCamera:\n  fps: 30\n") + QByteArray(3000, 'v');
    asset_ = env_.Path("data/019e11ca");
    ASSERT_TRUE(testing::WriteFile(asset_, Encipher(plain_, kKey)));
  }
  testing::ScopedTestEnv env_;
  QByteArray plain_;
  QString asset_;
};

TEST_F(DecryptManagerTest, DecryptsOnceIntoAPrivateFile) {
  QString path;
  {
    testing::LogCapture log;
    DecryptManager manager(asset_, kKey);
    // Construction alone must write nothing: the folder is absent or empty until the first
    // GetDecryptedPath.
    EXPECT_FALSE(QFileInfo::exists(DecryptManager::PrivateDir()) &&
                 !QDir(DecryptManager::PrivateDir()).isEmpty());
    path = manager.GetDecryptedPath();
    EXPECT_TRUE(path.startsWith(DecryptManager::PrivateDir()));
    EXPECT_EQ(ReadAll(path), plain_);
    struct stat file_info {}, dir_info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file_info), 0);
    ASSERT_EQ(::stat(QFile::encodeName(DecryptManager::PrivateDir()).constData(), &dir_info), 0);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
    EXPECT_EQ(manager.GetDecryptedPath(), path);
    EXPECT_FALSE(log.Contains(kKey));

    // With the file deleted behind the manager's back, the next call must decrypt again, and under
    // a new name.
    QFile::remove(path);
    const QString again = manager.GetDecryptedPath();
    EXPECT_NE(again, path);
    EXPECT_EQ(ReadAll(again), plain_);
    path = again;
  }
  // The manager went out of scope with the block above, which must remove the decrypted file but
  // keep the asset.
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(QFileInfo::exists(asset_));
}

TEST_F(DecryptManagerTest, WithoutKeyTheAssetItselfIsHandedOutAndKept) {
  {
    DecryptManager manager(asset_, "");
    EXPECT_EQ(manager.GetDecryptedPath(), asset_);
  }
  EXPECT_TRUE(QFileInfo::exists(asset_));
}

TEST_F(DecryptManagerTest, FailureLeavesNoFile) {
  DecryptManager manager(env_.Path("data/missing"), kKey);
  testing::LogCapture log;
  const QString path = manager.GetDecryptedPath();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(log.Contains("Cannot read file"));

  // An asset too short to hold its header.
  ASSERT_TRUE(testing::WriteFile(env_.Path("data/short"), QByteArray()));
  DecryptManager truncated(env_.Path("data/short"), kKey);
  EXPECT_FALSE(QFileInfo::exists(truncated.GetDecryptedPath()));
}

// The asset itself refuses a key it was not enciphered with: nothing is
// written, the log says why and names the asset.
TEST_F(DecryptManagerTest, AnotherKeyIsRefusedAndLeavesNoFile) {
  // Same length as kKey and different only in the last character, so the length cannot give the
  // mismatch away.
  DecryptManager manager(asset_, "abcdefghijklmnopqrstuvwxyz012346");
  testing::LogCapture log;
  EXPECT_FALSE(QFileInfo::exists(manager.GetDecryptedPath()));
  EXPECT_EQ(log.Count("The input key is incorrect"), 1u);
  EXPECT_TRUE(log.Contains("the stabiliser asset could not be decrypted: " + asset_.toStdString()));
  EXPECT_FALSE(log.Contains("Finish decrypt!"));
}

TEST_F(DecryptManagerTest, ConcurrentCallersShareOneDecryption) {
  DecryptManager manager(asset_, kKey);
  auto a = std::async(std::launch::async, [&] { return manager.GetDecryptedPath(); });
  auto b = std::async(std::launch::async, [&] { return manager.GetDecryptedPath(); });
  const QString pa = a.get(), pb = b.get();
  EXPECT_EQ(pa, pb);
  // The file count also rules out a second decryption that left its copy behind.
  EXPECT_EQ(QDir(DecryptManager::PrivateDir()).entryList(QDir::Files).size(), 1);
}

TEST_F(DecryptManagerTest, ShortKeyTakesItsSaltFromTheFile) {
  const QByteArray key = "short";
  // 27 salt bytes fill the 5-byte key up to 32. They stand unenciphered at the front of the file,
  // before the padding count.
  const QByteArray salt = QByteArray(27, 'S');
  QByteArray enciphered = Encipher(plain_, key + salt);
  ASSERT_TRUE(testing::WriteFile(env_.Path("data/salted"), salt + enciphered));
  DecryptManager manager(env_.Path("data/salted"), QString::fromLatin1(key));
  EXPECT_EQ(ReadAll(manager.GetDecryptedPath()), plain_);
}

}  // namespace
}  // namespace repair
