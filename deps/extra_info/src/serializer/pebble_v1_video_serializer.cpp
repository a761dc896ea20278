#include "extra_info/serializer/pebble_v1_video_serializer.h"

#include "extra_info/serializer/metadata_keys.h"
#include "pebble_v1_record.h"

namespace extra_info {
namespace {

constexpr size_t kGpsOffset = 96;
constexpr size_t kSerialOffset = 160;
constexpr size_t kSerialLimit = 32;

}  // namespace

bool PebbleV1VideoSerializer::Deserialize(const std::string& buffer, MetadataMap* values) {
  using pebble_v1::At;
  std::string offset;
  if (buffer.size() < kSerialOffset || !pebble_v1::OffsetText(buffer, &offset)) return false;
  const double gps[3] = {At<double>(buffer, kGpsOffset), At<double>(buffer, kGpsOffset + 8),
                         At<double>(buffer, kGpsOffset + 16)};
  values->insert_or_assign(kKeyOffset, MetadataValue(offset));
  values->insert_or_assign(kKeyGps, MetadataValue(gps));
  values->insert_or_assign(kKeySerialNumber,
                           MetadataValue(pebble_v1::TextAt(buffer, kSerialOffset, kSerialLimit)));
  return true;
}

bool PebbleV1VideoSerializer::Serialize(std::string*, const MetadataMap&) { return false; }

bool PebbleV1VideoSerializer::DebugStringOfBuffer(const std::string&, std::string*) {
  return false;
}

}  // namespace extra_info
