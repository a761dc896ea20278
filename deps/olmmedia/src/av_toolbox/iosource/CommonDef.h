// The byte-source parameters, the cache location and categories, the helpers
// the caches share, and the factory that stacks byte sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cvn {

class IOSource;
class AbstractSourceCache;

enum CacheCategory : int32_t {
  kDefaultFileCache = 0,
  kBgmCache = 1,
  kExtraInfoCache = 2,
  kFormatParse = 3,
};

// "defaultfilecache", "bgmcache", "extrainfocache", "formatparse", or
// "unknowncategory" for any other number.
std::string CategoryDirName(int32_t category);

struct CacheLocation {
  // No root; categoryDir is the bare folder name of category 0.
  CacheLocation();
  CacheLocation(const std::string& rootDir, int32_t category);

  std::string CategoryName() const;

  std::string rootDir;
  std::string categoryDir;
  int32_t category = kDefaultFileCache;
};

bool operator==(const CacheLocation& a, const CacheLocation& b);
bool operator<(const CacheLocation& a, const CacheLocation& b);

// Which layers to stack over the FFmpeg-backed source.
struct IOSourceParam {
  IOSourceParam() = default;
  // The URL, every other field as by default.
  explicit IOSourceParam(const std::string& url);

  // Needs bufferSize > 0 and backSize >= 0; otherwise logs and changes nothing.
  IOSourceParam& EnableBuffering(int32_t bufferSize, int32_t backSize);
  // Needs a non-empty root; switches the format-parse cache off.
  IOSourceParam& EnableFileCache(const CacheLocation& location);
  IOSourceParam& EnableFileCache(const std::string& rootDir, int32_t category);
  std::string ToString() const;
  bool IsWrapNeeded() const;

  std::string uri;
  bool readPartial = true;
  int64_t networkId = -2147483648LL;
  bool enableDispose = false;
  bool enableReconnect = false;
  bool enableBuffering = false;
  int32_t bufferSize = 0;
  int32_t backSize = 0;
  bool enableFormatCache = false;
  bool enableFileCache = false;
  CacheLocation cacheLocation;
};

// MD5 as 32 lower-case hex digits; the cache key of a URL is that of the URL
// without its query.
std::string Md5HexString(const std::string& text);
std::string Md5HexString(const char* data, size_t length);
constexpr size_t Md5HexLength() { return 32; }
bool IsMd5HexString(const std::string& text);

// Renames the file to "todelete.<uuid>" in its folder, then deletes it;
// true when it is gone.
bool SimpleCacheDeleteFile(const std::string& path);
// True when the folder exists afterwards.
bool CreateDiretoryIfNotExist(const std::string& path);

// The stack of byte sources the parameters ask for; never empty. Each layer
// builds the layers below it through these with its own option cleared.
std::shared_ptr<IOSource> CreateIOSource(const IOSourceParam& param);
// With a format-parse cache record (possibly empty) for enableFormatCache.
std::shared_ptr<IOSource> CreateIOSourceWithCache(const IOSourceParam& param,
                                                  std::shared_ptr<AbstractSourceCache> cache);

}  // namespace cvn
