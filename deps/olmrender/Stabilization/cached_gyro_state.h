// Restores a gyro stabiliser from a cached state record. The stabiliser
// raises the reader's error for a buffer too short to hold the record's
// magic; a cache is outside input, so that is a failed load like any other.
#pragma once

#include <exception>

#include "stabilizer/gyro_stabilizer.h"

namespace olmrender {

inline bool LoadCachedGyroState(cvn::Stabilizer::GyroStabilizer& stabilizer, const cvn::ByteVector& record) {
  try {
    return stabilizer.LoadFromBuffer(record);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace olmrender
