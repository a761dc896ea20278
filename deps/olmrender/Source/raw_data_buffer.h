// Arrays of fixed-size sensor records of the camera trailer, copied into
// memory or read lazily from the file, and the time-indexed 3A view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/io_source.h"
#include "awl/buffer_ref.h"

namespace olmrender {

// (first item of a chunk, items in it, stop): setting stop ends the walk.
using RawDataConsumer = std::function<void(const uint8_t*, uint64_t, bool&)>;

class RawDataBufferBase {
 public:
  virtual ~RawDataBufferBase() = default;
  virtual bool ReadItem(void* dst, uint64_t index) = 0;
  virtual bool ReadItems(uint64_t start, uint64_t count, void* dst) = 0;
  virtual bool Consume(uint64_t chunkItems, const RawDataConsumer& consumer) {
    return ConsumeClear(chunkItems, consumer, true);
  }
  virtual bool ConsumeClear(uint64_t chunkItems, const RawDataConsumer& consumer, bool clear) = 0;
  // Copies the last item. An empty memory buffer is a failed check; a file
  // buffer answers false.
  virtual bool LastItem(void* dst) = 0;
  virtual bool Advance(uint64_t bytes) = 0;
  virtual bool Seek(uint64_t index) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Count() const = 0;
  virtual void Interrupt() = 0;
  virtual bool IsFileBacked() const = 0;
  virtual uint64_t ElementSize() const = 0;
};

class RawDataMemBuffer : public RawDataBufferBase {
 public:
  RawDataMemBuffer(awl::WritableBufferRef buffer, uint64_t elementSize);
  bool ReadItem(void* dst, uint64_t index) override;
  bool ReadItems(uint64_t start, uint64_t count, void* dst) override;
  bool ConsumeClear(uint64_t chunkItems, const RawDataConsumer& consumer, bool clear) override;
  bool LastItem(void* dst) override;
  bool Advance(uint64_t) override { return false; }
  bool Seek(uint64_t index) override;
  uint64_t Position() const override { return position_; }
  uint64_t Count() const override;
  void Interrupt() override {}
  bool IsFileBacked() const override { return false; }
  uint64_t ElementSize() const override { return elementSize_; }

 private:
  awl::WritableBufferRef buffer_;
  uint64_t elementSize_;
  uint64_t position_ = 0;
};

// Items in [begin, end) of a file, read through the media byte-source chain
// for the path, opened on first use.
class RawDataFileBuffer : public RawDataBufferBase {
 public:
  RawDataFileBuffer(const std::string& path, uint64_t begin, uint64_t end, uint64_t elementSize,
                    const std::string& cacheDir);
  // Opens the source at begin; false when already open or when it cannot
  // stand there (the next use tries again).
  bool Init();
  bool ReadItem(void* dst, uint64_t index) override;
  bool ReadItems(uint64_t start, uint64_t count, void* dst) override;
  bool ConsumeClear(uint64_t chunkItems, const RawDataConsumer& consumer, bool clear) override;
  bool LastItem(void* dst) override;
  bool Advance(uint64_t bytes) override;
  bool Seek(uint64_t index) override;
  // The item at which the source stands.
  uint64_t Position() const override { return position_; }
  uint64_t Count() const override;
  void Interrupt() override;
  bool IsFileBacked() const override { return true; }
  uint64_t ElementSize() const override { return elementSize_; }

 private:
  std::string path_;
  uint64_t begin_;
  uint64_t end_;
  uint64_t elementSize_;
  uint64_t position_ = 0;
  std::shared_ptr<cvn::IOSource> source_;
  bool initialised_ = false;
  std::string cacheDir_;
  // The file offset the source stands at, -1 when not known: the position
  // names an item only while that offset is the item's.
  int64_t sourceAt_ = -1;
};

// The first item whose time is at or after the key; Count when none or when
// an item cannot be read. `time` reads an item's time from its bytes.
uint64_t LowerBound(RawDataBufferBase& buffer, int64_t key,
                    const std::function<int64_t(const uint8_t*)>& time);

int64_t SignedTime(const uint8_t* item);
int64_t UnsignedTime(const uint8_t* item);

struct ThreeAItem {
  uint8_t bytes[48] = {};
  uint32_t Time() const;
  uint32_t Value() const;  // bits 19 to 31 of the word at byte 16
};

class ThreeARawData {
 public:
  virtual ~ThreeARawData() = default;
  virtual bool GetItemAt(double timeMs, ThreeAItem& out) = 0;
  virtual int64_t GetValueAt(double timeMs) = 0;
  virtual bool IsFileBacked() const = 0;
};

class FixedThreeARawData : public ThreeARawData {
 public:
  FixedThreeARawData(double timeBaseMs, std::shared_ptr<RawDataBufferBase> buffer);
  bool GetItemAt(double timeMs, ThreeAItem& out) override;
  // 0 for an empty buffer.
  int64_t GetValueAt(double timeMs) override;
  bool IsFileBacked() const override { return buffer_ && buffer_->IsFileBacked(); }
  bool GetAllItems(std::vector<ThreeAItem>& out);

 private:
  uint64_t IndexAt(double timeMs);
  std::shared_ptr<RawDataBufferBase> buffer_;
  double timeBase_;
};

}  // namespace olmrender
