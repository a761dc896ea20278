// The format-parse records of one cache root: a few in memory, one file each
// in the root's "formatparse" folder, written and pruned by two workers.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/FormatMemcache.h"
#include "awl/dispatch_queue.h"
#include "rtc/buffer.h"

namespace cvn {

class FormatCacheManager {
 public:
  static constexpr size_t kMemoryListSize = 6;
  static constexpr int64_t kFolderSizeLimit = 104857600;
  static constexpr size_t kFolderFileLimit = 200;

  // The manager of the root (compared as text), valid until process exit,
  // when every manager drains its queues.
  static FormatCacheManager* ForRoot(const std::string& root);

  explicit FormatCacheManager(const std::string& root);
  ~FormatCacheManager();
  FormatCacheManager(const FormatCacheManager&) = delete;
  FormatCacheManager& operator=(const FormatCacheManager&) = delete;

  // Never null: the record found, or a new empty one.
  std::shared_ptr<FormatMemcache> GetOrCreate(const std::string& url);
  std::shared_ptr<FormatMemcache> Get(const std::string& url);
  // Keeps the record in memory and queues its write when it changed.
  void AsyncUpdate(const std::shared_ptr<FormatMemcache>& record);
  // An empty key means the key of the URL.
  void Remove(const std::string& url, const std::string& key);

  static std::shared_ptr<FormatMemcache> LoadCacheFile(const std::string& path);

  const CacheLocation& Location() const { return location_; }
  // Blocks until both workers are idle.
  void WaitForIdle();

 private:
  std::string CacheFilePath(const std::string& key) const;
  void AsyncRemove(const std::string& baseUrl, const std::string& key);
  void AsyncClean();
  std::shared_ptr<FormatMemcache> TryLoadFromDisk(const std::string& baseUrl,
                                                  const std::string& key);
  // With listMutex_ held.
  void AddToMemoryList(const std::shared_ptr<FormatMemcache>& record);
  void UpdateTask(const std::shared_ptr<FormatMemcache>& record);
  void RemoveTask(const std::string& baseUrl, const std::string& key);
  void CleanTask();

  const CacheLocation location_;
  std::mutex listMutex_;
  std::mutex fileMutex_;
  std::deque<std::shared_ptr<FormatMemcache>> memoryList_;
  std::multiset<std::string> pendingRemoval_;  // one entry per queued removal
  std::unique_ptr<awl::DispatchQueue> writeQueue_;
  std::unique_ptr<awl::DispatchQueue> cleanQueue_;
};

// The whole file, or null.
std::unique_ptr<rtc::Buffer> ReadBinaryFile(const std::string& path);

}  // namespace cvn
