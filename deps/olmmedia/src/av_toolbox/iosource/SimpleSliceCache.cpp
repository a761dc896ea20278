#include "av_toolbox/iosource/SimpleSliceCache.h"

#include <algorithm>

#include "llog/llog.h"
#include "llog/string_printf.h"

namespace cvn {

SimpleSliceCache::SimpleSliceCache(std::shared_ptr<BasicMetaInfo> metainfo)
    : metaInfo_(std::move(metainfo)), entryList_(std::make_shared<SimpleEntryList>()) {
  CHECK(metaInfo_ != nullptr) << "metainfo != nullptr";
  sliceDataSize_ = metaInfo_->sliceFileSize - 4;
}

std::vector<SlicePiece> SimpleSliceCache::SplitRange(int64_t offset, int64_t size) const {
  std::vector<SlicePiece> pieces;
  if (metaInfo_ == nullptr) return pieces;
  const int64_t filesize = metaInfo_->filesize;
  if (size > filesize - offset) size = filesize - offset;
  if (size <= 0) return pieces;
  const int64_t first = offset / sliceDataSize_;
  const int64_t end = offset / sliceDataSize_ + (offset % sliceDataSize_ + size + sliceDataSize_ - 1) /
                                                   sliceDataSize_;
  int64_t consumed = 0;
  for (int64_t i = first; i < end && consumed != size; ++i) {
    const int64_t position = offset + consumed;
    SlicePiece piece;
    piece.index = static_cast<int32_t>(i);
    piece.offsetInSlice = position - i * sliceDataSize_;
    piece.size = std::min(size - consumed, (i + 1) * sliceDataSize_ - position);
    pieces.push_back(piece);
    consumed += piece.size;
  }
  return pieces;
}

bool SimpleSliceCache::BuildSliceList(std::shared_ptr<SimpleEntryList> list) {
  if (list == nullptr) return true;
  slices_.clear();
  entryList_ = list;
  const int64_t filesize = metaInfo_->filesize;
  int64_t previous = 0;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const SimpleEntry& entry = list->Get(i);
    if (entry.offset < previous) {
      LLOG(WARNING) << "!! block " << i << " out of order. " << metaInfo_->ToString();
    }
    // Negative ranges, and ends past the size (counted without overflow).
    if (entry.offset < 0 || entry.dataSize < 0 || entry.offset > filesize ||
        entry.dataSize > filesize - entry.offset) {
      LLOG(WARNING) << llog::StringPrintf("invalid block %d, offset %lld, dataSize %lld, filesize %lld",
                                          i, static_cast<long long>(entry.offset),
                                          static_cast<long long>(entry.dataSize),
                                          static_cast<long long>(filesize));
      return false;
    }
    for (const SlicePiece& piece : SplitRange(entry.offset, entry.dataSize)) {
      GetOrCreateSliceEntryList(piece.index)->Append({piece.offsetInSlice, piece.size});
    }
    previous = entry.offset;
  }
  return true;
}

std::shared_ptr<SimpleEntryList> SimpleSliceCache::GetSliceEntryList(int32_t index) const {
  auto it = slices_.find(index);
  return it != slices_.end() ? it->second : nullptr;
}

std::shared_ptr<SimpleEntryList> SimpleSliceCache::GetOrCreateSliceEntryList(int32_t index) {
  auto& list = slices_[index];
  if (list == nullptr) list = std::make_shared<SimpleEntryList>();
  return list;
}

std::vector<int32_t> SimpleSliceCache::GetSliceList() const {
  std::vector<int32_t> indexes;
  for (const auto& [index, list] : slices_) indexes.push_back(index);
  return indexes;
}

void SimpleSliceCache::RemoveSliceEntryList(int32_t index) { slices_.erase(index); }

void SimpleSliceCache::RebuildEntryList() {
  auto list = std::make_shared<SimpleEntryList>();
  for (const auto& [index, slice] : slices_) {
    for (const SimpleEntry& e : slice->Entries()) {
      list->WriteData(index * sliceDataSize_ + e.offset, e.dataSize);
    }
  }
  entryList_ = list;
}

int64_t SimpleSliceCache::DiskSpaceSize() const {
  return (sliceDataSize_ + 4) * static_cast<int64_t>(slices_.size());
}

bool SimpleSliceCache::ExceedsLimit(int64_t limit, int32_t index) const {
  if (limit <= 0 || DiskSpaceSize() < limit) return false;
  return slices_.count(index) == 0;
}

void SimpleSliceCache::UpdateMetaInfo() {
  metaInfo_->diskSpaceSize = DiskSpaceSize();
  metaInfo_->lastAccessTime = CacheTimeNow();
  RebuildEntryList();
}

}  // namespace cvn
