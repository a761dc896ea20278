// The copies of the trailer's sensor records for a range of video time.
#include <cmath>
#include <cstring>

#include "Source/extra_info_asset.h"
#include "Source/mem_cached_file_buffer.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_raw_data.h"
#include "Util/asset_util.h"
#include "Util/offset_util.h"
#include "extra_info/frame_type.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/gyro_data_parser.h"
#include "Util/log_context.h"
#include "llog/llog.h"

namespace olmrender {
namespace {


// Turns a video time into the record clock: the time in milliseconds plus the first frame's
// offset, both in record units. For 2 s with firstMs 40 the key is 2040 at scale 1 and 2040000 at
// scale 1000.
int64_t Key(double seconds, double scale, double firstMs) {
  const double key = seconds * 1000.0 * scale + firstMs * scale;
  if (!std::isfinite(key)) return key > 0 ? INT64_MAX : INT64_MIN;
  // Keys past the 64-bit range are clamped to it.
  if (key >= 9.2e18) return INT64_MAX;
  if (key <= -9.2e18) return INT64_MIN;
  // The checks above keep the value inside the 64-bit range, whose edge is near 9.22e18;
  // converting a double outside it is undefined. The fraction is cut towards zero.
  return static_cast<int64_t>(key);
}

// Reads the first four bytes as a little-endian unsigned number, so hex 10 27 00 00 gives 10000
// and the result is never negative. Widening each byte to unsigned 32 bits before the shift keeps
// the top byte out of an int's sign bit.
int64_t ThreeATime(const uint8_t* p) {
  return static_cast<int64_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::shared_ptr<RawDataMemBuffer> MemBuffer(const std::vector<uint8_t>& bytes, uint64_t itemSize) {
  return std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), itemSize);
}

}  // namespace

// The order matters: tool_ may be used only once Parsed() holds, and frame.size only after the
// lookup has returned 0. A frame of size 0 is reported like a missing one.
bool ExtraInfoAsset::FrameOf(uint8_t frameType, extra_info::FrameInfo& frame) {
  return Parsed() && tool_->GetFrameInfo(frameType, frame) == 0 && frame.size > 0;
}

ExtraInfoAsset::RecordRange ExtraInfoAsset::FindRecords(
    const extra_info::FrameInfo& frame, uint64_t itemSize, TimestampRange range, double scale,
    double firstMs, const std::function<int64_t(const uint8_t*)>& time) {
  // The division drops an incomplete record at the tail: 130 bytes of 56-byte records count as 2.
  const uint64_t count = static_cast<uint64_t>(frame.size) / itemSize;
  if (range.duration == 0.0) return {0, count};
  // The records live in the trailer of this asset's bytes.
  std::shared_ptr<RawDataBufferBase> records;
  if (!bytes_.empty()) {
    bool ok = false;
    const std::vector<uint8_t> all = ReadFrameBytes(frame, 0, count * itemSize, ok);
    if (!ok) return {0, 0};
    records = MemBuffer(all, itemSize);
  } else {
    const uint64_t start = static_cast<uint64_t>(tool_->Offset() + frame.offset);
    records = std::make_shared<RawDataFileBuffer>(SourceUrl(), start, start + count * itemSize,
                                                  itemSize, cacheDir_);
  }
  // Each bound is the first record at or after its key, so the end of the range is excluded. With
  // record times 1000, 1250, 1500 and 1750, scale 1 and firstMs 0, a range of 0.5 s from 1.25 s
  // gives the keys 1250 and 1750 and selects records 1 and 2.
  const uint64_t first = LowerBound(*records, Key(range.start, scale, firstMs), time);
  const uint64_t end = LowerBound(*records, Key(range.start + range.duration, scale, firstMs), time);
  // A negative duration would put end before first; raising it to first keeps the callers'
  // unsigned end - first at 0.
  return {first, std::max(first, end)};
}

// sizeof(T) is the stride over the stored records. The callers turn the indices back into bytes
// with the literals 16 and 8, so RawExposureItem and RawTimelapseItem must keep those sizes.
template <typename T>
ExtraInfoAsset::RecordRange ExtraInfoAsset::FindTypedRecords(const extra_info::FrameInfo& frame,
                                                             TimestampRange range, double scale,
                                                             double firstMs) {
  // A trailer held in memory is searched in its bytes.
  if (range.duration == 0.0 || !bytes_.empty()) {
    return FindRecords(frame, sizeof(T), range, scale, firstMs, SignedTime);
  }
  const uint64_t count = static_cast<uint64_t>(frame.size) / sizeof(T);
  const uint64_t start = static_cast<uint64_t>(tool_->Offset() + frame.offset);
  MemCachedFileBuffer<T> records(SourceUrl(), start, start + count * sizeof(T), cacheDir_);
  const uint64_t first = LowerBound(records, Key(range.start, scale, firstMs));
  const uint64_t end = LowerBound(records, Key(range.start + range.duration, scale, firstMs));
  return {first, std::max(first, end)};
}

std::vector<uint8_t> ExtraInfoAsset::ReadFrameBytes(const extra_info::FrameInfo& frame,
                                                    uint64_t offset, uint64_t length, bool& ok) {
  ok = false;
  std::vector<uint8_t> bytes;
  // Only what the frame holds is read.
  if (offset > static_cast<uint64_t>(frame.size) || length > static_cast<uint64_t>(frame.size) - offset) {
    return bytes;
  }
  // The check above subtracts rather than adds, so a huge offset plus length cannot wrap round: in
  // a frame of 100 bytes, offset 90 with length 20 fails because 20 exceeds the 10 left.
  bytes.resize(length);
  // A length of 0 succeeds without calling the reader, so an empty record range yields empty data,
  // not an error.
  ok = length == 0 || tool_->ReadFrame(frame, bytes.data(), static_cast<int32_t>(length),
                                       static_cast<int32_t>(offset)) == 0;
  if (!ok) bytes.clear();
  return bytes;
}

double ExtraInfoAsset::FrameRateOrDefault() {
  if (HasKey("frame_rate")) return static_cast<double>(GetMetadataInt("frame_rate", 30));
  OLMRENDER_LOG(WARNING, ExtraInfoAsset) << "no framerate info, assume 30.0";
  return 30.0;
}

awl::WritableBufferRef ExtraInfoAsset::CopyGyroData(uint8_t frameType, int length, int offset) {
  CHECK(frameType == extra_info::FrameType::FrameTypeGyro ||
        frameType == extra_info::FrameType::FrameTypeGyroSecondary);
  extra_info::FrameInfo frame;
  // Negative values are refused before they are cast to unsigned, and the sum is taken in 64 bits
  // so that two large ints cannot overflow.
  if (length < 0 || offset < 0 || !FrameOf(frameType, frame) ||
      static_cast<int64_t>(frame.size) < static_cast<int64_t>(length) + offset) {
    return {};
  }
  bool ok = false;
  std::vector<uint8_t> bytes = ReadFrameBytes(frame, static_cast<uint64_t>(offset),
                                              static_cast<uint64_t>(length), ok);
  if (!ok) return {};
  // Version 2 stores the gyro frame serialized, so its bytes have to be parsed into records first,
  // which also rules out a file-backed copy; for other versions the bytes are returned as read.
  if (tool_->Version() == 2) {
    extra_info::GyroDataParser parser(std::make_shared<extra_info::CppPbSerializer>(), IsRawGyro());
    parser.Parse(bytes);
    bytes = std::move(parser.Records());
  }
  return awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size()));
}

std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawData(TimestampRange range, bool fileBacked,
                                                             uint8_t frameType) {
  CHECK(frameType == extra_info::FrameType::FrameTypeGyro ||
        frameType == extra_info::FrameType::FrameTypeGyroSecondary);
  if (!Parsed()) return nullptr;
  const int version = tool_->Version();
  if (version == 2) fileBacked = false;
  const bool raw = IsRawGyro();
  const uint64_t itemSize = raw ? 20 : 56;
  const int gyroType = OffsetUtil::ResolveLensConfigTypeFromAsset(this);
  // The playlist reader is given neither the range nor a first-frame offset, and this branch
  // returns before this trailer's own frame is looked up.
  if (loopVideo_) {
    return AssetUtil::ReadGyroData(playlist_, gyroType, raw, fileBacked, frameType, cacheDir_);
  }
  extra_info::FrameInfo frame;
  if (!FrameOf(frameType, frame)) return nullptr;
  const double scale = raw ? 1000.0 : 1.0;
  const double firstMs = GetFirstFrameTimeOffsetMs();
  // Record indices map to byte positions only where the frame is an array of fixed-size records,
  // from version 3 on; an older trailer gives the whole frame whatever the range.
  const bool ranged = version >= 3 && range.duration != 0.0;
  const RecordRange records = ranged ? FindRecords(frame, itemSize, range, scale, firstMs,
                                                   raw ? UnsignedTime : SignedTime)
                                     : RecordRange{0, static_cast<uint64_t>(frame.size) / itemSize};
  std::shared_ptr<RawDataBufferBase> buffer;
  if (fileBacked && bytes_.empty()) {
    const uint64_t start = static_cast<uint64_t>(tool_->Offset() + frame.offset);
    // Positions here are absolute in the file: with start 5000 and records [2, 5) of 56 bytes the
    // buffer spans 5112 to 5280.
    const uint64_t begin = ranged ? start + records.first * itemSize : start;
    const uint64_t end = ranged ? start + records.end * itemSize : start + frame.size;
    buffer = std::make_shared<RawDataFileBuffer>(SourceUrl(), begin, end, itemSize, cacheDir_);
  } else {
    const int length = ranged ? static_cast<int>((records.end - records.first) * itemSize) : frame.size;
    const int offset = ranged ? static_cast<int>(records.first * itemSize) : 0;
    awl::WritableBufferRef bytes = CopyGyroData(frameType, length, offset);
    // A range that matches no record also ends here, as null, when the copy is made in memory.
    if (bytes.Empty()) return nullptr;
    buffer = std::make_shared<RawDataMemBuffer>(std::move(bytes), itemSize);
  }
  return std::make_shared<FixGyroData>(gyroType, firstMs, buffer);
}

std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawData(TimestampRange range,
                                                                     uint8_t frameType) {
  CHECK(frameType == extra_info::FrameType::FrameTypeExposure ||
        frameType == extra_info::FrameType::FrameTypeExposureSecondary);
  if (!Parsed() || tool_->Version() < 3) return nullptr;
  const double scale = IsRawGyro() ? 1000.0 : 1.0;
  const double frameRate = FrameRateOrDefault();
  if (loopVideo_) {
    std::shared_ptr<FixedExposureRawData> joined =
        AssetUtil::ReadExposureData(playlist_, frameType, cacheDir_, static_cast<float>(scale));
    if (joined) {
      joined->SetFrameRate(frameRate);
      return joined;
    }
  }
  extra_info::FrameInfo frame;
  if (!FrameOf(frameType, frame)) return nullptr;
  const double firstMs = GetFirstFrameTimeOffsetMs();
  const RecordRange records = FindTypedRecords<RawExposureItem>(frame, range, scale, firstMs);
  bool ok = false;
  const std::vector<uint8_t> bytes =
      ReadFrameBytes(frame, records.first * 16, (records.end - records.first) * 16, ok);
  if (!ok) return nullptr;
  auto data = std::make_shared<FixedExposureRawData>(firstMs, MemBuffer(bytes, 16), scale);
  data->SetFrameRate(frameRate);
  return data;
}

std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawData(TimestampRange range) {
  // No joined reader is used for timelapse data, so a loop video gives null.
  if (loopVideo_ || !Parsed() || tool_->Version() < 3) return nullptr;
  extra_info::FrameInfo frame;
  if (!FrameOf(6, frame)) return nullptr;
  const double scale = IsRawGyro() ? 1000.0 : 1.0;
  const double firstMs = GetFirstFrameTimeOffsetMs();
  const RecordRange records = FindTypedRecords<RawTimelapseItem>(frame, range, scale, firstMs);
  bool ok = false;
  const std::vector<uint8_t> bytes =
      ReadFrameBytes(frame, records.first * 8, (records.end - records.first) * 8, ok);
  if (!ok) return nullptr;
  auto buffer = MemBuffer(bytes, 8);
  auto data = std::make_shared<FixedTimelapseRawData>(FrameRateOrDefault(), buffer);
  data->SetTimestampScale(scale);
  uint8_t item[8];
  // Record 0 is the first one of the copied range, not of the frame. Dividing by scale returns its
  // time to milliseconds; an empty range only logs the warning, and data is still returned.
  if (buffer->ReadItem(item, 0)) {
    data->SetFirstTimestampMs(SignedTime(item) / scale);
  } else {
    OLMRENDER_LOG(WARNING, ExtraInfoAsset) << "Incorrect timelapse data.";
  }
  return data;
}

std::shared_ptr<ThreeARawData> ExtraInfoAsset::CopyThreeARawDataInTimestampRange(TimestampRange range) {
  if (!Parsed()) return nullptr;
  if (tool_->Version() < 3) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "ioTools version error! version:" << tool_->Version()
                << " required version:" << 3;
    return nullptr;
  }
  extra_info::FrameInfo frame;
  if (!FrameOf(9, frame)) {
    OLMRENDER_LOG(ERROR, ExtraInfoAsset) << "Read ThreeA FrameData error!";
    return nullptr;
  }
  const double firstMs = GetFirstFrameTimeOffsetMs();
  // The scale is fixed at 1.0 since these times do not follow the raw gyro flag; each 48-byte
  // record starts with the 32-bit time that ThreeATime reads.
  const RecordRange records = FindRecords(frame, 48, range, 1.0, firstMs, ThreeATime);
  bool ok = false;
  const std::vector<uint8_t> bytes =
      ReadFrameBytes(frame, records.first * 48, (records.end - records.first) * 48, ok);
  if (!ok) return nullptr;
  return std::make_shared<FixedThreeARawData>(firstMs, MemBuffer(bytes, 48));
}

std::shared_ptr<TimeMapRawData> ExtraInfoAsset::CopyTimeMapRawData() {
  extra_info::FrameInfo frame;
  if (!FrameOf(128, frame)) return nullptr;
  bool ok = false;
  const std::vector<uint8_t> bytes = ReadFrameBytes(frame, 0, static_cast<uint64_t>(frame.size), ok);
  if (!ok || bytes.empty()) return nullptr;
  return std::make_shared<FixedTimeMapRawData>(
      awl::ReadOnlyBufferRef(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace olmrender
