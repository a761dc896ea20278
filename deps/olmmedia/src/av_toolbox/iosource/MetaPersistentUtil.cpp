/*
 * Saves the meta data and block list of a slice cache as JSON with an MD5 trailer, and loads them
 * again. Both loading paths start in ReadJsonContent, which checks and strips the trailer, and
 * then use ParseBasicMediaInfo to validate the fields; Deserialize goes on to rebuild the slice
 * list, while DeserializeBasic stops at the meta data. Problems in the document surface either as
 * null or as a JSON exception, and the two loaders turn the exception into a log line and null.
 * ParseBasicMediaInfo itself lets exceptions through, so a direct caller has to catch them.
 */
#include "av_toolbox/iosource/MetaPersistentUtil.h"

#include <limits>

#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/JsonNumber.h"
#include "awl/file_util.h"
#include "llog/llog.h"

namespace cvn {

namespace {

constexpr int64_t kMaxSliceFileSize = 104857600;
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// A number member of the document, refused when it does not fit its type.
int64_t Number(const nlohmann::json& document, const char* key, bool asInt) {
  int64_t value = 0;
  // asInt selects the 32-bit range and also lets booleans pass as 0 or 1, so a seekable of true is
  // read as 1, while a boolean filesize throws.
  if (!ReadJsonInteger(document, key, asInt ? kInt32Min : kInt64Min, asInt ? kInt32Max : kInt64Max,
                       asInt, &value)) {
    // Thrown as a library exception so that the loaders' existing catch handles it like a missing
    // member.
    throw nlohmann::json::other_error::create(501, std::string("number out of range: ") + key,
                                              &document);
  }
  return value;
}

void LogLoadFailure(const std::string& path, const nlohmann::json::exception& e) {
  LLOG(ERROR) << "load file cache database: " << path << " failed: " << e.id
              << ", desc: " << (e.what() != nullptr ? e.what() : "null");
}

}  // namespace

bool MetaPersistentUtil::Serialize(const std::string& path,
                                   const std::shared_ptr<SimpleSliceCache>& cache) {
  if (cache == nullptr) {
    LLOG(ERROR) << "!!Serialize with null cache info";
    return false;
  }
  const std::shared_ptr<BasicMetaInfo>& meta = cache->GetMetaInfo();
  CHECK(meta != nullptr);
  // Zero means not yet set. The time is stored in the shared meta object, so later saves keep the
  // first one.
  if (meta->createTime == 0) meta->createTime = CacheTimeNow();
  nlohmann::json document;
  document["version"] = kVersion;
  document["uri"] = meta->uri;
  document["filesize"] = meta->filesize.load();
  document["seekable"] = meta->seekable.load();
  document["hashKey"] = meta->hashKey;
  document["createTime"] = meta->createTime.load();
  document["lastAccessTime"] = meta->lastAccessTime.load();
  document["sliceFileSize"] = kSliceFileSize;
  document["diskSpaceSize"] = meta->diskSpaceSize.load();
  nlohmann::json blocks = nlohmann::json::array();
  const auto list = cache->GetEntryList();
  for (int32_t i = 0; i < list->Count(); ++i) {
    // The library reads a list of pairs that begin with strings as an object, so each element
    // becomes {"offset": ..., "dataSize": ...}.
    blocks.push_back({{"offset", list->Get(i).offset}, {"dataSize", list->Get(i).dataSize}});
  }
  document["blockList"] = blocks;
  std::string text = document.dump(1);
  // The digest is taken over the text before it is appended, exactly what ReadJsonContent hashes
  // after cutting the trailer off.
  text += Md5HexString(text);
  if (!awl::WriteFile(path, text.data(), text.size())) {
    LLOG(ERROR) << "failed to write database: " << path;
    return false;
  }
  return true;
}

std::string MetaPersistentUtil::ReadJsonContent(const std::string& path) {
  // A missing file is an ordinary miss and is not logged.
  if (!awl::IsFile(path)) return "";
  std::string content;
  if (!awl::ReadFileToString(path, &content)) {
    LLOG(ERROR) << "read file cache database: " << path << " failed";
    return "";
  }
  // "<=" also refuses a file that is nothing but a trailer. A successful result is therefore never
  // empty, and callers can take an empty string as failure.
  if (content.size() <= Md5HexLength()) {
    LLOG(ERROR) << "json file size too small: " << content.size() << " path:" << path;
    return "";
  }
  const std::string trailer = content.substr(content.size() - Md5HexLength());
  content.resize(content.size() - Md5HexLength());
  if (Md5HexString(content) != trailer) {
    LLOG(ERROR) << "json file md5 mismatch, path:" << path;
    return "";
  }
  return content;
}

// The version is checked before the other members are read, so a document of another version is
// refused quietly even if its members differ.
std::shared_ptr<BasicMetaInfo> MetaPersistentUtil::ParseBasicMediaInfo(
    const nlohmann::json& document) {
  const int64_t version = Number(document, "version", true);
  if (version != kVersion) {
    LLOG(WARNING) << "cache version not match, expect: " << kVersion << ", current: " << version;
    return nullptr;
  }
  const std::string uri = document.at("uri").get<std::string>();
  const std::string hashKey = document.at("hashKey").get<std::string>();
  const int64_t filesize = Number(document, "filesize", false);
  const int64_t seekable = Number(document, "seekable", true);
  const int64_t lastAccessTime = Number(document, "lastAccessTime", false);
  const int64_t createTime = Number(document, "createTime", false);
  const int64_t sliceFileSize = Number(document, "sliceFileSize", false);
  const int64_t diskSpaceSize = Number(document, "diskSpaceSize", false);
  if (filesize <= 0) {
    LLOG(WARNING) << "invalid filesize " << filesize;
    return nullptr;
  }
  // A slice must hold payload beside its 4-byte trailer.
  if (sliceFileSize <= 4 || sliceFileSize > kMaxSliceFileSize) {
    LLOG(WARNING) << "invalid sliceFileSize " << sliceFileSize;
    return nullptr;
  }
  // Slice numbers are 32-bit.
  if (filesize / (sliceFileSize - 4) >= kInt32Max) {
    LLOG(WARNING) << "invalid filesize " << filesize;
    return nullptr;
  }
  // The key names the URL's files: it must be the key of the URL inside.
  if (!IsMd5HexString(hashKey) || hashKey != Md5HexString(uri)) {
    LLOG(WARNING) << "invalid hashKey " << hashKey;
    return nullptr;
  }
  auto info = std::make_shared<BasicMetaInfo>(uri, filesize, static_cast<int32_t>(seekable), hashKey);
  info->sliceFileSize = sliceFileSize;
  info->diskSpaceSize = diskSpaceSize;
  info->lastAccessTime = lastAccessTime;
  info->createTime = createTime;
  return info;
}

std::shared_ptr<SimpleSliceCache> MetaPersistentUtil::DeserializeContent(const std::string& content,
                                                                         const std::string& path) {
  // The try spans the whole load, because parse, at, get and Number can all throw.
  try {
    const nlohmann::json document = nlohmann::json::parse(content);
    auto info = ParseBasicMediaInfo(document);
    if (info == nullptr) return nullptr;
    auto list = std::make_shared<SimpleEntryList>();
    // A document without a blockList loads as a cache with an empty list; one that is present but
    // not an array is an error.
    if (document.contains("blockList")) {
      const nlohmann::json& blocks = document.at("blockList");
      if (!blocks.is_array()) {
        throw nlohmann::json::type_error::create(302, "blockList must be an array", &blocks);
      }
      for (const auto& block : blocks) {
        if (!block.is_object()) {
          throw nlohmann::json::type_error::create(302, "block must be an object", &block);
        }
        list->Append({Number(block, "offset", false), Number(block, "dataSize", false)});
      }
    }
    auto cache = std::make_shared<SimpleSliceCache>(info);
    // The blocks are only checked as numbers up to here; if the cache refuses the list, the whole
    // load fails.
    if (!cache->BuildSliceList(list)) return nullptr;
    return cache;
  } catch (const nlohmann::json::exception& e) {
    LogLoadFailure(path, e);
    return nullptr;
  }
}

std::shared_ptr<SimpleSliceCache> MetaPersistentUtil::Deserialize(const std::string& path) {
  const std::string content = ReadJsonContent(path);
  if (content.empty()) return nullptr;
  return DeserializeContent(content, path);
}

// Leaves blockList unread, so a document with a broken list can succeed here and still fail in
// Deserialize.
std::shared_ptr<BasicMetaInfo> MetaPersistentUtil::DeserializeBasic(const std::string& path) {
  const std::string content = ReadJsonContent(path);
  if (content.empty()) return nullptr;
  try {
    return ParseBasicMediaInfo(nlohmann::json::parse(content));
  } catch (const nlohmann::json::exception& e) {
    LogLoadFailure(path, e);
    return nullptr;
  }
}

}  // namespace cvn
