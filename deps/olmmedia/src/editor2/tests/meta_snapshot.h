// A sample meta written out field by field, to compare the metas of two
// reads of one file; and a consumer's changes to a meta it was handed.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "editor2/MediaSampleMeta.h"

namespace cvn {

inline std::string Snapshot(const MediaSampleMeta& m) {
  std::ostringstream out;
  out.precision(17);
  out << "label=" << m.label << " clip=" << m.clipIndex << " identity=" << m.auxIndex << " aux=" << m.auxInt0
      << "," << m.auxInt1 << "," << m.auxInt3 << "," << m.auxInt4 << "," << m.auxInt5 << "," << m.auxInt6 << ","
      << m.auxInt7 << " src=" << m.srcTimeMs << " progress=" << m.progressSrcTimeMs << " time=" << m.sampleTime.index
      << "/" << m.sampleTime.timeMs << "/" << m.sampleTime.timelineMs << " media=" << m.mediaTimeMs
      << " insert=" << m.auxTime0 << " auxTime=" << m.auxTime1 << "," << m.auxTime2 << " rotate=" << m.rotate
      << " flag=" << m.auxFlag << " serial=" << m.auxInt2 << " values=" << m.auxWord0 << "," << m.auxWord1 << ","
      << m.auxWord2 << " key=" << m.keyFrame;
  for (const auto& [key, value] : m.values) {
    out << " " << key << "=";
    if (value.type() == typeid(int64_t)) {
      out << any_cast<int64_t>(value);
    } else if (value.type() == typeid(std::vector<int64_t>)) {
      for (int64_t v : any_cast<std::vector<int64_t>>(value)) out << v << ";";
    } else {
      out << "<" << value.type().name() << ">";
    }
  }
  return out.str();
}

// What a pipeline does to a packet's meta before it lets the sample go: every
// field set, the packet's extras changed or dropped, sometimes a key of its
// own added (`n` picks the changes).
inline void Scribble(MediaSampleMeta& m, int n) {
  m.label = "decoded frame " + std::to_string(n);
  m.clipIndex = m.auxIndex = m.auxInt2 = n;
  m.auxInt0 = m.auxInt1 = m.auxInt3 = m.auxInt4 = m.auxInt5 = m.auxInt6 = m.auxInt7 = n;
  m.srcTimeMs = m.progressSrcTimeMs = m.mediaTimeMs = m.auxTime0 = m.auxTime1 = m.auxTime2 = n;
  m.sampleTime = MediaSampleTime(n, n, n);
  m.rotate = 90;
  m.auxFlag = true;
  m.auxWord0 = m.auxWord1 = m.auxWord2 = n;
  m.keyFrame = 1;
  if (n % 3 == 0) m.values.erase(kNextVideoKeyframes);
  if (n % 3 == 1) m.values[kNextVideoKeyframes] = std::vector<int64_t>{-1, -2, -3, -4};
  if (n % 4 == 0) m.values[kCurrentVideoKeyframePts] = int64_t{-7};
  if (n % 5 == 0) m.values[kUniqueFFmpegDecoderId] = int64_t{n};
}

}  // namespace cvn
