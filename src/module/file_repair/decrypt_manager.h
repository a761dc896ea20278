// One enciphered stabiliser asset: decrypted on first use into a private
// per-user folder (owner-only access), handed out by path, removed again on
// failure and when the manager goes.
#pragma once

#include <QString>
#include <memory>
#include <mutex>

namespace repair {

class DecryptManager {
 public:
  // Touches no file. The key is a secret: it is never logged.
  DecryptManager(const QString& enciphered_path, const QString& key);
  ~DecryptManager();
  DecryptManager(const DecryptManager&) = delete;
  DecryptManager& operator=(const DecryptManager&) = delete;

  // The usable asset, decrypting first when there is none yet (or it vanished).
  // Without a key or an asset path, the asset path itself.
  QString GetDecryptedPath();
  // Whether the enciphered asset itself is there: a decrypted path with no
  // file behind it means a missing asset only when this is false.
  bool AssetExists() const;

  static void SetInstances(std::shared_ptr<DecryptManager> vocabulary,
                           std::shared_ptr<DecryptManager> slam_config);
  static std::shared_ptr<DecryptManager> VocabularyInstance();
  static std::shared_ptr<DecryptManager> SlamConfigInstance();
  // The folder that receives decrypted assets (made 0700 on demand).
  static QString PrivateDir();

 private:
  void Decrypt();
  void RemoveOwnFile();

  QString key_;
  QString enciphered_path_;
  QString decrypted_path_;
  bool own_file_ = false;
  std::mutex mutex_;
};

}  // namespace repair
