#include "av_toolbox/iosource/SimpleEntryList.h"

#include <algorithm>

#include "llog/llog.h"

namespace cvn {

bool SimpleEntryList::ReadData(int64_t offset, int64_t* held) const {
  CHECK(offset >= 0);
  const int64_t inOutSize = *held;
  CHECK(inOutSize >= 0);
  const int64_t wanted = inOutSize;
  *held = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const SimpleEntry& e = entries_[i];
    if (e.offset == offset) {
      *held = std::min(e.dataSize, wanted);
      return true;
    }
    if (e.offset > offset) continue;
    const int64_t end = e.offset + e.dataSize;
    if (end > offset && (i + 1 == entries_.size() || entries_[i + 1].offset > offset)) {
      *held = std::min(end - offset, wanted);
      return true;
    }
  }
  return false;
}

void SimpleEntryList::WriteData(int64_t offset, int64_t dataSize) {
  CHECK(offset >= 0);
  CHECK(dataSize >= 0);
  entries_.push_back({offset, dataSize});
  std::sort(entries_.begin(), entries_.end(),
            [](const SimpleEntry& a, const SimpleEntry& b) { return a.offset < b.offset; });
  std::vector<SimpleEntry> merged;
  merged.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size();) {
    const SimpleEntry& e = entries_[i];
    int64_t end = e.offset + e.dataSize;
    size_t next = i + 1;
    while (next < entries_.size() && entries_[next].offset <= end) {
      end = std::max(end, entries_[next].offset + entries_[next].dataSize);
      ++next;
    }
    merged.push_back({e.offset, std::max(end - e.offset, e.dataSize)});
    i = next;
  }
  entries_ = std::move(merged);
}

const SimpleEntry& SimpleEntryList::Get(int32_t requested) const {
  const size_t index = static_cast<size_t>(requested);  // a negative index fails too
  CHECK(index < entries_.size()) << " index: " << requested << " size: " << entries_.size();
  return entries_[index];
}

void SimpleEntryList::Append(const SimpleEntry& entry) { entries_.push_back(entry); }

int64_t SimpleEntryList::TotalSize() const {
  int64_t total = 0;
  for (const SimpleEntry& e : entries_) total += e.dataSize;
  return total;
}

int64_t SimpleEntryList::EntryEnd(int32_t index) const {
  const SimpleEntry& e = Get(index);
  return e.offset + e.dataSize;
}

}  // namespace cvn
