#include "editor2/MediaSampleTime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <sstream>

#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace cvn {
namespace {
constexpr AVRational kNanoseconds{1, 1000000000};
}

double TimestampToMs(int64_t ts, AVRational timeBase) {
  // av_rescale_q's own rounding (to nearest, halves away from zero) in 64
  // bits where nothing overflows: the common case, without its wide path.
  constexpr int64_t kLimit = INT64_MAX / 2;
  if (timeBase.num > 0 && timeBase.den > 0 && timeBase.num <= INT32_MAX / 8) {
    const int64_t scale = int64_t{timeBase.num} * 1000000000;
    const int64_t magnitude = ts < 0 ? -ts : ts;
    if (ts != INT64_MIN && magnitude <= kLimit / scale) {
      const int64_t rounded = (magnitude * scale + timeBase.den / 2) / timeBase.den;
      return static_cast<double>(ts < 0 ? -rounded : rounded) / 1000000.0;
    }
  }
  return static_cast<double>(av_rescale_q(ts, timeBase, kNanoseconds)) / 1000000.0;
}

int64_t MsToTimestamp(double ms, AVRational timeBase) {
  // A time that is no number has no timestamp; one whose nanoseconds pass
  // 64 bits saturates (the conversion to an integer would be undefined).
  const double ns = ms * 1000000.0;
  if (std::isnan(ns)) return AV_NOPTS_VALUE;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (ns >= kLimit) return av_rescale_q(INT64_MAX, kNanoseconds, timeBase);
  if (ns <= -kLimit) return av_rescale_q(-INT64_MAX, kNanoseconds, timeBase);
  return av_rescale_q(static_cast<int64_t>(ns), kNanoseconds, timeBase);
}

int64_t FirstTicksAboveMs(double ms, AVRational timeBase) {
  if (timeBase.num <= 0 || timeBase.den <= 0) return 0;
  // The conversion never falls as the ticks grow, until it overflows; an
  // overflow while the count doubles shows as a fall (a negative result).
  // Double up to a count above ms, then halve the gap.
  int64_t high = 1;
  double previous = TimestampToMs(high, timeBase);
  while (!(previous > ms)) {
    if (high > INT64_MAX / 2) return 0;
    high *= 2;
    const double value = TimestampToMs(high, timeBase);
    if (value < previous) return 0;
    previous = value;
  }
  int64_t low = high / 2;  // 0, or a count at or below ms
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (TimestampToMs(middle, timeBase) > ms ? high : low) = middle;
  }
  return high;
}

IdxTimestamp::IdxTimestamp(const std::string& text) {
  const size_t split = text.find('_');
  if (split == std::string::npos) return;
  try {
    index = std::stoi(text.substr(0, split), nullptr, 10);
    ts = std::stoll(text.substr(split + 1), nullptr, 10);
  } catch (const std::exception& e) {
    const char* what = e.what();
    LLOG(ERROR) << "cast string to IdxTimestamp failed : " << (what ? what : "null");
  }
}

IdxTimestamp IdxTimestamp::Rescale(AVRational from, AVRational to) const {
  return {index, av_rescale_q(ts, from, to)};
}

std::string IdxTimestamp::ToString() const {
  std::ostringstream os;
  os << index << "_" << ts;
  return os.str();
}

MediaSampleTime::MediaSampleTime(const IdxTimestamp& position, AVRational timeBase)
    : index(position.index), timeMs(TimestampToMs(position.ts, timeBase)) {}

IdxTimestamp MediaSampleTime::ToIdxTimestamp(AVRational timeBase) const {
  return {index, MsToTimestamp(timeMs, timeBase)};
}

std::string MediaSampleTime::ToString() const {
  char text[64];
  std::snprintf(text, sizeof(text), "%d_%.2f", index, timeMs);
  return text;
}

std::ostream& operator<<(std::ostream& os, const IdxTimestamp& value) { return os << value.ToString(); }
std::ostream& operator<<(std::ostream& os, const MediaSampleTime& value) {
  return os << value.ToString();
}

}  // namespace cvn
