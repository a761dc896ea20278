#include "av_toolbox/iosource/CommonDef.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <tuple>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/CachedSource.h"
#include "av_toolbox/iosource/CachedSource2.h"
#include "av_toolbox/iosource/RebuildSourceWrapper.h"
#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/uuid.h"
#include "llog/llog.h"
#include "posix_system/error_text.h"

namespace cvn {

std::string CategoryDirName(int32_t category) {
  switch (category) {
    case kDefaultFileCache:
      return "defaultfilecache";
    case kBgmCache:
      return "bgmcache";
    case kExtraInfoCache:
      return "extrainfocache";
    case kFormatParse:
      return "formatparse";
    default:
      return "unknowncategory";
  }
}

CacheLocation::CacheLocation() : categoryDir(CategoryDirName(kDefaultFileCache)) {}

CacheLocation::CacheLocation(const std::string& root, int32_t cat)
    : rootDir(root), categoryDir(awl::JoinPath(root, CategoryDirName(cat))), category(cat) {}

std::string CacheLocation::CategoryName() const { return CategoryDirName(category); }

bool operator==(const CacheLocation& a, const CacheLocation& b) {
  return std::tie(a.rootDir, a.categoryDir, a.category) ==
         std::tie(b.rootDir, b.categoryDir, b.category);
}

bool operator<(const CacheLocation& a, const CacheLocation& b) {
  return std::tie(a.rootDir, a.categoryDir, a.category) <
         std::tie(b.rootDir, b.categoryDir, b.category);
}

IOSourceParam::IOSourceParam(const std::string& url) : uri(url) {}

IOSourceParam& IOSourceParam::EnableBuffering(int32_t size, int32_t back) {
  if (size > 0 && back >= 0) {
    enableBuffering = true;
    bufferSize = size;
    backSize = back;
  } else {
    LLOG(WARNING) << "invalid argument, bufferSize:" << size << " backSize:" << back;
  }
  return *this;
}

IOSourceParam& IOSourceParam::EnableFileCache(const CacheLocation& location) {
  if (location.rootDir.empty()) {
    LLOG(WARNING) << "empty cache dir:" << location.rootDir;
    return *this;
  }
  enableFileCache = true;
  enableFormatCache = false;
  cacheLocation = location;
  return *this;
}

IOSourceParam& IOSourceParam::EnableFileCache(const std::string& rootDir, int32_t category) {
  return EnableFileCache(CacheLocation(rootDir, category));
}

std::string IOSourceParam::ToString() const {
  std::ostringstream text;
  text << "{ uri: " << uri << " ";
  if (enableBuffering) {
    text << "enable buffering, buffer size: " << bufferSize << ", back read size: " << backSize
         << " ";
  }
  if (enableDispose) text << "enable dispose ";
  if (enableFileCache) {
    text << "enable filecache, dir: " << cacheLocation.categoryDir
         << " category: " << cacheLocation.CategoryName() << " ";
  }
  if (enableFormatCache) {
    text << "enable format parse cache, dir: " << cacheLocation.categoryDir
         << " category: " << cacheLocation.CategoryName() << " ";
  }
  text << "}";
  return text.str();
}

bool IOSourceParam::IsWrapNeeded() const {
  return enableFormatCache || enableFileCache || enableBuffering || enableDispose;
}

std::string Md5HexString(const std::string& text) {
  return Md5HexString(text.data(), text.size());
}

std::string Md5HexString(const char* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  uint8_t digest[16];
  AVMD5* md5 = av_md5_alloc();
  CHECK(md5 != nullptr) << "av_md5_alloc failed";
  av_md5_init(md5);
  av_md5_update(md5, reinterpret_cast<const uint8_t*>(data), length);
  av_md5_final(md5, digest);
  av_free(md5);
  std::string hex(Md5HexLength(), '0');
  for (size_t i = 0; i < sizeof(digest); ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0xf];
  }
  return hex;
}

bool IsMd5HexString(const std::string& text) {
  if (text.size() != Md5HexLength()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool SimpleCacheDeleteFile(const std::string& path) {
  const std::string temp = awl::JoinPath(awl::DirName(path), "todelete." + awl::GenerateUuid());
  std::string target = temp;
  if (std::rename(path.c_str(), temp.c_str()) != 0) {
    LLOG(WARNING) << "filepath: " << path << " rename failed. errno: " << errno;
    target = path;
  }
  return awl::RemovePath(target, false);
}

bool CreateDiretoryIfNotExist(const std::string& path) {
  if (awl::IsDirectory(path)) return true;
  LLOG(INFO) << "create directory: " << path;
  if (awl::CreateDirectories(path)) return true;
  const int err = errno;
  LLOG(ERROR) << "failed create directory: " << path
              << ", err: " << (err != 0 ? posix::ErrorText(err) : std::string("null"));
  return false;
}

std::shared_ptr<IOSource> CreateIOSource(const IOSourceParam& param) {
  if (param.enableFileCache) return std::make_shared<CachedSource>(param);
  if (param.enableDispose) return std::make_shared<RebuildSourceWrapper>(param, nullptr);
  auto source = std::make_shared<AVIOSource>(param.uri, param.readPartial, AVIO_FLAG_READ,
                                             param.networkId, param.enableReconnect);
  if (!param.enableBuffering) return source;
  // The ring keeps its back reserve below its size or ends the program: a
  // record whose fields were set past EnableBuffering reads unbuffered.
  if (param.bufferSize <= 0 || param.backSize < 0 || param.backSize >= param.bufferSize) {
    LLOG(WARNING) << "invalid argument, bufferSize:" << param.bufferSize << " backSize:" << param.backSize;
    return source;
  }
  return std::make_shared<BufferedIOSource>(source, param.bufferSize, param.backSize,
                                            param.readPartial);
}

std::shared_ptr<IOSource> CreateIOSourceWithCache(const IOSourceParam& param,
                                                  std::shared_ptr<AbstractSourceCache> cache) {
  if (!param.enableFormatCache || cache == nullptr) return CreateIOSource(param);
  if (param.enableDispose) return std::make_shared<RebuildSourceWrapper>(param, std::move(cache));
  return std::make_shared<CachedSource2>(param, std::move(cache));
}

}  // namespace cvn
