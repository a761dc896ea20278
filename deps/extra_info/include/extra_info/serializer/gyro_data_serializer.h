// Codec of a wrapped gyro frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extra_info/serializer/gyro_record.h"

namespace extra_info {

class GyroDataSerializer {
 public:
  virtual ~GyroDataSerializer() = default;
  // Replaces *records with the record bytes of the frame.
  virtual bool DeserializeGyro(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* records,
                               int64_t* timeOffset, int32_t* type) = 0;
  // Replaces *out.
  virtual bool SerializeGyro(const std::vector<GyroRecord>& records, int64_t timeOffset,
                             int32_t type, std::string* out) = 0;
};

}  // namespace extra_info
