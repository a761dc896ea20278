// Positions in a segment playlist: a time within a segment in milliseconds,
// and a packet position in a stream time base.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

namespace cvn {

struct IdxTimestamp {
  int32_t index = -1;
  int64_t ts = AV_NOPTS_VALUE;

  IdxTimestamp() = default;
  IdxTimestamp(int32_t index, int64_t ts) : index(index), ts(ts) {}
  // Reads the text form "<index>_<ts>"; text without "_" gives the default.
  explicit IdxTimestamp(const std::string& text);

  bool IsValid() const { return index >= 0 && ts != AV_NOPTS_VALUE; }
  IdxTimestamp Rescale(AVRational from, AVRational to) const;
  IdxTimestamp operator+(int64_t delta) const { return {index, ts + delta}; }
  std::string ToString() const;
};

struct MediaSampleTime {
  int32_t index = -1;
  double timeMs = -1.0;
  double timelineMs = -1.0;

  MediaSampleTime() = default;
  explicit MediaSampleTime(double timeMs) : index(0), timeMs(timeMs) {}
  MediaSampleTime(int32_t index, double timeMs) : index(index), timeMs(timeMs) {}
  MediaSampleTime(int32_t index, double timeMs, double timelineMs)
      : index(index), timeMs(timeMs), timelineMs(timelineMs) {}
  MediaSampleTime(const IdxTimestamp& position, AVRational timeBase);

  IdxTimestamp ToIdxTimestamp(AVRational timeBase) const;
  // The timeline time is not carried over.
  MediaSampleTime operator+(double ms) const { return {index, timeMs + ms}; }
  bool IsValid() const { return index >= 0; }
  std::string ToString() const;
};

// Stream timestamps and milliseconds meet in whole nanoseconds. A time of
// NaN ms has no timestamp (AV_NOPTS_VALUE); nanoseconds past ±(2^63 - 1)
// are taken at that bound.
double TimestampToMs(int64_t ts, AVRational timeBase);
int64_t MsToTimestamp(double ms, AVRational timeBase);
// The smallest positive tick count t with TimestampToMs(t, timeBase) > ms:
// every t from 1 to the result - 1 converts to at most ms. 0 when there is
// none to rely on (a time base that is not positive).
int64_t FirstTicksAboveMs(double ms, AVRational timeBase);

std::ostream& operator<<(std::ostream& os, const IdxTimestamp& value);
std::ostream& operator<<(std::ostream& os, const MediaSampleTime& value);

}  // namespace cvn
