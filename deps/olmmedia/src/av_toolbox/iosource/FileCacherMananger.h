// The registry of the URLs cached in one category folder of the disk slice
// cache: hands out each URL's one cacher, removes caches, and enforces the
// folder's limits when it is made and at process exit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "av_toolbox/iosource/BasicMetaInfo.h"
#include "av_toolbox/iosource/CacheUniqueResource.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/FileCacher.h"

namespace cvn {

class FileCacherMananger {
 public:
  static constexpr int64_t kExpireSeconds = 2592000;

  struct CacheItem {
    std::string uri;
    std::string hash;
    std::shared_ptr<CacheUniqueResource> resource;
    std::weak_ptr<FileCacher> cacher;
    std::shared_ptr<BasicMetaInfo> metaInfo;
    bool deleteLater = false;
    int64_t diskSpaceSize = 0;
    int64_t lastAccessTime = 0;
    int64_t createTime = 0;

    int64_t DiskSpaceSize() const { return metaInfo ? metaInfo->diskSpaceSize.load() : diskSpaceSize; }
    int64_t LastAccessTime() const {
      return metaInfo ? metaInfo->lastAccessTime.load() : lastAccessTime;
    }
    int64_t CreateTime() const { return metaInfo ? metaInfo->createTime.load() : createTime; }
    bool InUse() const { return !cacher.expired(); }
  };

  // The manager of the location's category folder (compared as text), made
  // on first use and destroyed at process exit.
  static FileCacherMananger* GetManager(const CacheLocation& location);

  explicit FileCacherMananger(const CacheLocation& location);
  ~FileCacherMananger();
  FileCacherMananger(const FileCacherMananger&) = delete;
  FileCacherMananger& operator=(const FileCacherMananger&) = delete;

  // http and https URLs only; never creates a cache.
  std::shared_ptr<FileCacher> GetCache(const std::string& url);
  std::shared_ptr<FileCacher> GetOrCreateCache(const std::string& url, const CacheSourceInfo& info);
  void RemoveCache(const std::string& url, bool later);
  void RemoveAll();
  CacheLocation location() const { return location_; }
  // Runs the clean-up now, as at process exit.
  void CleanCache();
  std::vector<CacheItem> Items();

 private:
  // With mutex_ held.
  std::shared_ptr<FileCacher> FindOrLoadCache(const std::string& uri, const std::string& hash);
  std::shared_ptr<FileCacher> FindOpenCache(const std::string& hash);
  std::shared_ptr<CacheUniqueResource> GetOrCreateResource(const std::string& uri,
                                                           const std::string& hash);
  void Register(const std::string& uri, const std::shared_ptr<CacheUniqueResource>& resource,
                const std::shared_ptr<FileCacher>& cacher);
  void EraseFileCacheFromDisk(const std::string& uri, const std::string& hash,
                              const std::shared_ptr<CacheUniqueResource>& resource);
  void SetupFolder();
  void CleanupInvalidFilesInDirectory(const std::set<std::string>& valid,
                                      const std::vector<std::string>& files);
  void CleanCacheInternal();
  // The URL without its query, when the disk cache keeps that scheme.
  bool CacheableUrl(const std::string& url, std::string* baseUrl);

  std::map<std::string, CacheItem> items_;
  std::map<std::string, std::shared_ptr<CacheUniqueResource>> resources_;
  std::mutex mutex_;
  const CacheLocation location_;
};

}  // namespace cvn
