// The shared object of one cached URL within a category folder: where its
// files are, its key, and the lock of its disk operations.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "av_toolbox/iosource/CommonDef.h"

namespace cvn {

class CacheUniqueResource {
 public:
  CacheUniqueResource(const CacheLocation& location, const std::string& uri,
                      const std::string& hash)
      : rootDir(location.rootDir),
        categoryDir(location.categoryDir),
        category(location.category),
        uri(uri),
        hash_(hash) {}
  CacheUniqueResource(const CacheUniqueResource&) = delete;
  CacheUniqueResource& operator=(const CacheUniqueResource&) = delete;

  // The stored key, computed from the URI when none was given.
  const std::string& Hash() {
    std::call_once(hashOnce_, [this] {
      if (hash_.empty()) hash_ = Md5HexString(uri);
    });
    return hash_;
  }
  CacheLocation Location() const {
    CacheLocation location(rootDir, category);
    location.categoryDir = categoryDir;
    return location;
  }
  std::mutex& Mutex() { return mutex_; }

  const std::string rootDir;
  const std::string categoryDir;
  const int32_t category;
  const std::string uri;

 private:
  std::string hash_;
  std::once_flag hashOnce_;
  std::mutex mutex_;
};

}  // namespace cvn
