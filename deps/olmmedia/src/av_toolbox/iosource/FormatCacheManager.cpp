/*
 * Keeps parsed-format records by URL without query, in a short memory list and in one file per
 * record. Get tries the list and then the file, while updates and removals change the list at once
 * and leave the file work to the write queue. A second queue trims the folder at construction and
 * destruction. listMutex_ guards the list and the pending removals, fileMutex_ guards reading,
 * replacing and deleting cache files, and the two are never held together. An empty root turns off
 * all queued disk work.
 */
#include "av_toolbox/iosource/FormatCacheManager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>

#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/uri.h"
#include "awl/uuid.h"
#include "llog/llog.h"
#include "posix_system/error_text.h"

namespace cvn {

namespace {

constexpr char kFilePrefix[] = "formatparse_";

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<FormatCacheManager>> managers;
};

Registry& GetRegistry() {
  // The logger's statics are made first, so they outlive the managers'
  // exit-time drains.
  llog::GetLogOptions();
  llog::GetLogSink();
  static Registry registry;
  return registry;
}

}  // namespace

// The registry keeps ownership and drops no manager before exit. Construction only queues the
// folder clean-up, so the registry lock is not held for a scan.
FormatCacheManager* FormatCacheManager::ForRoot(const std::string& root) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto& manager = registry.managers[root];
  if (manager == nullptr) manager = std::make_shared<FormatCacheManager>(root);
  return manager.get();
}

FormatCacheManager::FormatCacheManager(const std::string& root)
    : location_(root, kFormatParse),
      writeQueue_(std::make_unique<awl::DispatchQueue>(10, "FormatWrt")),
      cleanQueue_(std::make_unique<awl::DispatchQueue>(2, "FormatClr")) {
  if (!location_.rootDir.empty()) {
    CreateDiretoryIfNotExist(location_.categoryDir);
    AsyncClean();
  }
}

FormatCacheManager::~FormatCacheManager() {
  // The queued tasks capture a bare this, so both queues must be drained while the mutexes and the
  // list they use still exist.
  AsyncClean();
  writeQueue_->WaitUntilEmpty();
  cleanQueue_->WaitUntilEmpty();
  cleanQueue_.reset();
  writeQueue_.reset();
}

void FormatCacheManager::WaitForIdle() {
  writeQueue_->WaitUntilEmpty();
  cleanQueue_->WaitUntilEmpty();
}

std::string FormatCacheManager::CacheFilePath(const std::string& key) const {
  return awl::JoinPath(location_.categoryDir, kFilePrefix + key);
}

// A new record is neither listed nor stored here; that happens when it is passed to AsyncUpdate.
std::shared_ptr<FormatMemcache> FormatCacheManager::GetOrCreate(const std::string& url) {
  if (auto record = Get(url)) {
    // A read after an earlier open found the record of another version of
    // the file: it must not lay out this open too.
    if (record->GetSourceError() == 0) return record;
    Remove(url, "");
  }
  return std::make_shared<FormatMemcache>(awl::Uri(url).UrlWithoutQuery(), "");
}

std::shared_ptr<FormatMemcache> FormatCacheManager::Get(const std::string& url) {
  if (!CreateDiretoryIfNotExist(location_.categoryDir)) return nullptr;
  const std::string baseUrl = awl::Uri(url).UrlWithoutQuery();
  const std::string key = Md5HexString(baseUrl);
  auto find = [&]() -> std::shared_ptr<FormatMemcache> {
    for (const auto& record : memoryList_) {
      if (record->HashKey() == key) return record;
    }
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    // The file may still exist while its removal is queued. Without this check the removed record
    // would be loaded again.
    if (pendingRemoval_.count(key) > 0) return nullptr;
    if (auto record = find()) return record;
  }
  // The file is read without listMutex_, so other lookups go on meanwhile. Two threads may
  // therefore load the same record; the second AddToMemoryList does nothing, and both return the
  // one listed.
  auto loaded = TryLoadFromDisk(baseUrl, key);
  if (loaded == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(listMutex_);
  AddToMemoryList(loaded);
  auto listed = find();
  return listed != nullptr ? listed : loaded;
}

// A missing file is a plain miss, but one that can't be read or parsed is also queued for removal,
// so that it does not fail again on each lookup.
std::shared_ptr<FormatMemcache> FormatCacheManager::TryLoadFromDisk(const std::string& baseUrl,
                                                                    const std::string& key) {
  const std::string path = CacheFilePath(key);
  if (!awl::IsFile(path)) return nullptr;
  std::unique_ptr<rtc::Buffer> bytes;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    bytes = ReadBinaryFile(path);
  }
  if (bytes == nullptr) {
    AsyncRemove(baseUrl, key);
    return nullptr;
  }
  auto record = FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(*bytes));
  // A file holding another URL's record is as unusable as a damaged one.
  if (record == nullptr || record->HashKey() != key || Md5HexString(record->Uri()) != key) {
    LLOG(ERROR) << "load cache failed for url:" << baseUrl;
    AsyncRemove(baseUrl, key);
    return nullptr;
  }
  return record;
}

// Needs listMutex_ held. The first record listed for a key stays. When the list is full the one
// added longest ago leaves, however recently it was used; one pop is enough, as each call adds at
// most one.
void FormatCacheManager::AddToMemoryList(const std::shared_ptr<FormatMemcache>& record) {
  const std::string key = record->HashKey();
  for (const auto& listed : memoryList_) {
    if (listed->HashKey() == key) return;
  }
  memoryList_.push_back(record);
  if (memoryList_.size() > kMemoryListSize) memoryList_.pop_front();
}

void FormatCacheManager::AsyncUpdate(const std::shared_ptr<FormatMemcache>& record) {
  const bool storing = !location_.rootDir.empty();
  bool dirty = false;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    AddToMemoryList(record);
    if (storing) dirty = record->IsDirty();
  }
  // The task shares ownership of the record, so it can still be written after leaving the memory
  // list.
  if (storing && dirty) writeQueue_->Dispatch([this, record] { UpdateTask(record); });
}

void FormatCacheManager::UpdateTask(const std::shared_ptr<FormatMemcache>& record) {
  const std::string key = record->HashKey();
  const std::string url = record->Uri();
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    if (pendingRemoval_.count(key) > 0) return;
  }
  // Cleared before serializing, so that a change marked while the bytes are being made is not
  // wiped out afterwards.
  record->ClearDirty();
  const auto bytes = record->SerializeToMemory();
  if (bytes == nullptr) {
    LLOG(ERROR) << "serialize failed for url:" << url;
    return;
  }
  const std::string path = CacheFilePath(key);
  // The unique suffix keeps two writes of one key apart. The name still starts with kFilePrefix,
  // so CleanTask treats a leftover as a cache file.
  const std::string temp = path + "." + awl::GenerateUuid();
  if (!awl::WriteFile(temp, bytes->data(), bytes->size())) {
    LLOG(ERROR) << "write format cache failed, url:" << url << " path:" << temp;
    return;
  }
  std::lock_guard<std::mutex> lock(fileMutex_);
  // Renaming onto an existing file is implementation-defined for std::rename, so the old file goes
  // first. Holding fileMutex_ over both steps keeps TryLoadFromDisk from reading between them.
  if (awl::IsFile(path) && !SimpleCacheDeleteFile(path)) {
    LLOG(ERROR) << "delete old cache file failed, url:" << url << " path:" << path;
  }
  const int ret = std::rename(temp.c_str(), path.c_str());
  if (ret != 0) {
    LLOG(ERROR) << "rename format cache failed, ret: " << ret << " filepath:" << path;
    awl::RemovePath(temp, false);
  }
}

// An empty key means the one derived from the URL; a given key is used as it stands.
void FormatCacheManager::Remove(const std::string& url, const std::string& key) {
  const std::string baseUrl = awl::Uri(url).UrlWithoutQuery();
  if (baseUrl.empty()) {
    LLOG(WARNING) << "Remove empty baseUrl, uri: " << url;
    return;
  }
  AsyncRemove(baseUrl, key.empty() ? Md5HexString(baseUrl) : key);
}

void FormatCacheManager::AsyncRemove(const std::string& baseUrl, const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    memoryList_.erase(std::remove_if(memoryList_.begin(), memoryList_.end(),
                                     [&](const auto& r) { return r->HashKey() == key; }),
                      memoryList_.end());
    // Must come before the insert: with no root no RemoveTask is queued, so the key would stay
    // pending for good.
    if (location_.rootDir.empty()) return;
    // Inserted under the same lock as the list erasure, so a lookup that starts afterwards finds
    // neither the record nor a way to its file.
    pendingRemoval_.insert(key);
  }
  writeQueue_->Dispatch([this, baseUrl, key] { RemoveTask(baseUrl, key); });
}

void FormatCacheManager::RemoveTask(const std::string& baseUrl, const std::string& key) {
  const std::string path = CacheFilePath(key);
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (awl::IsFile(path)) {
      LLOG(ERROR) << "remove format cache of uri:" << baseUrl;
      if (!SimpleCacheDeleteFile(path)) {
        LLOG(ERROR) << "delete cache file failed, url:" << baseUrl << " path:" << path;
      }
    }
  }
  // The key is released only after the deletion attempt, when Get may look at the disk again.
  std::lock_guard<std::mutex> lock(listMutex_);
  auto it = pendingRemoval_.find(key);
  if (it != pendingRemoval_.end()) pendingRemoval_.erase(it);
}

void FormatCacheManager::AsyncClean() {
  if (location_.rootDir.empty()) return;
  cleanQueue_->Dispatch([this] { CleanTask(); });
}

void FormatCacheManager::CleanTask() {
  const auto start = std::chrono::steady_clock::now();
  auto listing = awl::ListEntries(location_.categoryDir);
  if (listing != nullptr) {
    int64_t total = static_cast<int64_t>(listing->total);
    size_t count = listing->entries.size();
    // Both limits must be undercut, not just met. If the file limit were 100, then 103 small cache
    // files would lose the four with the oldest access, since 99 is the first count that fits.
    auto fits = [&] { return total < kFolderSizeLimit && count < kFolderFileLimit; };
    if (!fits()) {
      auto& entries = listing->entries;
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.lastAccessTime < b.lastAccessTime;
      });
      for (const auto& entry : entries) {
        const std::string path = awl::JoinPath(location_.categoryDir, entry.name);
        total -= static_cast<int64_t>(entry.size);
        --count;
        // sizeof counts the terminating zero, so the comparison covers the 12 characters of the
        // prefix.
        if (entry.name.compare(0, sizeof(kFilePrefix) - 1, kFilePrefix) == 0) {
          {
            // Locked per file and not for the whole sweep, so cache reads and writes can get in
            // between deletions.
            std::lock_guard<std::mutex> lock(fileMutex_);
            if (!SimpleCacheDeleteFile(path)) LLOG(INFO) << "clean cache failed. path:" << path;
          }
          if (fits()) break;
        } else {
          SimpleCacheDeleteFile(path);
          LLOG(INFO) << "remove unknown file:" << path;
        }
      }
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (ms > 1000) {
    LLOG(INFO) << "cost " << ms << "ms while clean cache folder:" << location_.categoryDir;
  }
}

// Reads any path directly: it takes no lock, leaves the memory list alone and does not compare the
// record's key with the file name.
std::shared_ptr<FormatMemcache> FormatCacheManager::LoadCacheFile(const std::string& path) {
  auto bytes = ReadBinaryFile(path);
  std::shared_ptr<FormatMemcache> record;
  if (bytes != nullptr) record = FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(*bytes));
  if (record == nullptr) LLOG(ERROR) << "load failed cache file:" << path;
  return record;
}

// Returns nullptr only when opening or reading fails; an empty file gives an empty buffer.
std::unique_ptr<rtc::Buffer> ReadBinaryFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // Saved at once, because the logging calls may change errno.
    const int err = errno;
    LLOG(ERROR) << "open failed, file:" << path
                << " err:" << (err != 0 ? posix::ErrorText(err) : std::string("null"));
    return nullptr;
  }
  constexpr size_t kStep = 65536;
  auto buffer = std::make_unique<rtc::Buffer>();
  size_t total = 0;
  size_t got = 0;
  // A full step means there may be more. For 100000 bytes the reads give 65536 and 34464, and the
  // buffer is cut from 131072 to 100000; a file of exactly 65536 bytes needs a second read that
  // returns 0.
  do {
    buffer->SetSize(total + kStep);  // grows with headroom
    got = std::fread(buffer->data() + total, 1, kStep, file);
    total += got;
  } while (got == kStep);
  // A short read means either end of file or an error, and only the stream can tell which, so it
  // is asked before being closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return nullptr;
  buffer->SetSize(total);
  return buffer;
}

}  // namespace cvn
