// Sensor records of a known item type: the typed buffer interface, and its
// implementation over a range of a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/record_file_source.h"
#include "llog/llog.h"

namespace olmrender {

// An exposure record: camera-clock time, then the exposure value's bytes.
struct RawExposureItem {
  int64_t time;
  uint8_t value[8];
};
static_assert(sizeof(RawExposureItem) == 16, "exposure records are 16 bytes");

// A timelapse record: the camera-clock time of a frame.
struct RawTimelapseItem {
  int64_t time;
};
static_assert(sizeof(RawTimelapseItem) == 8, "timelapse records are 8 bytes");

// A time-map record: a video time and the camera-clock time it maps to, in ms.
struct RawTimeMapItem {
  double videoMs;
  double captureMs;
};
static_assert(sizeof(RawTimeMapItem) == 16, "time-map records are 16 bytes");

// A time-map range record; its contents are not read.
struct RawTimeMapRangeItem {
  uint8_t bytes[32];
};
static_assert(sizeof(RawTimeMapRangeItem) == 32, "time-map range records are 32 bytes");

template <typename T>
class RawDataBuffer {
 public:
  // (first item of a chunk, items in it, stop): setting stop ends the walk.
  using Consumer = std::function<void(const T*, uint64_t, bool&)>;

  virtual ~RawDataBuffer() = default;
  virtual bool ReadItem(T& out, uint64_t index) = 0;
  virtual bool ReadItems(uint64_t start, uint64_t count, std::vector<T>& out) = 0;
  virtual bool Consume(uint64_t chunkItems, const Consumer& consumer) {
    return ConsumeClear(chunkItems, consumer, true);
  }
  virtual bool ConsumeClear(uint64_t chunkItems, const Consumer& consumer, bool clear) = 0;
  virtual bool Seek(uint64_t index) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Count() const = 0;
  virtual void Interrupt() = 0;
  virtual bool IsFileBacked() const { return true; }
};

// Items of T in [begin, end) of the file at `path`, read through the media
// byte-source chain opened at construction.
template <typename T>
class MemCachedFileBuffer : public RawDataBuffer<T> {
 public:
  using typename RawDataBuffer<T>::Consumer;

  MemCachedFileBuffer(const std::string& path, uint64_t begin, uint64_t end, const std::string& cacheDir)
      : begin_(begin), end_(std::max(begin, end)), source_(OpenRecordSource(path, cacheDir)) {
    if (SeekRecordSource(*source_, begin_)) {
      sourceAt_ = static_cast<int64_t>(begin_);
    } else {
      LogFailedSeek();
    }
  }

  uint64_t Count() const override { return (end_ - begin_) / sizeof(T); }
  uint64_t Position() const override { return position_; }
  void Interrupt() override { source_->Interrupt(); }

  bool Seek(uint64_t index) override {
    if (broken_) return false;
    const uint64_t offset = begin_ + index * sizeof(T);
    if (index == position_ && sourceAt_ == static_cast<int64_t>(offset)) return true;
    if (index >= Count()) return false;
    if (!SeekRecordSource(*source_, offset)) {
      position_ = Count();
      sourceAt_ = -1;
      return false;
    }
    position_ = index;
    sourceAt_ = static_cast<int64_t>(offset);
    return true;
  }

  bool ReadItem(T& out, uint64_t index) override {
    if (broken_ || !Seek(index)) return false;
    return Read(&out, 1);
  }

  bool ReadItems(uint64_t start, uint64_t count, std::vector<T>& out) override {
    if (broken_ || start > Count() || count > Count() - start) return false;
    // Items the file does not hold are refused before room is made for them.
    if (SourceEndsBefore(*source_, begin_ + (start + count) * sizeof(T))) return false;
    if (count > 0 && !Seek(start)) return false;
    out.resize(count);
    return count == 0 || Read(out.data(), count);
  }

  bool ConsumeClear(uint64_t chunkItems, const Consumer& consumer, bool clear) override {
    const uint64_t n = Count();
    const uint64_t chunk = (chunkItems == 0 || chunkItems > n) ? n : chunkItems;
    bool ok = true;
    std::vector<T> scratch;
    bool stop = false;
    uint64_t consumed = 0;
    while (consumed < n && !stop) {
      const uint64_t part = std::min(chunk, n - consumed);
      if (!ReadItems(consumed, part, scratch)) {
        ok = false;
        break;
      }
      consumer(scratch.data(), part, stop);
      consumed += part;
    }
    if (clear) {
      position_ = 0;
      begin_ = end_;
      sourceAt_ = -1;
      return ok;
    }
    position_ = position_ > consumed ? position_ - consumed : 0;
    if (SeekRecordSource(*source_, begin_)) {
      sourceAt_ = static_cast<int64_t>(begin_);
    } else {
      LogFailedSeek();
      broken_ = true;
    }
    return ok;
  }

 private:
  void LogFailedSeek() {
    LLOG(ERROR) << "olmrender::MemCachedFileBuffer: failed seek to: " << begin_;
    sourceAt_ = -1;
  }

  // `count` items at the source's position, in one read.
  bool Read(T* out, uint64_t count) {
    if (!ReadRecordBytes(*source_, out, count * sizeof(T))) {
      sourceAt_ = -1;
      return false;
    }
    position_ += count;
    sourceAt_ += static_cast<int64_t>(count * sizeof(T));
    return true;
  }

  uint64_t begin_;
  uint64_t end_;
  uint64_t position_ = 0;
  std::shared_ptr<cvn::IOSource> source_;
  bool broken_ = false;
  // The file offset the source stands at, -1 when not known (a failed seek
  // or read): the position names an item only while that offset is the item's.
  int64_t sourceAt_ = -1;
};

// The first item whose time is at or after `key`; Count when none, or when an
// item cannot be read.
template <typename T>
uint64_t LowerBound(RawDataBuffer<T>& buffer, int64_t key) {
  const uint64_t count = buffer.Count();
  uint64_t lo = 0, hi = count;
  T item{};
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (!buffer.ReadItem(item, mid)) return count;
    if (item.time < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace olmrender
