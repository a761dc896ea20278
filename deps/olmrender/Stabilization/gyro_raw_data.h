// A clip's gyro samples, per recording segment, over raw-data buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Source/raw_data_buffer.h"

namespace olmrender {

// (first record of a batch, records in it, batch index, stop).
using GyroConsumer = std::function<void(const uint8_t*, uint64_t, uint64_t, bool&)>;

// Base for gyro sources: it keeps the record type and one time offset per segment, and leaves
// access to the records to the derived class.
class GyroRawData {
 public:
  GyroRawData(int gyroType, double timeOffsetMs) : gyroType_(gyroType), gyroTimeOffsetsMs_{timeOffsetMs} {}
  GyroRawData(int gyroType, std::vector<double> timeOffsetsMs)
      : gyroType_(gyroType), gyroTimeOffsetsMs_(std::move(timeOffsetsMs)) {}
  virtual ~GyroRawData() = default;
  virtual bool Consume(size_t batchSize, const GyroConsumer& consumer) = 0;
  virtual uint64_t Size() const = 0;
  virtual void Interrupt() = 0;
  virtual bool IsFileBuffer() const = 0;
  virtual const std::vector<std::shared_ptr<RawDataBufferBase>>& GetBuffers() const = 0;
  virtual int GetGyroSourceType() const = 0;
  // Returns a copy. SequenceStabilizer takes its own at construction, so a later
  // SetGyroTimeOffsetMs does not reach its time converter.
  std::vector<double> GetGyroTimeOffsetsMs() const { return gyroTimeOffsetsMs_; }
  // A segment index past the end is ignored; the list does not grow here.
  void SetGyroTimeOffsetMs(size_t segment, double ms) {
    if (segment < gyroTimeOffsetsMs_.size()) gyroTimeOffsetsMs_[segment] = ms;
  }
  int gyroType() const { return gyroType_; }

 protected:
  int gyroType_;
  std::vector<double> gyroTimeOffsetsMs_;
};

// Null entries may stand in the list: Size, Interrupt and IsFileBuffer pass over them, while
// Consume fails on one.
class FixGyroData : public GyroRawData {
 public:
  FixGyroData(int gyroType, double timeOffsetMs, std::shared_ptr<RawDataBufferBase> buffer);
  // Several segments; overlapping records at the joins are skipped.
  FixGyroData(int gyroType, std::vector<double> timeOffsetsMs,
              std::vector<std::shared_ptr<RawDataBufferBase>> buffers);
  bool Consume(size_t batchSize, const GyroConsumer& consumer) override;
  uint64_t Size() const override;
  void Interrupt() override;
  // The first buffer present answers for the whole list; false when there is none.
  bool IsFileBuffer() const override;
  const std::vector<std::shared_ptr<RawDataBufferBase>>& GetBuffers() const override {
    return streamBuffers_;
  }
  // SequenceStabilizer treats 1 as a live source, so 0 makes this a recorded clip that is loaded
  // once.
  int GetGyroSourceType() const override { return 0; }

 private:
  void UpdateStreamBufOffset();
  std::vector<std::shared_ptr<RawDataBufferBase>> streamBuffers_;
};

}  // namespace olmrender
