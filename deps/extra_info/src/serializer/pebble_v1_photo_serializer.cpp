#include "extra_info/serializer/pebble_v1_photo_serializer.h"

#include "extra_info/serializer/gyro_record.h"
#include "extra_info/serializer/metadata_keys.h"
#include "pebble_v1_record.h"

namespace extra_info {
namespace {

constexpr size_t kGyroOffset = 96;
constexpr size_t kSerialOffset = 136;

}  // namespace

bool PebbleV1PhotoSerializer::Deserialize(const std::string& buffer, MetadataMap* values) {
  using pebble_v1::At;
  std::string offset;
  if (buffer.size() < kSerialOffset || !pebble_v1::OffsetText(buffer, &offset)) return false;
  GyroRecord gyro{};
  gyro.gx = At<float>(buffer, kGyroOffset);
  gyro.gy = At<float>(buffer, kGyroOffset + 4);
  gyro.gz = At<float>(buffer, kGyroOffset + 8);
  gyro.ax = At<float>(buffer, kGyroOffset + 12);
  gyro.ay = At<float>(buffer, kGyroOffset + 16);
  gyro.az = At<float>(buffer, kGyroOffset + 20);
  values->insert_or_assign(kKeyOffset, MetadataValue(offset));
  values->insert_or_assign(kKeyGyro, MetadataValue(gyro));
  values->insert_or_assign(kKeySerialNumber,
                           MetadataValue(pebble_v1::TextAt(buffer, kSerialOffset, buffer.size())));
  return true;
}

bool PebbleV1PhotoSerializer::Serialize(std::string*, const MetadataMap&) { return false; }

bool PebbleV1PhotoSerializer::DebugStringOfBuffer(const std::string&, std::string*) {
  return false;
}

}  // namespace extra_info
