// The index of what the disk slice cache holds for one URL: its record, the
// cached ranges of the whole resource and the same ranges per slice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "av_toolbox/iosource/BasicMetaInfo.h"
#include "av_toolbox/iosource/SimpleEntryList.h"

namespace cvn {

struct SlicePiece {
  int64_t offsetInSlice = 0;
  int64_t size = 0;
  int32_t index = 0;
};

// No lock: used under the URL's lock.
class SimpleSliceCache {
 public:
  explicit SimpleSliceCache(std::shared_ptr<BasicMetaInfo> metainfo);

  // Rebuilds the per-slice lists from whole-resource ranges; false when a
  // range is negative or ends past the file size.
  bool BuildSliceList(std::shared_ptr<SimpleEntryList> list);
  // The range cut along slice boundaries, shortened to end at the file size.
  std::vector<SlicePiece> SplitRange(int64_t offset, int64_t size) const;
  std::shared_ptr<SimpleEntryList> GetSliceEntryList(int32_t index) const;
  std::shared_ptr<SimpleEntryList> GetOrCreateSliceEntryList(int32_t index);
  std::vector<int32_t> GetSliceList() const;
  void RemoveSliceEntryList(int32_t index);
  void RebuildEntryList();
  std::shared_ptr<SimpleEntryList> GetEntryList() const { return entryList_; }
  int64_t DiskSpaceSize() const;
  // True when a positive limit is reached and the slice would be new.
  bool ExceedsLimit(int64_t limit, int32_t index) const;
  void UpdateMetaInfo();
  const std::shared_ptr<BasicMetaInfo>& GetMetaInfo() const { return metaInfo_; }

 private:
  std::shared_ptr<BasicMetaInfo> metaInfo_;
  int64_t sliceDataSize_;
  std::shared_ptr<SimpleEntryList> entryList_;
  std::map<int32_t, std::shared_ptr<SimpleEntryList>> slices_;
};

}  // namespace cvn
