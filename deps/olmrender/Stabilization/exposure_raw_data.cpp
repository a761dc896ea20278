/*
 * Converts between video time and camera-clock time using recorded frame times. Record times are
 * in units of their own, and `timestampScale_` is the number of those units in a millisecond:
 * inputs are multiplied by it, results divided. Exposure data finds each segment's first record at
 * construction and counts frames from there, so the frame rate must be set before a video time can
 * be mapped. Time-lapse data numbers its frames from record 0 and maps both ways, while the time
 * map interpolates between pairs of video and capture times. The searches need records in rising
 * time order.
 */
#include "Stabilization/exposure_raw_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Util/log_context.h"
#include "llog/llog.h"

namespace olmrender {
namespace {


// Copied bytewise because the pointer may not be aligned for a double.
double DoubleAt(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// 60 becomes 59.94, while 25 stays. 29.97 is no multiple of 30 and passes unchanged, so correcting
// it twice does no harm.
double NtscFrameRate(double rate) {
  if (std::fabs(std::fmod(rate, 30.0)) <= 1e-6 || std::fabs(rate - 15.0) <= 1e-6) {
    return rate * 0.999000999000999;
  }
  return rate;
}

int FrameIndexFromMs(double ms, double rate) {
  // 1001 ms at 30 gives 1.001 × 29.97003 = 30, hence frame 30.
  const double index = std::round(ms / 1000.0 * NtscFrameRate(rate));
  // A time or rate that is not a number, or an index past int, has no frame.
  return std::isfinite(index) && std::fabs(index) <= std::numeric_limits<int>::max() ? static_cast<int>(index) : -1;
}

// Copies raw bytes straight into Item, so the element size must equal sizeof(Item). A missing
// buffer is a failure, an empty one a success without records.
template <typename Item>
bool ReadAll(RawDataBufferBase* buffer, std::vector<Item>& records) {
  records.clear();
  if (!buffer || buffer->ElementSize() != sizeof(Item)) return false;
  records.resize(buffer->Count());
  if (records.empty()) return true;
  if (!buffer->ReadItems(0, records.size(), records.data())) {
    records.clear();
    return false;
  }
  return true;
}

std::optional<double> ExposureRawData::GetExposureTimeOffsetMsAt(size_t index) const {
  if (index >= exposureTimeOffsetListMs_.size()) {
    OLMRENDER_LOG(ERROR, ExposureRawData) << "no exposure time offset for segment " << index << ", "
                << exposureTimeOffsetListMs_.size() << " known";
    return std::nullopt;
  }
  return exposureTimeOffsetListMs_[index];
}

bool FixedExposureRawData::ReadAllRecords(std::vector<RawExposureItem>& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReadAll(buffer_.get(), records);
}

bool FixedTimelapseRawData::ReadAllRecords(std::vector<RawTimelapseItem>& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReadAll(buffer_.get(), records);
}

double ExposureRawData::GetFrameRate() const {
  if (frameRate_) return *frameRate_;
  OLMRENDER_LOG(WARNING, ExposureRawData) << "not set frame rate, return 30.0";
  return 30.0;
}

FixedExposureRawData::FixedExposureRawData(double offsetMs, std::shared_ptr<RawDataBufferBase> buffer,
                                           double scale)
    : ExposureRawData(offsetMs), buffer_(std::move(buffer)), timestampScale_(scale) {
  Init();
}

FixedExposureRawData::FixedExposureRawData(std::vector<double> offsetsMs,
                                           std::shared_ptr<RawDataBufferBase> buffer, double scale)
    : ExposureRawData(std::move(offsetsMs)), buffer_(std::move(buffer)), timestampScale_(scale) {
  Init();
}

// Stores one record index per offset in the same order, so a segment number indexes both lists.
// Without usable 16-byte records the list stays empty, and SystemTimestampMsFromVideoPts hands
// back the video time.
void FixedExposureRawData::Init() {
  if (!buffer_ || buffer_->Count() == 0 || buffer_->ElementSize() != 16) return;
  for (double offset : exposureTimeOffsetListMs_) {
    firstFrameIndexOffset_.push_back(NearestIndexToExposureTimeOffset(offset * timestampScale_, *buffer_));
  }
}

double FixedExposureRawData::TimeAt(uint64_t index) {
  uint8_t item[16];
  return buffer_->ReadItem(item, index) ? static_cast<double>(SignedTime(item)) : 0.0;
}

// Halves the range until lo and hi are neighbours, then takes the nearer one. For times 0, 10, 20,
// 30 and x = 14 it ends on 10 and 20 and picks 10; a tie goes to the later record. An x outside
// the records gives the first or last one.
int FixedExposureRawData::NearestIndexToExposureTimeOffset(double x, RawDataBufferBase& buffer) {
  const uint64_t n = buffer.Count();
  if (n <= 1) {
    if (n == 1) {
      OLMRENDER_LOG(WARNING, FixedExposureRawData) << "exposure data only has one item, this is a unlikely path";
    }
    return 0;
  }
  uint8_t item[16];
  auto time = [&](uint64_t i) {
    return buffer.ReadItem(item, i) ? static_cast<double>(SignedTime(item)) : 0.0;
  };
  int64_t lo = 0, hi = static_cast<int64_t>(n) - 1;
  while (hi - lo >= 2) {
    const int64_t mid = (lo + hi) / 2;
    if (x <= time(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return static_cast<int>(std::fabs(time(hi) - x) > std::fabs(time(lo) - x) ? lo : hi);
}

// Takes the first record at or after the time, not the nearest one.
double FixedExposureRawData::GetExposureTimeAt(double timeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buffer_ || buffer_->Count() == 0 || buffer_->ElementSize() != 16) return 0.0;
  const double x = timeMs * timestampScale_;
  // Record times are whole numbers, so rounding up does not change which record comes first: 12.3
  // searches for 13. Infinity and NaN cannot be converted to an integer and search for 0.
  const int64_t key = std::isfinite(x) ? static_cast<int64_t>(std::ceil(x)) : 0;
  uint64_t i = LowerBound(*buffer_, key, SignedTime);
  // No record is that late, so the last one serves; the count was checked above, so this cannot
  // wrap.
  if (i == buffer_->Count()) --i;
  uint8_t item[16];
  return buffer_->ReadItem(item, i) ? DoubleAt(item + 8) : 0.0;
}

double FixedExposureRawData::SystemTimestampMsFromVideoPts(const cvn::MediaSampleTime& pts) {
  const int segment = pts.index;
  const double videoMs = pts.timeMs;
  if (!frameRate_) {
    OLMRENDER_LOG(ERROR, ExposureRawData)
        << "Must call SetFrameRate if you use exposure data to map system timestamp";
    return videoMs;
  }
  if (!buffer_ || buffer_->Count() == 0 || !frameRate_ || segment < 0 ||
      static_cast<size_t>(segment) >= firstFrameIndexOffset_.size() || timestampScale_ == 0.0) {
    return videoMs;
  }
  // Frames since the segment's start, with a fraction: 500 ms at a rate of 20 is 10.
  const double d = videoMs / 1000.0 * *frameRate_;
  const int64_t k = static_cast<int64_t>(std::llround(d));
  const int64_t base = firstFrameIndexOffset_[segment];
  const uint64_t count = buffer_->Count();
  // Frames before the first or past the last record use the record at that end.
  auto clamp = [count](int64_t i) {
    if (i < 0) return uint64_t{0};
    return static_cast<uint64_t>(i) >= count ? count - 1 : static_cast<uint64_t>(i);
  };
  // Within about a hundredth of a frame, the time counts as that frame's own and needs no
  // interpolation: 9.995 reads frame 10.
  if (std::fabs(d - static_cast<double>(k)) < 0.009999999776482582) {
    return TimeAt(clamp(base + k)) / timestampScale_;
  }
  const uint64_t lo = clamp(base + static_cast<int64_t>(std::floor(d)));
  const uint64_t hi = clamp(base + static_cast<int64_t>(std::ceil(d)));
  // A fractional d gives equal indexes only when both were clamped to one end; interpolating would
  // divide by zero.
  if (lo == hi) return TimeAt(lo) / timestampScale_;
  const double tl = TimeAt(lo), th = TimeAt(hi);
  // With base 100 and d = 10.25, lo is 110, hi is 111 and the weight 0.25; times 2200 and 2240
  // give 2210 before the scale is taken out.
  return ((base + d - static_cast<double>(lo)) / static_cast<double>(hi - lo) * (th - tl) + tl) /
         timestampScale_;
}

// `ok` tells an unreadable record from a genuine time of 0.
double FixedTimelapseRawData::TimeAt(uint64_t index, bool& ok) {
  uint8_t item[8];
  ok = buffer_->ReadItem(item, index);
  return ok ? static_cast<double>(SignedTime(item)) : 0.0;
}

double FixedTimelapseRawData::SystemTimestampFromVideoPts(double videoMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buffer_ || buffer_->Count() == 0 || buffer_->ElementSize() != 8 || timestampScale_ == 0.0) {
    return videoMs;
  }
  double rate = frameRate_;
  if (rate == 1.0) {
    OLMRENDER_LOG(INFO, FixedTimelapseRawData) << "fix frame rate to 30.0";
    rate = 30.0;
  }
  double index;
  // The added tenth of a frame absorbs rounded video times: 66.7 ms is 1.999 frames, which floor
  // alone would turn into frame 1 instead of 2.
  if (std::fabs(rate - 30.0) <= 1e-6) {
    index = std::floor(videoMs / 33.36666666666667 + 0.1);
  } else if (std::fabs(rate - 15.0) <= 1e-6) {
    index = std::floor(videoMs / 66.73333333333333 + 0.1);
  } else {
    index = std::round(videoMs / 1000.0 * rate);
  }
  const uint64_t count = buffer_->Count();
  // Compared as doubles before the cast, since converting a negative or too large double is
  // undefined. NaN fails both tests and leaves record 0.
  uint64_t i = 0;
  if (index >= static_cast<double>(count)) {
    i = count - 1;
  } else if (index > 0) {
    i = static_cast<uint64_t>(index);
  }
  bool ok = false;
  const double t = TimeAt(i, ok);
  return ok ? t / timestampScale_ : videoMs;
}

double FixedTimelapseRawData::SystemTimestampToVideoPts(double systemMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buffer_ || buffer_->Count() == 0 || buffer_->ElementSize() != 8) return systemMs;
  const double x = systemMs * timestampScale_;
  const int64_t key = std::isfinite(x) ? static_cast<int64_t>(std::ceil(x)) : 0;
  uint64_t i = LowerBound(*buffer_, key, SignedTime);
  if (i == buffer_->Count()) --i;
  bool ok = false;
  if (i > 0) {
    bool okPrevious = false;
    const double ti = TimeAt(i, ok), tp = TimeAt(i - 1, okPrevious);
    // The search gave the first record not earlier than x, so the one before may be nearer: with
    // 100 and 133, x = 110 steps back to 100. A tie keeps the later record.
    if (ok && okPrevious && ti - x > x - tp) --i;
  }
  // Record times need the true NTSC rate here: record 30 at a nominal 30 lies at 1001 ms, not
  // 1000.
  double rate = frameRate_;
  if (std::fabs(frameRate_ - 30.0) <= 1e-6) rate = 29.97002997002997;
  if (std::fabs(frameRate_ - 15.0) <= 1e-6) rate = 15.0 * 1000.0 / 1001.0;
  return rate != 0.0 ? static_cast<double>(i) * 1000.0 / rate : 0.0;
}

std::vector<double> FixedTimelapseRawData::GetTimestampsMs() {
  std::vector<double> out;
  if (!buffer_ || buffer_->ElementSize() != 8 || timestampScale_ == 0.0) return out;
  buffer_->ConsumeClear(0, [&](const uint8_t* first, uint64_t count, bool&) {
    for (uint64_t i = 0; i < count; ++i) out.push_back(SignedTime(first + 8 * i) / timestampScale_);
  }, false);
  return out;
}

// Measures a single pair in the middle of the recording, for example records 49 and 50 of 100. At
// least two records are needed for n / 2 - 1 to exist; otherwise one second is assumed.
double FixedTimelapseRawData::GetFrameIntervalSec() {
  if (!buffer_ || buffer_->Count() < 2 || timestampScale_ == 0.0) return 1.0;
  const uint64_t n = buffer_->Count();
  bool a = false, b = false;
  const double t1 = TimeAt(n / 2, a), t0 = TimeAt(n / 2 - 1, b);
  return (a && b) ? (t1 - t0) / (timestampScale_ * 1000.0) : 1.0;
}

FixedTimeMapRawData::FixedTimeMapRawData(const awl::ReadOnlyBufferRef& payload) : buffer_(payload) {
  ParseHeader();
}

// Expects a 24-byte header, the range table, then the map table. The old map is dropped first, so
// a failed parse leaves none behind and MapTime returns its input.
bool FixedTimeMapRawData::ParseHeader() {
  timeMapBuffer_.reset();
  const uint8_t* data = buffer_.Data();
  const uint64_t size = buffer_.Size() > 0 ? static_cast<uint64_t>(buffer_.Size()) : 0;
  if (!data || size < 24) return false;
  std::memcpy(header_, data, 24);
  // Assembles little-endian values byte by byte, whatever the alignment or host order. Widening to
  // 64 bits keeps the size products and sums below from overflowing.
  auto u32 = [&](size_t at) {
    return static_cast<uint64_t>(data[at]) | static_cast<uint64_t>(data[at + 1]) << 8 |
           static_cast<uint64_t>(data[at + 2]) << 16 | static_cast<uint64_t>(data[at + 3]) << 24;
  };
  const uint64_t rangeSize = u32(0), rangeCount = u32(4), mapSize = u32(8), mapCount = u32(12);
  // The tables must be as long as their counts say and lie inside the payload.
  if (rangeSize != rangeCount * sizeof(RawTimeMapRangeItem) || mapSize != mapCount * sizeof(RawTimeMapItem) ||
      mapCount == 0 ||
      24 + rangeSize + mapSize > size) {
    return false;
  }
  timeMapBuffer_ = std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(data + 24 + rangeSize, static_cast<int>(mapSize)), sizeof(RawTimeMapItem));
  return true;
}

// Interpolates between the last record before x and the first at or after it: (0, 1000) and (100,
// 1400) turn 50 into 1200. Past the end the last two records are extended, so 150 gives 1600.
double FixedTimeMapRawData::MapTime(double x) {
  if (!timeMapBuffer_) return x;
  const uint64_t n = timeMapBuffer_->Count();
  const auto read = [&](uint64_t i, RawTimeMapItem& item) {
    uint8_t bytes[sizeof(RawTimeMapItem)];
    if (!timeMapBuffer_->ReadItem(bytes, i)) return false;
    std::memcpy(&item, bytes, sizeof item);
    return true;
  };
  RawTimeMapItem item{};
  uint64_t lo = 0, hi = n;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (!read(mid, item)) {
      // An unreadable record ends the search and falls through to the last pair; if that cannot be
      // read either, x comes back.
      lo = n;
      break;
    }
    if (item.videoMs < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  uint64_t i = lo == n ? n - 1 : lo;
  // There is no earlier record to interpolate from, so times up to the first record get its
  // capture time.
  if (i == 0) return read(0, item) ? item.captureMs : x;
  RawTimeMapItem a{}, b{};
  if (!read(i - 1, a) || !read(i, b)) return x;
  // Records of one video time give the later capture time.
  if (b.videoMs == a.videoMs) return b.captureMs;
  return (x - a.videoMs) / (b.videoMs - a.videoMs) * (b.captureMs - a.captureMs) + a.captureMs;
}

}  // namespace olmrender
