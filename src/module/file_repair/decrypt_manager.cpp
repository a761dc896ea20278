#include "file_repair/decrypt_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "llog/llog.h"
#include "util/qt_log.h"
#include "util/useful_tool.h"

namespace repair {

namespace {

std::mutex& InstancesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<DecryptManager>& Vocabulary() {
  static std::shared_ptr<DecryptManager> instance;
  return instance;
}

std::shared_ptr<DecryptManager>& SlamConfig() {
  static std::shared_ptr<DecryptManager> instance;
  return instance;
}

constexpr qint64 kReadChunk = 1 << 20;
constexpr int kBlock = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

bool DecryptAssetFile(const QByteArray& key, const QString& enciphered_path, const QString& output_path) {
  QFile in(enciphered_path);
  if (!in.open(QIODevice::ReadOnly)) {
    LLOG(ERROR) << "Cannot read file";
    return false;
  }
  const QByteArray out_name = QFile::encodeName(output_path);
  const int fd = ::open(out_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LLOG(ERROR) << "Cannot write file";
    return false;
  }
  QFile out;
  if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    QFile::remove(output_path);
    LLOG(ERROR) << "Cannot write file";
    return false;
  }

  const int key_part = std::min(key.size(), 32);
  const int salt_size = 32 - key_part;
  QByteArray aes_key = key.left(key_part);
  const QByteArray header = in.read(salt_size + 1);
  bool ok = header.size() == salt_size + 1;
  qint64 remaining = 0;
  if (ok) {
    aes_key += header.left(salt_size);
    const int padding = static_cast<uint8_t>(header[salt_size]);
    remaining = in.size() - salt_size - 1 - padding;
    LLOG(INFO) << "File bytes is: " << in.size();
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  ok = ok && ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                                       reinterpret_cast<const unsigned char*>(aes_key.constData()),
                                       nullptr) == 1 &&
       EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  aes_key.fill('\0');

  QByteArray carry;
  std::vector<unsigned char> plain(kReadChunk + kBlock);
  while (ok && remaining > 0 && !in.atEnd()) {
    QByteArray chunk = carry + in.read(kReadChunk);
    const int whole = chunk.size() / kBlock * kBlock;
    carry = chunk.mid(whole);
    if (whole == 0) break;
    int produced = 0;
    ok = EVP_DecryptUpdate(ctx.get(), plain.data(), &produced,
                           reinterpret_cast<const unsigned char*>(chunk.constData()), whole) == 1;
    const qint64 emit_bytes = std::min<qint64>(produced, remaining);
    ok = ok && out.write(reinterpret_cast<const char*>(plain.data()), emit_bytes) == emit_bytes;
    remaining -= emit_bytes;
  }
  std::fill(plain.begin(), plain.end(), 0);
  ok = ok && remaining <= 0 && out.flush();
  out.close();
  if (!ok) {
    QFile::remove(output_path);
    LLOG(ERROR) << "decrypt asset failed";
    return false;
  }
  LLOG(INFO) << "Finish decrypt!";
  return true;
}

DecryptManager::DecryptManager(const QString& enciphered_path, const QString& key)
    : key_(key), enciphered_path_(enciphered_path) {}

DecryptManager::~DecryptManager() {
  RemoveOwnFile();
  QDir().rmdir(PrivateDir());  // only when empty
}

QString DecryptManager::PrivateDir() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  return base + "/salvora-assets";
}

QString DecryptManager::GetDecryptedPath() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (decrypted_path_.isEmpty() || !QFileInfo::exists(decrypted_path_)) Decrypt();
  return decrypted_path_;
}

void DecryptManager::Decrypt() {
  if (key_.isEmpty() || enciphered_path_.isEmpty()) {
    decrypted_path_ = enciphered_path_;
    own_file_ = false;
    return;
  }
  RemoveOwnFile();
  const QString dir = PrivateDir();
  QDir().mkpath(dir);
  const QByteArray dir_name = QFile::encodeName(dir);
  struct stat info {};
  // The folder must be ours and closed to others before a secret goes in it.
  const bool private_dir = ::chmod(dir_name.constData(), 0700) == 0 &&
                           ::lstat(dir_name.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
                           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
  decrypted_path_ = dir + "/" + UsefulTool::CreateUuid();
  own_file_ = true;
  if (!private_dir) {
    LLOG(ERROR) << "decrypted asset folder is not private: " << dir;
    return;
  }
  DecryptAssetFile(key_.toUtf8(), enciphered_path_, decrypted_path_);
}

void DecryptManager::RemoveOwnFile() {
  if (own_file_ && !decrypted_path_.isEmpty()) QFile::remove(decrypted_path_);
  own_file_ = false;
}

void DecryptManager::SetInstances(std::shared_ptr<DecryptManager> vocabulary,
                                  std::shared_ptr<DecryptManager> slam_config) {
  std::lock_guard<std::mutex> lock(InstancesMutex());
  Vocabulary() = std::move(vocabulary);
  SlamConfig() = std::move(slam_config);
}

std::shared_ptr<DecryptManager> DecryptManager::VocabularyInstance() {
  std::lock_guard<std::mutex> lock(InstancesMutex());
  return Vocabulary();
}

std::shared_ptr<DecryptManager> DecryptManager::SlamConfigInstance() {
  std::lock_guard<std::mutex> lock(InstancesMutex());
  return SlamConfig();
}

}  // namespace repair
