/*
 * Records byte ranges of a source in memory and turns the record into one checksummed file image
 * and back. WriteData appends blocks as they arrive, overlaps included, and ReadData serves from
 * them; SerializeToMemory sorts and joins them before it lays out head, JSON and blocks.
 * CreateFromMemory goes the other way: checksum and version first, then the JSON, whose filesize
 * bounds the blocks after it. Reads, writes and serializing share one mutex. Changes set the dirty
 * flag, and serializing leaves it set until ClearDirty is called.
 */
#include "av_toolbox/iosource/FormatMemcache.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <type_traits>

extern "C" {
#include <libavutil/base64.h>
}

#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/JsonNumber.h"
#include "awl/string_util.h"
#include "awl/uri.h"
#include "llog/llog.h"

namespace cvn {

namespace {

// Checksum (8 bytes), version (4), JSON length (4) and block count (4).
constexpr size_t kHeadSize = 20;
// Offset (8 bytes) and length (4), placed before the bytes of each block.
constexpr size_t kBlockHeadSize = 12;

// Builds the value byte by byte, so host byte order and alignment don't matter: 02 01 00 00 reads
// as 258. Working in the unsigned type keeps shifts into the top bit well defined.
template <typename T>
T ReadLE(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return static_cast<T>(value);
}

template <typename T>
void WriteLE(uint8_t* p, T value) {
  using U = std::make_unsigned_t<T>;
  const U bits = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Widened to fill the 8-byte field of the head, whose upper four bytes are therefore zero.
uint64_t Crc32(const uint8_t* data, size_t size) { return crc32_z(0, data, size); }

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

FormatMemcache::FormatMemcache() = default;

// uri_ is declared before hashKey_ and so is set first, which the MD5 relies on. With an empty
// hashKey, URLs that differ only in their query get the same key.
FormatMemcache::FormatMemcache(const std::string& url, const std::string& hashKey)
    : uri_(awl::Uri(url).UrlWithoutQuery()),
      hashKey_(hashKey.empty() ? Md5HexString(uri_) : hashKey) {}

// Returns 0 on a miss too; only *count tells, and it is then 0. A hit stops at the end of its
// block even if another block continues there: with 50 bytes stored at 100, asking for 40 at 130
// gives 20, so callers must be ready for short reads.
int FormatMemcache::ReadData(int64_t offset, rtc::ArrayView<uint8_t> data, int64_t* count) {
  std::lock_guard<std::mutex> lock(mutex_);
  *count = 0;
  for (const Block& block : bufferList_) {
    const int64_t end = block.offset + static_cast<int64_t>(block.buffer.size());
    if (offset < block.offset || offset >= end) continue;
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(data.size()), end - offset);
    if (n > 0) std::memcpy(data.data(), block.buffer.data() + (offset - block.offset), n);
    *count = n;
    break;
  }
  return 0;
}

// totalSize_ counts the bytes ever accepted, overlaps twice, and never goes down. The limit is
// tested before adding, so one write may pass it; the next write then empties the list, and from
// there on each write is dropped. The result is 0 in these cases as well.
int FormatMemcache::WriteData(int64_t offset, rtc::ArrayView<const uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (totalSize_ > kMaxRecordedBytes) {
    LLOG(WARNING) << "uri: " << uri_ << " memcached too much data, size:" << totalSize_
                  << ", maybe unexpected";
    bufferList_.clear();
    return 0;
  }
  if (offset >= 0 && !data.empty()) {
    bufferList_.push_back(Block{rtc::Buffer(data.data(), data.size()), offset});
    totalSize_ += static_cast<int64_t>(data.size());
    dirty_ = true;
  }
  return 0;
}

void FormatMemcache::SetSourceInfo(SourceInfo info) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting the same values again must not mark the record as changed.
  if (info.filesize != sourceInfo_.filesize || info.seekable != sourceInfo_.seekable) {
    dirty_ = true;
  }
  sourceInfo_ = info;
}

void FormatMemcache::GetSourceInfo(SourceInfo* info) {
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(info != NULL);
  *info = sourceInfo_;
}

// The error is atomic, so it needs no lock. It is not part of the serialized form.
void FormatMemcache::SetSourceError(int error) { sourceError_ = error; }

int FormatMemcache::GetSourceError() const { return sourceError_; }

bool FormatMemcache::IsDirty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_;
}

void FormatMemcache::ClearDirty() {
  std::lock_guard<std::mutex> lock(mutex_);
  dirty_ = false;
}

size_t FormatMemcache::BlockCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bufferList_.size();
}

// Joins blocks that overlap or touch, leaving them sorted with gaps between them. Ranges 0-100,
// 50-150 and 150-200 become one block 0-200: the second adds its last 50 bytes, the third all of
// its own. Where blocks overlap, the bytes of the one with the lower offset are kept.
void FormatMemcache::MergeBlocks() {
  std::sort(bufferList_.begin(), bufferList_.end(),
            [](const Block& a, const Block& b) { return a.offset < b.offset; });
  std::vector<Block> merged;
  for (size_t i = 0; i < bufferList_.size();) {
    Block base = std::move(bufferList_[i]);
    int64_t end = base.offset + static_cast<int64_t>(base.buffer.size());
    size_t next = i + 1;
    // "<=" also takes in a block that starts exactly at the end.
    for (; next < bufferList_.size() && bufferList_[next].offset <= end; ++next) {
      const Block& b = bufferList_[next];
      const int64_t bEnd = b.offset + static_cast<int64_t>(b.buffer.size());
      // A block that lies wholly inside the range adds nothing and is dropped.
      if (bEnd > end) {
        base.buffer.AppendData(b.buffer.data() + (end - b.offset), bEnd - end);
        end = bEnd;
      }
    }
    merged.push_back(std::move(base));
    i = next;
  }
  bufferList_ = std::move(merged);
}

std::string FormatMemcache::SerializeToJson() {
  std::lock_guard<std::mutex> lock(mutex_);
  return SerializeToJsonLocked();
}

std::string FormatMemcache::SerializeToJsonLocked() const {
  // AV_BASE64_SIZE includes the terminating NUL, so the JSON string carries it as its last
  // character; ParseJson cuts it off. Base64 also keeps URL bytes that are not valid UTF-8 away
  // from dump(), which would throw on them.
  std::string uri(AV_BASE64_SIZE(uri_.size()), '\0');
  if (!uri_.empty() &&
      av_base64_encode(uri.data(), static_cast<int>(uri.size()),
                       reinterpret_cast<const uint8_t*>(uri_.data()),
                       static_cast<int>(uri_.size())) == nullptr) {
    LLOG(WARNING) << "av_base64_encode failed, url:" << uri_;
  }
  nlohmann::json object;
  object["uri"] = uri;
  object["hashKey"] = hashKey_;
  object["filesize"] = sourceInfo_.filesize;
  object["seekable"] = sourceInfo_.seekable;
  // The time of this serialization, not of the recording; ParseJson does not read it.
  object["createTime"] = NowSeconds();
  return object.dump(1);
}

std::shared_ptr<rtc::Buffer> FormatMemcache::SerializeToMemory() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The Locked variant is needed because mutex_ is already held and is not recursive.
  const std::string json = SerializeToJsonLocked();
  if (json.empty()) return nullptr;
  // Must come before the size is summed, since merging changes both the number of blocks and their
  // bytes. With 100 bytes of JSON and one block of 50, the size is 20 + 100 + 12 + 50 = 182.
  MergeBlocks();
  size_t size = kHeadSize + json.size();
  for (const Block& block : bufferList_) size += kBlockHeadSize + block.buffer.size();
  auto out = std::make_shared<rtc::Buffer>(size);
  if (out == nullptr || out->data() == nullptr) {
    LLOG(ERROR) << "!!oom";
    return nullptr;
  }
  uint8_t* p = out->data();
  WriteLE<int32_t>(p + 8, kVersion);
  WriteLE<int32_t>(p + 12, static_cast<int32_t>(json.size()));
  WriteLE<int32_t>(p + 16, static_cast<int32_t>(bufferList_.size()));
  std::memcpy(p + kHeadSize, json.data(), json.size());
  size_t pos = kHeadSize + json.size();
  for (const Block& block : bufferList_) {
    WriteLE<int64_t>(p + pos, block.offset);
    WriteLE<uint32_t>(p + pos + 8, static_cast<uint32_t>(block.buffer.size()));
    if (block.buffer.size() > 0) {
      std::memcpy(p + pos + kBlockHeadSize, block.buffer.data(), block.buffer.size());
    }
    pos += kBlockHeadSize + block.buffer.size();
  }
  // Written last, because it covers everything after itself, the rest of the head included.
  WriteLE<uint64_t>(p, Crc32(p + 8, size - 8));
  return out;
}

std::shared_ptr<FormatMemcache> FormatMemcache::CreateFromMemory(
    rtc::ArrayView<const uint8_t> data) {
  if (data.size() <= 12) {
    LLOG(WARNING) << "invalid head";
    return nullptr;
  }
  auto record = std::make_shared<FormatMemcache>();
  if (!record->DeserializeFromMemory(data)) {
    LLOG(WARNING) << "Deserialize failed. invalid data";
    return nullptr;
  }
  return record;
}

// Expects a record without blocks. The list is replaced only once all the counted blocks have
// passed, but the JSON fields may already be set when this fails, so a failed record should be
// discarded, as CreateFromMemory does.
bool FormatMemcache::DeserializeFromMemory(rtc::ArrayView<const uint8_t> data) {
  CHECK(bufferList_.empty());
  if (data.size() < kHeadSize) return false;
  const uint8_t* p = data.data();
  const uint64_t size = data.size();
  if (ReadLE<uint64_t>(p) != Crc32(p + 8, size - 8)) {
    LLOG(WARNING) << "crc32 check failed";
    return false;
  }
  const int32_t version = ReadLE<int32_t>(p + 8);
  if (version != kVersion) {
    LLOG(WARNING) << "cache version not match, expect: " << kVersion << ", current: " << version;
    return false;
  }
  const int32_t jsonLength = ReadLE<int32_t>(p + 12);
  const int32_t count = ReadLE<int32_t>(p + 16);
  if (jsonLength <= 0 || kHeadSize + static_cast<uint64_t>(jsonLength) > size || count < 0) {
    return false;
  }
  // Has to run before the block loop, which checks against the filesize it sets.
  if (!DeserializeJson(rtc::ArrayView<const uint8_t>(p + kHeadSize, jsonLength))) {
    LLOG(INFO) << "parse json failed, url:" << uri_;
    return false;
  }
  if (count == 0) return true;

  std::vector<Block> blocks;
  uint64_t pos = kHeadSize + static_cast<uint64_t>(jsonLength);
  // pos never passes size, because each length is checked against what is left, so the unsigned
  // difference can't wrap. A block needs at least one byte after its head, hence ">". Bytes after
  // the last counted block are ignored.
  while (size - pos > kBlockHeadSize) {
    const uint64_t left = size - pos;
    const int64_t offset = ReadLE<int64_t>(p + pos);
    const int32_t length = ReadLE<int32_t>(p + pos + 8);
    if (offset < 0 || offset > sourceInfo_.filesize) {
      LLOG(INFO) << "invalid offset:" << offset << " left:" << sourceInfo_.filesize;
      return false;
    }
    // A block never holds zero bytes; the writer could not write one back.
    if (length <= 0 || kBlockHeadSize + static_cast<uint64_t>(length) > left) {
      LLOG(INFO) << "invalid size of buffer, expect:" << length << " left:" << left;
      return false;
    }
    // Compared by subtraction, as offset + length could overflow; offset is already known to lie
    // between 0 and filesize.
    if (length > sourceInfo_.filesize - offset) {
      LLOG(INFO) << "invalid block, offset:" << offset << " size:" << length
                 << " filesize:" << sourceInfo_.filesize;
      return false;
    }
    blocks.push_back(Block{rtc::Buffer(p + pos + kBlockHeadSize, length), offset});
    pos += kBlockHeadSize + length;
    if (static_cast<int32_t>(blocks.size()) == count) {
      std::lock_guard<std::mutex> lock(mutex_);
      bufferList_ = std::move(blocks);
      return true;
    }
  }
  LLOG(INFO) << "invalid size of buffer head, leftSize:" << (size - pos);
  return false;
}

bool FormatMemcache::DeserializeJson(rtc::ArrayView<const uint8_t> data) {
  try {
    const auto object = nlohmann::json::parse(data.begin(), data.end());
    return ParseJson(object);
  } catch (const nlohmann::json::exception& e) {
    LLOG(ERROR) << "parse json failed, error: " << e.id
                << ", desc: " << (e.what() != nullptr ? e.what() : "null");
    return false;
  }
}

// A missing member or a wrong type throws, which DeserializeJson turns into false; a value that is
// present but not acceptable returns false here.
bool FormatMemcache::ParseJson(const nlohmann::json& object) {
  const std::string base64 = object.at("uri").get<std::string>();
  hashKey_ = object.at("hashKey").get<std::string>();
  int64_t filesize = 0;
  int64_t seekable = 0;
  if (!ReadJsonInteger(object, "filesize", std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max(), false, &filesize) ||
      !ReadJsonInteger(object, "seekable", std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), true, &seekable)) {
    LLOG(WARNING) << "number out of range, filesize or seekable";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sourceInfo_ = SourceInfo{filesize, static_cast<int32_t>(seekable)};
  }

  const std::string text = base64.substr(0, base64.find('\0'));
  std::vector<uint8_t> decoded(text.size() * 3 / 4 + 64);
  const int n = av_base64_decode(decoded.data(), text.c_str(), static_cast<int>(decoded.size()));
  if (n < 0) {
    LLOG(WARNING) << "av_base64_decode failed, base64 url: " << text << " retVal: " << n;
    return false;
  }
  uri_.assign(reinterpret_cast<const char*>(decoded.data()), n);

  // Only web URLs need a positive size here; other URIs may be stored with zero or less.
  if ((awl::StartsWithIgnoreCase(uri_, "http://") || awl::StartsWithIgnoreCase(uri_, "https://")) &&
      filesize <= 0) {
    LLOG(ERROR) << "invalid filesize:" << filesize;
    return false;
  }
  return true;
}

}  // namespace cvn
