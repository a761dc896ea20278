// Which byte ranges of a file a cache holds.
#pragma once

#include <cstdint>
#include <vector>

namespace cvn {

struct SimpleEntry {
  int64_t offset = 0;
  int64_t dataSize = 0;
};

// After every WriteData the entries are sorted by offset and no two overlap
// or touch. No lock: the owner serialises access.
class SimpleEntryList {
 public:
  // Whether bytes at offset are held; *inOutSize becomes the count held from
  // offset, at most the count wanted (0 when false).
  bool ReadData(int64_t offset, int64_t* inOutSize) const;
  void WriteData(int64_t offset, int64_t dataSize);
  const SimpleEntry& Get(int32_t index) const;
  // Adds the entry as it is, without sorting or merging.
  void Append(const SimpleEntry& entry);
  int64_t TotalSize() const;
  int64_t EntryEnd(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  const std::vector<SimpleEntry>& Entries() const { return entries_; }

 private:
  std::vector<SimpleEntry> entries_;
};

}  // namespace cvn
