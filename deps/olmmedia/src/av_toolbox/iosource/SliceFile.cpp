#include "av_toolbox/iosource/SliceFile.h"

#include <zlib.h>

#include <cstring>

#include "awl/file_util.h"
#include "awl/path_util.h"
#include "llog/llog.h"
#include "llog/string_printf.h"

namespace cvn {

namespace {

uint32_t PayloadCrc(const uint8_t* data, int64_t size) {
  return static_cast<uint32_t>(crc32_z(0, data, static_cast<size_t>(size)));
}

uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string SliceFile::MakeSlicePath(const CacheLocation& location, const std::string& hash,
                                     int32_t index) {
  return awl::JoinPath(location.categoryDir, hash + llog::StringPrintf("_%d", index));
}

SliceFile::SliceFile(const CacheLocation& location, const std::string& hash,
                     int64_t sliceFileSize, std::shared_ptr<SimpleEntryList> entryList,
                     int32_t index)
    : location_(location),
      path_(MakeSlicePath(location, hash, index)),
      hash_(hash),
      dataSize_(sliceFileSize - 4),
      fileSize_(sliceFileSize),
      index_(index),
      entryList_(std::move(entryList)) {
  CHECK(entryList_ != nullptr) << "entryList != nullptr";
  if (awl::IsFile(path_) && entryList_->Count() == 0) SimpleCacheDeleteFile(path_);
}

int32_t SliceFile::InitIfNeeded() {
  if (file_ != nullptr) return 0;
  auto file = std::make_shared<awl::MioFile>(path_, 0, 0, 0);
  awl::Error error = file->Open(fileSize_, 1);
  if (error.code != 0) {
    LLOG(ERROR) << "open failed, " << error.ToString() << " path: " << path_;
    return error_ = kDiskCacheFileError;
  }
  error = file->Map();
  if (error.code != 0) {
    LLOG(ERROR) << "map failed, " << error.ToString() << " path: " << path_;
    return error_ = kDiskCacheFileError;
  }
  if (entryList_->Count() > 0 &&
      PayloadCrc(file->Data(), dataSize_) != ReadLE32(file->Data() + dataSize_)) {
    LLOG(ERROR) << "crc mismatch!! " << " path: " << path_;
    return error_ = kDiskCacheCrcMismatch;
  }
  file_ = std::move(file);
  return 0;
}

bool SliceFile::ValidRange(int64_t offset, int64_t size) {
  if (offset >= 0 && size >= 0 && offset <= dataSize_ && size <= dataSize_ - offset) return true;
  LLOG(ERROR) << "invalid arg. offset: " << offset << " size: " << size
              << " slice index: " << index_;
  error_ = kDiskCacheInvalidArg;
  return false;
}

int32_t SliceFile::ReadData(int64_t offset, uint8_t* buf, int64_t* inOutSize) {
  if (error_ != 0) return error_;
  if (!ValidRange(offset, *inOutSize)) return error_;
  if (!entryList_->ReadData(offset, inOutSize)) {
    *inOutSize = 0;
    return 0;
  }
  const int32_t status = InitIfNeeded();
  if (status != 0) return status;
  std::memcpy(buf, file_->Data() + offset, static_cast<size_t>(*inOutSize));
  return 0;
}

int32_t SliceFile::WriteData(int64_t offset, const uint8_t* buf, int64_t size) {
  InitIfNeeded();
  if (error_ != 0) return error_;
  if (!ValidRange(offset, size)) return error_;
  entryList_->WriteData(offset, size);
  std::memcpy(file_->Data() + offset, buf, static_cast<size_t>(size));
  dirty_ = true;
  return 0;
}

int32_t SliceFile::Sync() {
  if (error_ != 0) return error_;
  if (!dirty_) return 0;
  dirty_ = false;
  CHECK(file_ != nullptr);
  const uint32_t crc = PayloadCrc(file_->Data(), dataSize_);
  uint8_t* trailer = file_->Data() + dataSize_;
  for (int i = 0; i < 4; ++i) trailer[i] = static_cast<uint8_t>(crc >> (8 * i));
  const awl::Error error = file_->Sync();
  if (error.code != 0) {
    LLOG(ERROR) << "sync failed, " << error.ToString() << " path: " << path_;
    error_ = kDiskCacheFileError;
  }
  return error_;
}

}  // namespace cvn
