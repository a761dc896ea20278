/*
 * Deciphers an asset into a randomly named file in a per-user folder and hands out that file's
 * path, doing the work again whenever the file has gone. GetDecryptedPath runs Decrypt under the
 * object's lock; own_file_ then tells RemoveOwnFile whether the path is this object's to delete.
 * Two process-wide managers sit behind a separate lock and are handed out as shared pointers, so
 * replacing one leaves it alive for a caller still holding it.
 */
#include "file_repair/decrypt_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Common/Aes256/aes256_decrypt.h"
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

}  // namespace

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
  // The lock spans the check and the decryption, so two threads asking at once get one file
  // instead of each writing its own.
  std::lock_guard<std::mutex> lock(mutex_);
  if (decrypted_path_.isEmpty() || !QFileInfo::exists(decrypted_path_)) Decrypt();
  return decrypted_path_;
}

bool DecryptManager::AssetExists() const {
  return !enciphered_path_.isEmpty() && QFileInfo::exists(enciphered_path_);
}

void DecryptManager::Decrypt() {
  // With nothing to decipher the asset path is passed through, and own_file_ is false so that the
  // destructor does not delete the asset itself.
  if (key_.isEmpty() || enciphered_path_.isEmpty()) {
    decrypted_path_ = enciphered_path_;
    own_file_ = false;
    return;
  }
  // Has to come before decrypted_path_ takes a new name, or the previous plain file would stay on
  // disk with nothing left that knows its path.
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
  // A refused key or asset leaves no file behind the path: the stabilisation
  // step finds it missing, and the next call tries again.
  const QByteArray key = key_.toUtf8();
  if (wek::aes256::Decrypt(key.constData(), QFile::encodeName(enciphered_path_).constData(),
                           QFile::encodeName(decrypted_path_).constData()) != 0) {
    LLOG(ERROR) << "the stabiliser asset could not be decrypted: " << enciphered_path_;
  }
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
