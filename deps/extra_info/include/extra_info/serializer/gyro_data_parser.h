// Gyro frame payloads as fixed-size records: count, walk by index or time, dump as
// text, stretch by repetition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extra_info/serializer/gyro_data_serializer.h"
#include "extra_info/serializer/gyro_record.h"

namespace extra_info {

class GyroDataParser {
 public:
  // Payloads that are the records themselves.
  GyroDataParser(bool raw, int64_t timeOffset);
  // Payloads wrapped by the codec.
  GyroDataParser(std::shared_ptr<GyroDataSerializer> codec, bool raw);
  virtual ~GyroDataParser() = default;

  // Without codec a time offset of 0 becomes the first record's time stamp.
  bool Parse(const std::vector<uint8_t>& payload);

  // The record bytes; callers may take them.
  std::vector<uint8_t>& Records() { return records_; }
  // Whole records only; trailing bytes are ignored.
  uint64_t Count() const { return count_; }
  int64_t TimeOffset() const { return timeOffset_; }
  int32_t GyroType() const { return gyroType_; }
  int32_t Cursor() const { return cursor_; }
  int64_t LastTime() const { return lastTime_; }
  size_t RecordSize() const { return recordSize_; }

  // Full scale in g and in degrees per second, used by DumpScaled.
  void SetAccRange(int32_t range) { accRange_ = range; }
  void SetGyroRange(int32_t range) { gyroRange_ = range; }

  // False when the form does not match or no whole record is left.
  bool NextRecord(GyroRecord* record);
  bool NextRecord(RawGyroRecord* record);
  bool SeekIndex(int32_t index);
  // The cursor goes to the first record not earlier than the time; false when there
  // are no records or the time is after the last one.
  bool SeekTime(int64_t time);

  // One record per line, 17 significant digits; an unopenable path writes nothing.
  void DumpRaw(const std::string& path) const;
  // Raw records converted to g and radians per second.
  void DumpScaled(const std::string& path) const;

  // Processed records only: repeats the records, shifting the time stamps of each copy,
  // until there are `count` of them. Returns the first time stamp of the last copy;
  // with no records, or a count whose records would pass 2^31 - 1 bytes, it changes
  // nothing and returns 0.
  int64_t MockGyroData(uint64_t count);

 private:
  // The time stamp of record i, as the 64 bits stored.
  uint64_t TimeBits(uint64_t index) const;
  bool Earlier(uint64_t a, uint64_t b) const;

  std::vector<uint8_t> records_;
  uint64_t count_ = 0;
  int64_t timeOffset_ = 0;
  int32_t gyroType_ = -1;
  int32_t cursor_ = 0;
  int64_t lastTime_ = 0;
  std::shared_ptr<GyroDataSerializer> codec_;
  int32_t accRange_ = 8;
  int32_t gyroRange_ = 2000;
  bool raw_;
  size_t recordSize_;
};

}  // namespace extra_info
