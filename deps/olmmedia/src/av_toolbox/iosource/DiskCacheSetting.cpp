#include "av_toolbox/iosource/DiskCacheSetting.h"

#include <map>
#include <mutex>
#include <utility>

#include "llog/llog.h"

namespace cvn {

namespace {

struct Limits {
  std::mutex mutex;
  // category -> {directory size limit, single-file size limit}
  std::map<int32_t, std::pair<int64_t, int64_t>> entries;
};

Limits& GetLimits() {
  static Limits* limits = new Limits;  // outlives the exit-time cache drains
  return *limits;
}

int64_t DefaultDirectoryLimit(int32_t category) {
  return category == kExtraInfoCache ? 419430400 : 536870912;
}

int64_t DefaultSingleFileLimit(int32_t category) { return category == kBgmCache ? 31457280 : 0; }

}  // namespace

void DiskCacheSetting::SetDirectorySizeLimitStatic(int32_t category, int64_t bytes) {
  Limits& limits = GetLimits();
  std::lock_guard<std::mutex> lock(limits.mutex);
  limits.entries[category].first = bytes;
  LLOG(INFO) << "SetDirectorySizeLimit for: " << CategoryDirName(category) << " size: " << bytes;
}

void DiskCacheSetting::SetSingleFileSizeLimitStatic(int32_t category, int64_t bytes) {
  Limits& limits = GetLimits();
  std::lock_guard<std::mutex> lock(limits.mutex);
  limits.entries[category].second = bytes;
  LLOG(INFO) << "SetSingleFileSizeLimit for: " << CategoryDirName(category) << " size: " << bytes;
}

int64_t DiskCacheSetting::GetDirectorySizeLimitStatic(int32_t category) {
  Limits& limits = GetLimits();
  std::lock_guard<std::mutex> lock(limits.mutex);
  auto it = limits.entries.find(category);
  return it != limits.entries.end() ? it->second.first : DefaultDirectoryLimit(category);
}

int64_t DiskCacheSetting::GetSingleFileSizeLimitStatic(int32_t category) {
  Limits& limits = GetLimits();
  std::lock_guard<std::mutex> lock(limits.mutex);
  auto it = limits.entries.find(category);
  return it != limits.entries.end() ? it->second.second : DefaultSingleFileLimit(category);
}

int64_t DiskCacheSetting::GetDirectorySizeLimit(const CacheLocation& location) {
  return GetDirectorySizeLimitStatic(location.category);
}

int64_t DiskCacheSetting::GetSingleFileSizeLimit(const CacheLocation& location) {
  return GetSingleFileSizeLimitStatic(location.category);
}

}  // namespace cvn
