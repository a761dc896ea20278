// The state record loader over arbitrary bytes: only a buffer too short for
// the magic raises the reader's error, and what it accepts is a store of
// orientations of unit length (within the loader's tolerance, kept as stored)
// and finite times whose record loads again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "stabilizer/gyro_process_impl.h"

using cvn::ByteVector;
using cvn::Stabilizer::GyroProcessImpl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteVector bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  GyroProcessImpl engine(-1, 6, 0);
  bool loaded = false;
  try {
    loaded = engine.LoadFromBuffer(bytes);
  } catch (const std::runtime_error&) {
    if (size >= 8) std::abort();
    return 0;
  }
  if (!loaded) {
    if (engine.GetOrientationCount() != 0 || engine.GetTimestampRing().size() != 0) std::abort();
    return 0;
  }
  const auto& q = engine.GetOrientationRing();
  const auto& t = engine.GetTimestampRing();
  for (size_t i = 0; i < q.size(); ++i) {
    if (std::abs(q.at(i).norm() - 1) > 1e-6) std::abort();
  }
  for (size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(t.at(i))) std::abort();
  }
  Eigen::Quaterniond out;
  engine.GetOrientation(t.size() ? t.at(0) : 0.0, out);
  ByteVector again;
  engine.SerializeToBuffer(again);
  GyroProcessImpl second(-1, 6, 0);
  if (!second.LoadFromBuffer(again) || second.GetOrientationCount() != engine.GetOrientationCount()) std::abort();
  return 0;
}
