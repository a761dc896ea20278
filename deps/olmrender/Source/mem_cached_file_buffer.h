// Sensor records of a known item type: the typed buffer interface, and its
// implementation over a range of a file, read through the trailer's byte
// source (opened at construction) one request per read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/asset.h"
#include "Source/extra_info_source.h"
#include "Source/url.h"
#include "extra_info/io_source.h"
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
  bool Consume(uint64_t chunkItems, const Consumer& consumer) {
    return ConsumeClear(chunkItems, consumer, true);
  }
  virtual bool ConsumeClear(uint64_t chunkItems, const Consumer& consumer, bool clear) = 0;
  virtual bool Seek(uint64_t index) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Count() const = 0;
  virtual void Interrupt() = 0;
  virtual bool IsFileBacked() const { return true; }
};

// Items of T in [begin, end) of the file at `path`.
template <typename T>
class MemCachedFileBuffer : public RawDataBuffer<T> {
 public:
  using typename RawDataBuffer<T>::Consumer;

  MemCachedFileBuffer(const std::string& path, uint64_t begin, uint64_t end, const std::string& cacheDir)
      : begin_(begin),
        end_(std::max(begin, end)),
        source_(CreateExtraInfoSource(Url(path), cacheDir, kNoNetworkId)) {
    if (!source_ || source_->GetSize(&fileSize_) != 0 || begin_ > fileSize_) FailedSeek();
  }

  uint64_t Count() const override { return (end_ - begin_) / sizeof(T); }
  uint64_t Position() const override { return position_; }
  // The source reads at an offset per request: nothing blocks between them.
  void Interrupt() override {}

  bool Seek(uint64_t index) override {
    if (broken_) return false;
    if (index == position_) return true;
    if (index >= Count()) return false;
    position_ = index;
    return true;
  }

  bool ReadItem(T& out, uint64_t index) override {
    if (broken_ || !Seek(index) || !Read(&out, index, 1)) return false;
    ++position_;
    return true;
  }

  bool ReadItems(uint64_t start, uint64_t count, std::vector<T>& out) override {
    if (broken_ || !Seek(start) || count > Count() - start) return false;
    // Items the file does not hold are refused before room is made for them.
    if (begin_ + (start + count) * sizeof(T) > fileSize_) return false;
    out.resize(count);
    if (count > 0 && !Read(out.data(), start, count)) return false;
    position_ += count;
    return true;
  }

  bool ConsumeClear(uint64_t chunkItems, const Consumer& consumer, bool clear) override {
    const uint64_t n = Count();
    const uint64_t chunk = (chunkItems == 0 || chunkItems > n) ? n : chunkItems;
    bool ok = true;
    std::vector<T> scratch;
    bool stop = false;
    for (uint64_t sum = 0; sum < n && !stop;) {
      const uint64_t part = std::min(chunk, n - sum);
      if (!ReadItems(sum, part, scratch)) {
        ok = false;
        break;
      }
      consumer(scratch.data(), part, stop);
      sum += part;
    }
    position_ = 0;
    if (clear) {
      begin_ = end_;
    } else if (!source_ || begin_ > fileSize_) {
      FailedSeek();
    }
    return ok;
  }

 private:
  void FailedSeek() {
    LLOG(ERROR) << "olmrender::MemCachedFileBuffer: failed seek to: " << begin_;
    broken_ = true;
  }

  // `count` items from item `start`, all of them within the file.
  bool Read(T* out, uint64_t start, uint64_t count) {
    const uint64_t offset = begin_ + start * sizeof(T);
    const uint64_t bytes = count * sizeof(T);
    if (offset > fileSize_ || bytes > fileSize_ - offset || bytes > static_cast<uint64_t>(INT32_MAX)) {
      return false;
    }
    return source_->Read(out, static_cast<int32_t>(bytes), offset) == 0;
  }

  uint64_t begin_;
  uint64_t end_;
  uint64_t position_ = 0;
  std::unique_ptr<extra_info::IOSource> source_;
  uint64_t fileSize_ = 0;
  bool broken_ = false;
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
