#include "av_toolbox/iosource/FileCacher.h"

#include "av_toolbox/iosource/DiskCacheSetting.h"
#include "av_toolbox/iosource/MetaPersistentUtil.h"
#include "awl/file_util.h"
#include "awl/path_util.h"
#include "llog/llog.h"

namespace cvn {

std::string FileCacher::MakeJsonPath(const CacheLocation& location, const BasicMetaInfo& info) {
  return awl::JoinPath(location.categoryDir, info.JsonFileName());
}

std::shared_ptr<FileCacher> FileCacher::LoadFromDisk(
    const std::shared_ptr<CacheUniqueResource>& resource) {
  const std::string path = awl::JoinPath(resource->categoryDir, resource->Hash() + ".json");
  std::shared_ptr<SimpleSliceCache> cache;
  {
    std::lock_guard<std::mutex> lock(resource->Mutex());
    cache = MetaPersistentUtil::Deserialize(path);
  }
  if (cache == nullptr) return nullptr;
  // The database must be the one of the URL it was looked up for.
  if (cache->GetMetaInfo()->hashKey != resource->Hash()) {
    LLOG(ERROR) << "database of another url: " << path;
    return nullptr;
  }
  return std::make_shared<FileCacher>(resource, cache);
}

std::shared_ptr<FileCacher> FileCacher::Create(const std::shared_ptr<CacheUniqueResource>& resource,
                                               const CacheSourceInfo& info) {
  if (auto loaded = LoadFromDisk(resource)) return loaded;
  auto meta = std::make_shared<BasicMetaInfo>(resource->uri, info.fileSize, info.seekable ? 1 : 0,
                                              resource->Hash());
  meta->createTime = CacheTimeNow();
  return std::make_shared<FileCacher>(resource, std::make_shared<SimpleSliceCache>(meta));
}

FileCacher::FileCacher(std::shared_ptr<CacheUniqueResource> resource,
                       std::shared_ptr<SimpleSliceCache> sliceCache)
    : resource_(std::move(resource)),
      sliceCache_(std::move(sliceCache)),
      metaInfo_(sliceCache_->GetMetaInfo()),
      location_(resource_->Location()),
      uri_(resource_->uri),
      hash_(resource_->Hash()),
      jsonPath_(MakeJsonPath(location_, *metaInfo_)) {}

FileCacher::~FileCacher() {
  std::lock_guard<std::mutex> lock(resource_->Mutex());
  int32_t status = 0;
  if (dirty_) {
    status = SyncAll();
  } else {
    openSlices_.clear();
    status = SaveMeta();
  }
  if (status < 0) CleanFromDisk();
}

size_t FileCacher::OpenSliceCount() {
  std::lock_guard<std::mutex> lock(resource_->Mutex());
  return openSlices_.size();
}

int32_t FileCacher::React(int32_t status) {
  if (status == 0 || status == kDiskCacheOffsetBeyondEnd || status == kDiskCacheLimitReached) {
    return status;
  }
  if (status == kDiskCacheCrcMismatch) {
    SaveMeta();
  } else {
    CleanFromDisk();
  }
  return status;
}

int32_t FileCacher::ReadData(int64_t offset, uint8_t* buf, int64_t* inOutSize) {
  const int32_t status = ReadDataWithLock(offset, buf, inOutSize);
  std::lock_guard<std::mutex> lock(resource_->Mutex());
  return React(status);
}

int32_t FileCacher::WriteData(int64_t offset, const uint8_t* buf, int64_t size) {
  const int32_t status = WriteDataWithLock(offset, buf, size);
  std::lock_guard<std::mutex> lock(resource_->Mutex());
  return React(status);
}

int32_t FileCacher::ReadDataWithLock(int64_t offset, uint8_t* buf, int64_t* inOutSize) {
  CHECK(inOutSize != nullptr);
  std::lock_guard<std::mutex> lock(resource_->Mutex());
  if (error_ != 0) return error_;
  const int64_t filesize = metaInfo_->filesize;
  if (offset < 0 || *inOutSize < 0) {
    LLOG(ERROR) << "invalid arg. offset: " << offset << " size: " << *inOutSize
                << " filesize: " << filesize;
    return kDiskCacheInvalidArg;
  }
  if (*inOutSize == 0) {
    LLOG(WARNING) << "read data size 0, offset: " << offset;
    return 0;
  }
  if (offset >= filesize) {
    LLOG(ERROR) << "invalid offset: " << offset << " filesize: " << filesize;
    return kDiskCacheOffsetBeyondEnd;
  }
  const int64_t asked = *inOutSize;
  *inOutSize = 0;
  int64_t total = 0;
  for (const SlicePiece& piece : sliceCache_->SplitRange(offset, std::min(asked, filesize - offset))) {
    auto slice = GetSliceForRead(piece.index);
    if (slice == nullptr) break;
    int64_t n = piece.size;
    const int32_t status = slice->ReadData(piece.offsetInSlice, buf, &n);
    if (status != 0) {
      RemoveSlice(piece.index);
      return status;
    }
    total += n;
    if (n < piece.size) break;
    buf += n;
  }
  *inOutSize = total;
  return TrimOpenSlices();
}

int32_t FileCacher::WriteDataWithLock(int64_t offset, const uint8_t* buf, int64_t size) {
  std::lock_guard<std::mutex> lock(resource_->Mutex());
  if (error_ != 0) return error_;
  const int64_t filesize = metaInfo_->filesize;
  if (offset < 0 || size < 0 || filesize < offset) {
    LLOG(ERROR) << "invalid arg. offset: " << offset << " size: " << size
                << " filesize: " << filesize;
    return error_ = kDiskCacheInvalidArg;
  }
  if (size == 0) {
    LLOG(WARNING) << "write data size 0";
    return 0;
  }
  const auto pieces = sliceCache_->SplitRange(offset, size);
  const int64_t limit = DiskCacheSetting::GetSingleFileSizeLimit(location_);
  for (const SlicePiece& piece : pieces) {
    if (sliceCache_->ExceedsLimit(limit, piece.index)) return kDiskCacheLimitReached;
  }
  int64_t position = 0;
  for (const SlicePiece& piece : pieces) {
    dirty_ = true;
    auto slice = GetSliceForWrite(piece.index);
    const int32_t status = slice->WriteData(piece.offsetInSlice, buf + position, piece.size);
    if (status != 0) {
      RemoveSlice(piece.index);
      return status;
    }
    position += piece.size;
  }
  const bool changed = !pieces.empty() && pieces.back().index != lastWriteSlice_;
  if (changed) lastWriteSlice_ = pieces.back().index;
  if (openSlices_.size() > kMaxOpenSlices || changed) {
    const int32_t status = SyncAll();
    if (status != 0) return status;
  }
  return TrimOpenSlices();
}

int32_t FileCacher::TrimOpenSlices() {
  while (openSlices_.size() > kMaxOpenSlices) {
    // A written slice that is let go unsynced would keep a stale trailer.
    const int32_t status = openSlices_.front()->Sync();
    if (status != 0) {
      error_ = status;
      return status;
    }
    openSlices_.pop_front();
  }
  return 0;
}

std::shared_ptr<SliceFile> FileCacher::FindOpenSlice(int32_t index) {
  for (const auto& slice : openSlices_) {
    if (slice->Index() == index) return slice;
  }
  return nullptr;
}

std::shared_ptr<SliceFile> FileCacher::GetSliceForRead(int32_t index) {
  if (auto open = FindOpenSlice(index)) return open;
  auto list = sliceCache_->GetSliceEntryList(index);
  if (list == nullptr) return nullptr;
  auto slice = std::make_shared<SliceFile>(location_, metaInfo_->hashKey, metaInfo_->sliceFileSize,
                                           list, index);
  openSlices_.push_back(slice);
  return slice;
}

std::shared_ptr<SliceFile> FileCacher::GetSliceForWrite(int32_t index) {
  if (auto open = FindOpenSlice(index)) return open;
  auto slice = std::make_shared<SliceFile>(location_, metaInfo_->hashKey, metaInfo_->sliceFileSize,
                                           sliceCache_->GetOrCreateSliceEntryList(index), index);
  openSlices_.push_back(slice);
  return slice;
}

int32_t FileCacher::SyncSlices() {
  for (const auto& slice : openSlices_) {
    const int32_t status = slice->Sync();
    if (status != 0) {
      error_ = status;
      return status;
    }
  }
  return 0;
}

int32_t FileCacher::SyncAll() {
  const int32_t status = SyncSlices();
  if (status < 0) return status;
  return SaveMeta();
}

int32_t FileCacher::SaveMeta() {
  sliceCache_->UpdateMetaInfo();
  if (MetaPersistentUtil::Serialize(jsonPath_, sliceCache_)) return 0;
  return error_ = kDiskCacheSaveError;
}

int32_t FileCacher::RemoveSlice(int32_t index) {
  LLOG(INFO) << "remove slice: " << index << " uri:" << uri_;
  for (auto it = openSlices_.begin(); it != openSlices_.end(); ++it) {
    if ((*it)->Index() == index) {
      openSlices_.erase(it);
      break;
    }
  }
  SimpleCacheDeleteFile(SliceFile::MakeSlicePath(location_, hash_, index));
  sliceCache_->RemoveSliceEntryList(index);
  return 0;
}

int32_t FileCacher::CleanFromDisk() {
  if (sliceCache_->DiskSpaceSize() > 0) {
    LLOG(INFO) << "clean cache, " << " uri:" << uri_ << " json:" << jsonPath_;
  }
  const auto old = sliceCache_;
  openSlices_.clear();
  dirty_ = false;
  lastWriteSlice_ = -1;
  metaInfo_->diskSpaceSize = 0;
  sliceCache_ = std::make_shared<SimpleSliceCache>(metaInfo_);
  if (!SimpleCacheDeleteFile(jsonPath_) && awl::IsFile(jsonPath_)) {
    LLOG(ERROR) << "!!!!! failed to delete json file: " << jsonPath_;
  }
  for (int32_t index : old->GetSliceList()) {
    SimpleCacheDeleteFile(SliceFile::MakeSlicePath(location_, hash_, index));
  }
  error_ = 0;
  return 0;
}

}  // namespace cvn
