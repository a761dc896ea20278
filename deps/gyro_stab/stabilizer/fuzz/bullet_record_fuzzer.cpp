// The bullet-time record loader over arbitrary bytes: it never throws, a
// refused record changes nothing, and what it accepts is a consistent result
// whose queries stay finite and whose record loads again unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stabilizer/bullet_viewport_alys.h"

using cvn::BulletViewportAlys;
using cvn::ByteVector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteVector bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  BulletViewportAlys b(-1, 1);
  ByteVector before;
  b.Serialize(before);
  if (!b.Deserialize(bytes)) {
    ByteVector after;
    b.Serialize(after);
    if (after != before) std::abort();
    return 0;
  }
  const size_t n = b.times_.size();
  if (b.phaseTrack_.size() != n || static_cast<size_t>(b.swingAxes_.cols()) != n ||
      b.upTrack_.size() != b.upTrackTimes_.size()) {
    std::abort();
  }
  if (n > 0 && (b.segBegin_ < 0 || b.segBegin_ > b.segEnd_ || static_cast<size_t>(b.segEnd_) >= n)) std::abort();
  // Queries at and between the stored times are finite.
  std::vector<double> at = {0.0};
  for (const std::vector<double>* times : {&b.times_, &b.upTrackTimes_}) {
    if (times->empty()) continue;
    at.push_back(times->front());
    at.push_back(times->back());
    if (times->size() > 1) at.push_back((*times)[0] / 2 + (*times)[1] / 2);
  }
  for (double t : at) {
    if (!b.GetUpVector(t).allFinite() || !b.GetSwingAxis(t).allFinite()) std::abort();
    b.GetRotation(t);
  }
  b.FindPhaseCrossings(0.3);
  ByteVector again;
  b.Serialize(again);
  BulletViewportAlys c(-1, 0);
  if (!c.Deserialize(again)) std::abort();
  ByteVector third;
  c.Serialize(third);
  if (third != again) std::abort();
  return 0;
}
