/*
 * Walks, seeks, dumps and multiplies a buffer of fixed-size gyro records. Parse fills the buffer,
 * either through the codec or by taking the payload as it is, and sets the record count that the
 * other methods use as their bound. Sequential reads and seeks share one cursor and the last time
 * seen. Records are copied out with memcpy because a byte buffer promises no alignment for them.
 */
#include "extra_info/serializer/gyro_data_parser.h"

#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>

#include "llog/llog.h"

namespace extra_info {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRawScale = 1.0 / 32768.0;

}  // namespace

GyroDataParser::GyroDataParser(bool raw, int64_t timeOffset)
    : timeOffset_(timeOffset), raw_(raw), recordSize_(raw ? sizeof(RawGyroRecord) : sizeof(GyroRecord)) {}

GyroDataParser::GyroDataParser(std::shared_ptr<GyroDataSerializer> codec, bool raw)
    : codec_(std::move(codec)),
      raw_(raw),
      recordSize_(raw ? sizeof(RawGyroRecord) : sizeof(GyroRecord)) {}

bool GyroDataParser::Parse(const std::vector<uint8_t>& payload) {
  if (codec_) {
    if (!codec_->DeserializeGyro(payload, &records_, &timeOffset_, &gyroType_)) return false;
    // Integer division leaves a trailing partial record out of the count, so no read reaches it.
    count_ = records_.size() / recordSize_;
    return true;
  }
  records_ = payload;
  count_ = records_.size() / recordSize_;
  // An offset of 0 counts as not given and is replaced by the first record's time. The codec
  // branch takes the offset from the frame instead.
  if (timeOffset_ == 0 && count_ > 0) timeOffset_ = static_cast<int64_t>(TimeBits(0));
  return true;
}

// Reads the first eight bytes of a record, where both layouts must keep their time stamp. There is
// no bounds check, so index must be below count_.
uint64_t GyroDataParser::TimeBits(uint64_t index) const {
  uint64_t bits;
  std::memcpy(&bits, records_.data() + index * recordSize_, sizeof(bits));
  return bits;
}

// Raw stamps compare as unsigned, the others as signed: a stamp with all bits set is the latest
// possible when raw, but otherwise it is -1 and comes before 0.
bool GyroDataParser::Earlier(uint64_t a, uint64_t b) const {
  return raw_ ? a < b : static_cast<int64_t>(a) < static_cast<int64_t>(b);
}

bool GyroDataParser::NextRecord(GyroRecord* record) {
  // The overload has to match the parser's mode, since the cursor steps by recordSize_. A mismatch
  // returns false and leaves the cursor where it was.
  if (raw_ || cursor_ < 0 || static_cast<uint64_t>(cursor_) >= count_) return false;
  std::memcpy(record, records_.data() + static_cast<size_t>(cursor_) * recordSize_, sizeof(*record));
  ++cursor_;
  lastTime_ = record->timestamp;
  return true;
}

bool GyroDataParser::NextRecord(RawGyroRecord* record) {
  if (!raw_ || cursor_ < 0 || static_cast<uint64_t>(cursor_) >= count_) return false;
  std::memcpy(record, records_.data() + static_cast<size_t>(cursor_) * recordSize_, sizeof(*record));
  ++cursor_;
  lastTime_ = static_cast<int64_t>(record->timestamp);
  return true;
}

bool GyroDataParser::SeekIndex(int32_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= count_) return false;
  cursor_ = index;
  // This is the time of the record about to be read, not of one already read.
  lastTime_ = static_cast<int64_t>(TimeBits(static_cast<uint64_t>(index)));
  return true;
}

// Moves to the first record that is not earlier than time, by a linear scan that expects ascending
// stamps. With stamps 10, 20, 30, seeking 15 sets the cursor to 1 and lastTime_ to 15, the wanted
// time; seeking 31 returns false and changes nothing.
bool GyroDataParser::SeekTime(int64_t time) {
  const auto wanted = static_cast<uint64_t>(time);
  if (count_ == 0 || Earlier(TimeBits(count_ - 1), wanted)) return false;
  lastTime_ = time;
  uint64_t index = 0;
  while (index < count_ && Earlier(TimeBits(index), wanted)) ++index;
  cursor_ = static_cast<int32_t>(std::min<uint64_t>(index, std::numeric_limits<int32_t>::max()));
  return true;
}

void GyroDataParser::DumpRaw(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return;
  // Seventeen significant digits are enough to read a double back exactly.
  out << std::setprecision(17);
  for (uint64_t i = 0; i < count_; ++i) {
    const uint8_t* at = records_.data() + i * recordSize_;
    if (raw_) {
      RawGyroRecord record;
      std::memcpy(&record, at, sizeof(record));
      out << record << "\n";
    } else {
      GyroRecord record;
      std::memcpy(&record, at, sizeof(record));
      out << record << "\n";
    }
  }
}

void GyroDataParser::DumpScaled(const std::string& path) const {
  if (!raw_) {
    DumpRaw(path);
    return;
  }
  std::ofstream out(path, std::ios::trunc);
  if (!out) return;
  out << std::setprecision(17);
  const double acc = accRange_ * kRawScale;
  const double rate = gyroRange_ * kRawScale * kPi / 180;
  for (uint64_t i = 0; i < count_; ++i) {
    RawGyroRecord r;
    std::memcpy(&r, records_.data() + i * recordSize_, sizeof(r));
    // Raw samples are unsigned with their zero at 32768. With an accRange_ of 16, a sample of
    // 49152 becomes 16384 / 32768 * 16 = 8. The rate factor also turns degrees into radians.
    auto centred = [](uint16_t value) { return static_cast<double>(value) - 32768; };
    out << r.timestamp << "_" << centred(r.ax) * acc << "_" << centred(r.ay) * acc << "_"
        << centred(r.az) * acc << "_" << centred(r.gx) * rate << "_" << centred(r.gy) * rate << "_"
        << centred(r.gz) * rate << "\n";
  }
}

// Replaces the buffer with count records made by repeating the parsed ones, each copy shifted in
// time. Stamps 0, 2, 4 and a count of 7 give a period of 7 and the stamps 0, 2, 4, 7, 9, 11, 14.
// The result is the start time of the last copy, here 14, or 0 when there was nothing to repeat or
// the count was refused.
int64_t GyroDataParser::MockGyroData(uint64_t count) {
  if (recordSize_ != sizeof(GyroRecord)) {
    CHECK(false) << "GyroDataParser not support MockGyroData except 500hz gyro data";
  }
  if (count_ == 0) return 0;
  // The records go back into frames, whose sizes are 32-bit: a count whose
  // records could not is refused before anything is allocated.
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) / recordSize_) {
    LLOG(ERROR) << "MockGyroData refused, " << count << " records of " << recordSize_
                << " bytes do not fit a frame";
    return 0;
  }
  const size_t setBytes = count_ * recordSize_;
  const uint64_t first = TimeBits(0);
  // Time stamps shift in unsigned arithmetic so that any stored values wrap, not overflow.
  const uint64_t period = TimeBits(count_ - 1) - first + 3;
  const size_t total = count * recordSize_;
  std::vector<uint8_t> mocked(total);
  size_t position = 0;
  uint64_t copy = 0;
  auto emit = [&](size_t bytes) {
    std::memcpy(mocked.data() + position, records_.data(), bytes);
    for (size_t at = 0; at < bytes; at += recordSize_) {
      uint64_t time;
      std::memcpy(&time, mocked.data() + position + at, sizeof(time));
      time += copy * period;
      std::memcpy(mocked.data() + position + at, &time, sizeof(time));
    }
    position += bytes;
  };
  // The strict comparison leaves the last copy, whole or partial, to the emit after the loop, so
  // copy still names it in the return value.
  while (position + setBytes < total) {
    emit(setBytes);
    ++copy;
  }
  emit(total - position);
  // emit reads records_ for every copy, so the buffer can be replaced only after the last one.
  records_ = std::move(mocked);
  count_ = count;
  return static_cast<int64_t>(first + copy * period);
}

}  // namespace extra_info
