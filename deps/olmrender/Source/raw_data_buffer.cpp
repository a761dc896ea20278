/*
 * Gives indexed and chunked access to fixed-size records held in memory or in a byte range of a
 * file, and looks up time-stamped items on top of either. The file form opens its source on first
 * use and tracks both an item position and the real source offset, so sequential reads avoid
 * needless seeks. LowerBound runs a binary search through the common interface, and the 3A view
 * uses it to pick or interpolate an item by time.
 */
#include "Source/raw_data_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/record_file_source.h"
#include "Util/log_context.h"
#include "llog/llog.h"

namespace olmrender {
namespace {


// Built byte by byte, so the result depends neither on the host's byte order nor on p being
// aligned; eight bytes must be readable.
uint64_t U64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int64_t SignedTime(const uint8_t* item) { return static_cast<int64_t>(U64(item)); }

int64_t UnsignedTime(const uint8_t* item) {
  // Times beyond the signed range order last.
  const uint64_t t = U64(item);
  // The cap keeps large times from turning negative, which would break the ordering LowerBound
  // relies on.
  return t > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(t);
}

RawDataMemBuffer::RawDataMemBuffer(awl::WritableBufferRef buffer, uint64_t elementSize)
    : buffer_(std::move(buffer)), elementSize_(elementSize) {}

uint64_t RawDataMemBuffer::Count() const {
  // Division drops a partial item at the end: 100 bytes of 48-byte items count as 2. An element
  // size of zero gives an empty buffer instead of a division by zero.
  return elementSize_ == 0 ? 0 : static_cast<uint64_t>(buffer_.Size()) / elementSize_;
}

bool RawDataMemBuffer::ReadItem(void* dst, uint64_t index) {
  if (index >= Count()) return false;
  std::memcpy(dst, buffer_.Data() + index * elementSize_, elementSize_);
  position_ = index;
  return true;
}

bool RawDataMemBuffer::ReadItems(uint64_t start, uint64_t count, void* dst) {
  // Subtracting from Count avoids the wrap that start + count could have, and it also keeps the
  // byte products below within the buffer's size.
  if (start > Count() || count > Count() - start) return false;
  if (count > 0) std::memcpy(dst, buffer_.Data() + start * elementSize_, count * elementSize_);
  position_ = start + count;
  return true;
}

bool RawDataMemBuffer::ConsumeClear(uint64_t chunkItems, const RawDataConsumer& consumer,
                                    bool clear) {
  const uint64_t n = Count();
  // Zero or an oversized chunk means everything at once. With 10 items and a chunk of 4 the
  // consumer sees 4, 4 and 2. An empty buffer gives a chunk of 0, but the loop is then never
  // entered.
  const uint64_t chunk = (chunkItems == 0 || chunkItems > n) ? n : chunkItems;
  bool stop = false;
  for (uint64_t d = 0; d < n && !stop; d += chunk) {
    consumer(buffer_.Data() + d * elementSize_, std::min(chunk, n - d), stop);
  }
  // Clearing happens even if the consumer stopped early, so unvisited items are dropped too.
  // Pointers given to the consumer must not be kept.
  if (clear) {
    position_ = 0;
    buffer_ = awl::WritableBufferRef();
  }
  return true;
}

bool RawDataMemBuffer::LastItem(void* dst) {
  // Callers ask only buffers that hold an item.
  CHECK(buffer_.Size() >= elementSize_);
  return ReadItem(dst, Count() - 1);
}

bool RawDataMemBuffer::Seek(uint64_t index) {
  if (index >= Count()) return false;
  position_ = index;
  return true;
}

// A reversed range collapses to an empty one, which keeps end_ - begin_ from wrapping to a huge
// count.
RawDataFileBuffer::RawDataFileBuffer(const std::string& path, uint64_t begin, uint64_t end,
                                     uint64_t elementSize, const std::string& cacheDir)
    : path_(path), begin_(begin), end_(std::max(begin, end)), elementSize_(elementSize),
      cacheDir_(cacheDir) {}

bool RawDataFileBuffer::Init() {
  // False here also means already open, which is why callers test initialised_ before calling.
  if (initialised_) return false;
  source_ = OpenRecordSource(path_, cacheDir_);
  if (!SeekRecordSource(*source_, begin_)) {
    OLMRENDER_LOG(ERROR, RawDataFileBuffer) << "failed seek to: " << begin_;
    source_.reset();
    return false;
  }
  sourceAt_ = static_cast<int64_t>(begin_);
  position_ = 0;
  initialised_ = true;
  return true;
}

uint64_t RawDataFileBuffer::Count() const {
  return elementSize_ == 0 ? 0 : (end_ - begin_) / elementSize_;
}

bool RawDataFileBuffer::Seek(uint64_t index) {
  if (!initialised_ && !Init()) return false;
  if (index > Count()) return false;
  const uint64_t offset = begin_ + index * elementSize_;
  // Both values must match, because Advance moves begin_ without moving the source. With begin
  // 100, 10-byte items and the source at item 2 (offset 120), Advance(10) puts item 2 at 130, so a
  // real seek follows. Index Count() gets this far so that a source already standing just after
  // the last item succeeds.
  if (index == position_ && sourceAt_ == static_cast<int64_t>(offset)) return true;
  if (offset >= end_) return false;
  if (!SeekRecordSource(*source_, offset)) {
    position_ = Count();
    sourceAt_ = -1;
    return false;
  }
  position_ = index;
  sourceAt_ = static_cast<int64_t>(offset);
  return true;
}

bool RawDataFileBuffer::ReadItems(uint64_t start, uint64_t count, void* dst) {
  if (!initialised_ && !Init()) return false;
  // Only items of the range, and only those the file holds, are read.
  if (start > Count() || count > Count() - start) return false;
  if (count == 0) return true;
  const uint64_t bytes = count * elementSize_;
  // Checked before seeking, so a range running past a known file end fails without moving the
  // source.
  if (SourceEndsBefore(*source_, begin_ + start * elementSize_ + bytes)) return false;
  if (!Seek(start)) return false;
  if (!ReadRecordBytes(*source_, dst, bytes)) {
    // After a failed read the offset is unknown; -1 matches no item and forces the next Seek to
    // reposition.
    sourceAt_ = -1;
    return false;
  }
  position_ += count;
  sourceAt_ += static_cast<int64_t>(bytes);
  return true;
}

bool RawDataFileBuffer::ReadItem(void* dst, uint64_t index) { return ReadItems(index, 1, dst); }

bool RawDataFileBuffer::ConsumeClear(uint64_t chunkItems, const RawDataConsumer& consumer,
                                     bool clear) {
  const uint64_t n = Count();
  const uint64_t chunk = (chunkItems == 0 || chunkItems > n) ? n : chunkItems;
  // A range the file cannot hold (a damaged trailer) fails at its first
  // chunk: that is known before the chunk's scratch is allocated.
  bool ok = n == 0 || ((initialised_ || Init()) &&
                       !SourceEndsBefore(*source_, begin_ + chunk * elementSize_));
  uint64_t consumed = 0;
  if (n > 0 && ok) {
    std::vector<uint8_t> scratch(chunk * elementSize_);
    bool stop = false;
    while (consumed < n && !stop) {
      const uint64_t part = std::min(chunk, n - consumed);
      if (!ReadItems(consumed, part, scratch.data())) {
        ok = false;
        break;
      }
      consumer(scratch.data(), part, stop);
      consumed += part;
    }
  }
  if (clear) {
    // Setting begin_ to end_ makes Count zero for good, even when reading failed midway; the
    // source itself stays open.
    position_ = 0;
    begin_ = end_;
    sourceAt_ = -1;
    return ok;
  }
  position_ = position_ > consumed ? position_ - consumed : 0;
  // Without clearing, the source is rewound so the same items can be consumed again. A failed
  // rewind turns an otherwise good walk into a failure.
  if (source_) {
    if (SeekRecordSource(*source_, begin_)) {
      sourceAt_ = static_cast<int64_t>(begin_);
    } else {
      sourceAt_ = -1;
      OLMRENDER_LOG(ERROR, RawDataFileBuffer) << "failed seek to: " << begin_;
      ok = false;
    }
  }
  return ok;
}

// For an empty range the index wraps to the largest uint64_t, which the bounds test in ReadItems
// rejects.
bool RawDataFileBuffer::LastItem(void* dst) { return ReadItem(dst, Count() - 1); }

bool RawDataFileBuffer::Advance(uint64_t bytes) {
  // Counted in bytes, not items; a step that is no multiple of the element size shifts every later
  // item boundary.
  if (bytes > end_ - begin_) return false;
  begin_ += bytes;
  return true;
}

void RawDataFileBuffer::Interrupt() {
  if (source_) source_->Interrupt();
}

uint64_t LowerBound(RawDataBufferBase& buffer, int64_t key,
                    const std::function<int64_t(const uint8_t*)>& time) {
  const uint64_t count = buffer.Count();
  std::vector<uint8_t> item(buffer.ElementSize());
  uint64_t lo = 0, hi = count;
  // Items must be sorted by time. For times 10, 20, 20, 30 and key 20 the probes are 2, 1 and 0,
  // ending at 1, the first of the equal items.
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (!buffer.ReadItem(item.data(), mid)) return count;
    if (time(item.data()) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

uint32_t ThreeAItem::Time() const { return U32(bytes); }

// The shift leaves 13 bits, so values run from 0 to 8191.
uint32_t ThreeAItem::Value() const { return U32(bytes + 16) >> 19; }

FixedThreeARawData::FixedThreeARawData(double timeBaseMs, std::shared_ptr<RawDataBufferBase> buffer)
    : buffer_(std::move(buffer)), timeBase_(timeBaseMs) {}

uint64_t FixedThreeARawData::IndexAt(double timeMs) {
  const double key = timeBase_ + timeMs;
  // Rounding up keeps the search exact for whole-number times: for key 100.2 the first time at or
  // after it is also the first at or after 101. NaN and infinities search from 0.
  const int64_t k = std::isfinite(key) ? static_cast<int64_t>(std::ceil(key)) : 0;
  uint64_t index = LowerBound(*buffer_, k, [](const uint8_t* p) { return int64_t{U32(p)}; });
  // A key past the last time falls back to the last item.
  if (index == buffer_->Count() && index > 0) --index;
  return index;
}

bool FixedThreeARawData::GetItemAt(double timeMs, ThreeAItem& out) {
  if (!buffer_ || buffer_->ElementSize() != sizeof out.bytes) return false;
  return buffer_->ReadItem(out.bytes, IndexAt(timeMs));
}

int64_t FixedThreeARawData::GetValueAt(double timeMs) {
  if (!buffer_ || buffer_->ElementSize() != sizeof(ThreeAItem::bytes) || buffer_->Count() == 0) return 0;
  const uint64_t q = IndexAt(timeMs);
  ThreeAItem a, b;
  if (q == 0) return buffer_->ReadItem(a.bytes, 0) ? a.Value() : 0;
  if (!buffer_->ReadItem(a.bytes, q - 1) || !buffer_->ReadItem(b.bytes, q)) return 0;
  const double key = timeBase_ + timeMs;
  const double tp = a.Time(), tq = b.Time();
  // Equal or unsorted times have no span to interpolate over.
  if (!(tq > tp)) return b.Value();
  // Times 100 and 110 with values 40 and 60 give f = 0.5 and 50 at key 105. Capping the key at tq
  // holds the last value for later keys.
  const double f = std::clamp((std::min(tq, key) - tp) / (tq - tp), 0.0, 1.0);
  const double vp = a.Value(), vq = b.Value();
  const double v = vq >= vp ? vp + (vq - vp) * f : vp - (vp - vq) * f;
  return static_cast<int64_t>(v);
}

bool FixedThreeARawData::GetAllItems(std::vector<ThreeAItem>& out) {
  if (!buffer_ || buffer_->ElementSize() != sizeof(ThreeAItem::bytes)) return false;
  out.resize(buffer_->Count());
  if (out.empty()) return true;
  // Items are copied straight into the structs, which works because ThreeAItem holds nothing but
  // its 48 bytes.
  if (!buffer_->ReadItems(0, out.size(), out.data())) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace olmrender
