// The disk slice cache of one URL: slice files and the meta database kept in
// step, under the URL's lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "av_toolbox/iosource/BasicMetaInfo.h"
#include "av_toolbox/iosource/CacheUniqueResource.h"
#include "av_toolbox/iosource/SimpleSliceCache.h"
#include "av_toolbox/iosource/SliceFile.h"

namespace cvn {

struct CacheSourceInfo {
  int64_t fileSize = 0;
  int32_t seekable = 0;
};

class FileCacher {
 public:
  // At most this many slices stay mapped after a read or a write.
  static constexpr size_t kMaxOpenSlices = 3;

  static std::shared_ptr<FileCacher> LoadFromDisk(const std::shared_ptr<CacheUniqueResource>& resource);
  // Never empty: the database on disk wins over the source's information.
  static std::shared_ptr<FileCacher> Create(const std::shared_ptr<CacheUniqueResource>& resource,
                                            const CacheSourceInfo& info);

  FileCacher(std::shared_ptr<CacheUniqueResource> resource,
             std::shared_ptr<SimpleSliceCache> sliceCache);
  // Saves the database (and the written slices).
  ~FileCacher();
  FileCacher(const FileCacher&) = delete;
  FileCacher& operator=(const FileCacher&) = delete;

  // 0 with *inOutSize the contiguous cached bytes from offset (0 when none).
  int32_t ReadData(int64_t offset, uint8_t* buf, int64_t* inOutSize);
  int32_t WriteData(int64_t offset, const uint8_t* buf, int64_t size);
  std::shared_ptr<BasicMetaInfo> GetMetaInfo() const { return metaInfo_; }
  size_t OpenSliceCount();

  static std::string MakeJsonPath(const CacheLocation& location, const BasicMetaInfo& info);

 private:
  // The work of ReadData and WriteData, under the lock.
  int32_t ReadDataWithLock(int64_t offset, uint8_t* buf, int64_t* inOutSize);
  int32_t WriteDataWithLock(int64_t offset, const uint8_t* buf, int64_t size);
  // With the lock held.
  int32_t React(int32_t status);
  int32_t SyncSlices();
  int32_t SyncAll();
  int32_t SaveMeta();
  // Unmaps the oldest slices beyond the limit, syncing each first.
  int32_t TrimOpenSlices();
  std::shared_ptr<SliceFile> FindOpenSlice(int32_t index);
  std::shared_ptr<SliceFile> GetSliceForRead(int32_t index);
  std::shared_ptr<SliceFile> GetSliceForWrite(int32_t index);
  int32_t CleanFromDisk();
  int32_t RemoveSlice(int32_t index);

  std::shared_ptr<CacheUniqueResource> resource_;
  int32_t error_ = 0;
  std::list<std::shared_ptr<SliceFile>> openSlices_;
  std::shared_ptr<SimpleSliceCache> sliceCache_;
  std::shared_ptr<BasicMetaInfo> metaInfo_;
  const CacheLocation location_;
  const std::string uri_;
  const std::string hash_;
  const std::string jsonPath_;
  bool dirty_ = false;
  int32_t lastWriteSlice_ = -1;
};

}  // namespace cvn
