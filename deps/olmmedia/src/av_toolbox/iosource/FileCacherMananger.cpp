/*
 * Keeps a table of cache items keyed by the MD5 of each URL without its query, and backs it with a
 * folder that holds one json database and numbered slice files per item. Construction rebuilds the
 * table from the folder and sweeps out files that no accepted database lists. Lookups go from the
 * table to the disk and, in GetOrCreateCache, on to a new cacher. The table holds cachers weakly,
 * so an item counts as in use only while some caller keeps its cacher, and such items are marked
 * for a later clean-up instead of being deleted. mutex_ guards both maps.
 */
#include "av_toolbox/iosource/FileCacherMananger.h"

#include <algorithm>

#include "av_toolbox/iosource/DiskCacheSetting.h"
#include "av_toolbox/iosource/MetaPersistentUtil.h"
#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/string_util.h"
#include "awl/uri.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"
#include "llog/string_printf.h"

namespace cvn {

namespace {

// Owns the managers until static destruction, when each manager's destructor runs its last
// clean-up.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<FileCacherMananger>> managers;
};

Registry& GetRegistry() {
  // The logger's statics are made first, so they outlive the exit-time
  // clean-ups of the managers.
  llog::GetLogOptions();
  llog::GetLogSink();
  static Registry registry;
  return registry;
}

// Slice files sit beside the database under the same hash: hash ab with slices 0 and 2 gives
// ab.json, ab_0 and ab_2.
std::string SliceName(const std::string& hash, int32_t index) {
  return hash + llog::StringPrintf("_%d", index);
}

}  // namespace

// The pointer stays owned by the registry, which drops no entry before exit, so callers must not
// delete it. The registry lock is held while a new manager scans its folder, so other callers wait
// for that scan.
FileCacherMananger* FileCacherMananger::GetManager(const CacheLocation& location) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto& manager = registry.managers[location.categoryDir];
  if (manager == nullptr) manager = std::make_shared<FileCacherMananger>(location);
  return manager.get();
}

FileCacherMananger::FileCacherMananger(const CacheLocation& location) : location_(location) {
  CreateDiretoryIfNotExist(location_.categoryDir);
  SetupFolder();
}

// Items whose cacher is still held survive this pass, even when marked for deletion.
FileCacherMananger::~FileCacherMananger() {
  std::lock_guard<std::mutex> lock(mutex_);
  CleanCacheInternal();
}

void FileCacherMananger::CleanCache() {
  std::lock_guard<std::mutex> lock(mutex_);
  CleanCacheInternal();
}

// The copies hold the cachers weakly, so keeping the result does not make an item count as in use.
std::vector<FileCacherMananger::CacheItem> FileCacherMananger::Items() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CacheItem> items;
  for (const auto& [hash, item] : items_) items.push_back(item);
  return items;
}

// Writes *baseUrl even when it returns false. Because the query is cut, a.mp4?t=1 and a.mp4?t=2
// give the same base URL, the same hash and so one shared cache.
bool FileCacherMananger::CacheableUrl(const std::string& url, std::string* baseUrl) {
  const awl::Uri uri(url);
  *baseUrl = uri.UrlWithoutQuery();
  if (uri.scheme != "http" && uri.scheme != "https") {
    LLOG(WARNING) << "disk cache not support url:" << awl::Uri(url).UrlWithoutQuery();
    return false;
  }
  return true;
}

std::shared_ptr<FileCacher> FileCacherMananger::GetCache(const std::string& url) {
  if (!CreateDiretoryIfNotExist(location_.categoryDir)) return nullptr;
  std::string baseUrl;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CacheableUrl(url, &baseUrl)) return nullptr;
  return FindOrLoadCache(baseUrl, Md5HexString(baseUrl));
}

std::shared_ptr<FileCacher> FileCacherMananger::GetOrCreateCache(const std::string& url,
                                                                const CacheSourceInfo& info) {
  if (!CreateDiretoryIfNotExist(location_.categoryDir)) return nullptr;
  std::string baseUrl;
  // One lock spans the lookup, the creation and the registration, so two threads asking for the
  // same new URL end up with the same cacher.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CacheableUrl(url, &baseUrl)) return nullptr;
  const std::string hash = Md5HexString(baseUrl);
  if (auto cacher = FindOrLoadCache(baseUrl, hash)) return cacher;
  // FindOrLoadCache has already made this resource, so the call returns the same object and the
  // new cacher shares its lock.
  auto resource = GetOrCreateResource(baseUrl, hash);
  auto cacher = FileCacher::Create(resource, info);
  if (cacher != nullptr) Register(baseUrl, resource, cacher);
  return cacher;
}

// Replaces any earlier item of the same hash, including one made by the folder scan. The shared
// metaInfo lets sizes and times be read after the cacher itself has gone.
void FileCacherMananger::Register(const std::string& uri,
                                  const std::shared_ptr<CacheUniqueResource>& resource,
                                  const std::shared_ptr<FileCacher>& cacher) {
  CacheItem item;
  item.uri = uri;
  item.hash = resource->Hash();
  item.resource = resource;
  item.cacher = cacher;
  item.metaInfo = cacher->GetMetaInfo();
  items_[item.hash] = item;
}

// Returns nullptr when neither the table nor the disk has the cache. The resource entry it made
// stays in resources_ for a later creation.
std::shared_ptr<FileCacher> FileCacherMananger::FindOrLoadCache(const std::string& uri,
                                                               const std::string& hash) {
  auto resource = GetOrCreateResource(uri, hash);
  if (auto cacher = FindOpenCache(resource->Hash())) return cacher;
  auto cacher = FileCacher::LoadFromDisk(resource);
  if (cacher != nullptr) Register(uri, resource, cacher);
  return cacher;
}

std::shared_ptr<FileCacher> FileCacherMananger::FindOpenCache(const std::string& hash) {
  auto it = items_.find(hash);
  if (it == items_.end()) return nullptr;
  // Asking for a URL again cancels its pending removal, even if the cacher must then be reloaded
  // from disk.
  it->second.deleteLater = false;
  // Items from the folder scan and placeholders from RemoveCache have no metaInfo and were never
  // opened here, so the caller goes on to load them.
  if (it->second.metaInfo == nullptr) return nullptr;
  return it->second.cacher.lock();
}

std::shared_ptr<CacheUniqueResource> FileCacherMananger::GetOrCreateResource(
    const std::string& uri, const std::string& hash) {
  auto& resource = resources_[hash];
  if (resource == nullptr) resource = std::make_shared<CacheUniqueResource>(location_, uri, hash);
  return resource;
}

// An item in use is only marked, whatever later says. The mark lives in items_ and is acted on by
// CleanCacheInternal, unless a new request for the URL clears it first.
void FileCacherMananger::RemoveCache(const std::string& url, bool later) {
  const std::string baseUrl = awl::Uri(url).UrlWithoutQuery();
  std::unique_lock<std::mutex> lock(mutex_);
  const std::string hash = Md5HexString(baseUrl);
  auto it = items_.find(hash);
  if (it != items_.end()) {
    // This copy keeps the resource and its mutex alive once both map entries are erased below.
    const std::shared_ptr<CacheUniqueResource> resource = it->second.resource;
    if (it->second.InUse()) {
      LLOG(INFO) << "should delete later as other cacher still holds it. uri: " << baseUrl
                 << " hash:" << hash;
      it->second.deleteLater = true;
      return;
    }
    if (later) {
      it->second.deleteLater = true;
      return;
    }
    items_.erase(it);
    resources_.erase(hash);
    lock.unlock();
    EraseFileCacheFromDisk(baseUrl, hash, resource);
    return;
  }
  if (later) {
    // A placeholder for a URL not in the table: it has no resource and size 0, and exists so that
    // the next clean-up erases whatever files carry this hash.
    CacheItem item;
    item.uri = baseUrl;
    item.hash = hash;
    item.deleteLater = true;
    items_[hash] = item;
    return;
  }
  lock.unlock();
  EraseFileCacheFromDisk(baseUrl, hash, nullptr);
}

void FileCacherMananger::RemoveAll() {
  std::vector<CacheItem> erased;
  {
    // Only the table is changed under the lock. The copied items are erased from disk after it is
    // released, so lookups do not wait for the file work.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->second.InUse()) {
        LLOG(INFO) << "should delete later as other cacher still holds it. uri: " << it->second.uri
                   << " hash:" << it->second.hash;
        it->second.deleteLater = true;
        ++it;
        continue;
      }
      erased.push_back(it->second);
      resources_.erase(it->first);
      it = items_.erase(it);
    }
  }
  for (const CacheItem& item : erased) EraseFileCacheFromDisk(item.uri, item.hash, item.resource);
}

// Takes the URL's own lock when a resource is given; with nullptr the files are deleted without
// it, as for items known only from the folder scan.
void FileCacherMananger::EraseFileCacheFromDisk(
    const std::string& uri, const std::string& hash,
    const std::shared_ptr<CacheUniqueResource>& resource) {
  std::unique_lock<std::mutex> lock;
  if (resource != nullptr) lock = std::unique_lock<std::mutex>(resource->Mutex());
  const std::string jsonPath = awl::JoinPath(location_.categoryDir, hash + ".json");
  if (!awl::IsFile(jsonPath)) {
    awl::RemovePath(jsonPath, false);
    return;
  }
  LLOG(INFO) << this << " remove cache, uri: " << uri << " json: " << jsonPath;
  // The slice list exists only in the database, so it must be read before the json goes. If it
  // can't be read, the slices stay behind until SetupFolder finds them unlisted and removes them.
  const auto database = MetaPersistentUtil::Deserialize(jsonPath);
  if (!SimpleCacheDeleteFile(jsonPath)) {
    LLOG(ERROR) << "!!!!! failed to delete json file: " << jsonPath;
  }
  if (database == nullptr) return;
  for (int32_t index : database->GetSliceList()) {
    const std::string slicePath = awl::JoinPath(location_.categoryDir, SliceName(hash, index));
    if (!SimpleCacheDeleteFile(slicePath)) {
      LLOG(ERROR) << "!!!!! failed delete cache, slicePath: " << slicePath;
    }
  }
}

void FileCacherMananger::SetupFolder() {
  PerformanceTrackingObj tracking("setup cache folder:" + location_.categoryDir);
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  const std::vector<std::string> files = awl::ListFiles(location_.categoryDir);
  std::set<std::string> valid;
  for (const std::string& name : files) {
    if (!awl::EndsWithIgnoreCase(name, ".json")) continue;
    const auto database = MetaPersistentUtil::Deserialize(awl::JoinPath(location_.categoryDir, name));
    if (database == nullptr) {
      LLOG(ERROR) << this << " load json: " << name << " failed. ";
      continue;
    }
    const auto& info = database->GetMetaInfo();
    const std::string expected = info->JsonFileName();
    // A database is accepted only under the name derived from its own contents. A rejected one
    // adds nothing to valid, so the sweep deletes both it and its slices.
    if (expected != name) {
      LLOG(ERROR) << this << " json filename[" << name << "] not match with hash: " << expected;
      continue;
    }
    // These items carry plain numbers copied from the database. Without metaInfo the size and time
    // accessors fall back on them, so nothing needs to be opened to rank items for eviction.
    CacheItem item;
    item.uri = info->uri;
    item.hash = info->hashKey;
    item.diskSpaceSize = info->diskSpaceSize;
    item.lastAccessTime = info->lastAccessTime;
    item.createTime = info->createTime;
    items_[info->hashKey] = item;
    for (int32_t index : database->GetSliceList()) valid.insert(SliceName(info->hashKey, index));
    valid.insert(expected);
  }
  CleanupInvalidFilesInDirectory(valid, files);
  CleanCacheInternal();
  if (!items_.empty()) {
    LLOG(INFO) << "cache dir: " << location_.categoryDir << " has " << items_.size() << " caches";
  }
}

void FileCacherMananger::CleanupInvalidFilesInDirectory(const std::set<std::string>& valid,
                                                        const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    if (valid.count(name) > 0) continue;
    const std::string path = awl::JoinPath(location_.categoryDir, name);
    if (awl::EndsWith(name, ".json")) LLOG(INFO) << "delete invalid json: " << path;
    if (!awl::RemovePath(path, false)) LLOG(ERROR) << "!!!!! failed delete untracked file: " << path;
  }
}

// Needs mutex_ held. Works in two stages: marked and expired items go regardless of the folder's
// size, then the least recently used ones go until the size limit is met.
void FileCacherMananger::CleanCacheInternal() {
  const int64_t limit = DiskCacheSetting::GetDirectorySizeLimit(location_);
  const int64_t now = CacheTimeNow();
  // Only the kExtraInfoCache category expires by age, after 2592000 / 86400 = 30 days. A creation
  // time of 0 means unknown and never expires.
  auto expired = [&](const CacheItem& item) {
    return location_.category == kExtraInfoCache && item.CreateTime() != 0 &&
           now - item.CreateTime() > kExpireSeconds;
  };
  int64_t total = 0;
  std::vector<CacheItem> deletions;
  std::vector<CacheItem> candidates;
  for (const auto& [hash, item] : items_) {
    // Items in use count towards the total though they can't be deleted, so the others may have to
    // make room for them.
    total += item.DiskSpaceSize();
    if (item.InUse()) continue;
    if (expired(item) || item.deleteLater) {
      deletions.push_back(item);
    } else {
      candidates.push_back(item);
    }
  }
  // Deletion works on copies, because erasing from items_ during the loop above would invalidate
  // its iterator.
  for (const CacheItem& item : deletions) {
    const bool wasExpired = expired(item);
    EraseFileCacheFromDisk(item.uri, item.hash, item.resource);
    items_.erase(item.hash);
    resources_.erase(item.hash);
    LLOG(INFO) << this << " delete cache(marked later), uri:" << item.uri << " hash: " << item.hash
               << " expired:" << wasExpired;
    total -= item.DiskSpaceSize();
  }
  // A limit of 0 or less turns off eviction by size; expired and marked items are already gone by
  // then.
  if (limit <= 0 || total <= limit) return;
  // With a limit of 100 and a total of 130 the excess is 30. Unused items of 20, 20 and 50, oldest
  // access first, lose the first two: 40 is freed and the third stays.
  const int64_t excess = total - limit;
  int64_t freed = 0;
  std::sort(candidates.begin(), candidates.end(), [](const CacheItem& a, const CacheItem& b) {
    return a.LastAccessTime() < b.LastAccessTime();
  });
  for (const CacheItem& item : candidates) {
    if (freed >= excess) break;
    if (item.InUse()) continue;
    const int64_t size = item.DiskSpaceSize();
    EraseFileCacheFromDisk(item.uri, item.hash, item.resource);
    items_.erase(item.hash);
    resources_.erase(item.hash);
    freed += size;
    LLOG(INFO) << this << " delete one item, free storage size: " << size << " uri:" << item.uri;
  }
  if (freed < excess) {
    LLOG(WARNING) << this << " can't clean cache now, all item are in use, clean hint size: "
                  << limit << ", current cache size: " << (total - freed)
                  << ", delta: " << (excess - freed);
  }
}

}  // namespace cvn
