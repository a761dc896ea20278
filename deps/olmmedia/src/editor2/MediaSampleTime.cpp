#include "editor2/MediaSampleTime.h"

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
  return static_cast<double>(av_rescale_q(ts, timeBase, kNanoseconds)) / 1000000.0;
}

int64_t MsToTimestamp(double ms, AVRational timeBase) {
  return av_rescale_q(static_cast<int64_t>(ms * 1000000.0), kNanoseconds, timeBase);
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
