// The state record loader over arbitrary bytes: it never throws, and what it
// accepts is a consistent store whose record loads again.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "stabilizer/gyro_process_impl.h"

using cvn::ByteVector;
using cvn::Stabilizer::GyroProcessImpl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteVector bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  GyroProcessImpl engine(-1, 6, 0);
  if (!engine.LoadFromBuffer(bytes)) {
    if (engine.GetOrientationCount() != 0 || engine.GetTimestampRing().size() != 0) std::abort();
    return 0;
  }
  const auto& q = engine.GetOrientationRing();
  const auto& t = engine.GetTimestampRing();
  if (q.size() != t.size()) std::abort();
  for (size_t i = 0; i < q.size(); ++i) {
    if (std::abs(q.at(i).norm() - 1) > 1e-12 || !std::isfinite(t.at(i))) std::abort();
    if (i > 0 && t.at(i) < t.at(i - 1)) std::abort();
  }
  Eigen::Quaterniond out;
  engine.GetOrientation(t.size() ? t.at(0) : 0.0, out);
  ByteVector again;
  engine.SerializeToBuffer(again);
  GyroProcessImpl second(-1, 6, 0);
  if (!second.LoadFromBuffer(again) || second.GetOrientationCount() != engine.GetOrientationCount()) std::abort();
  return 0;
}
