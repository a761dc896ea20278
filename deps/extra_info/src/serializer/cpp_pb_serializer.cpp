/*
 * Converts between a metadata map and a protobuf message, and packs gyro records into a second
 * kind of protobuf frame. Both map directions go through the table from GetPbKeyTable: reading
 * runs every getter over the parsed message, writing looks up the setter for each map key. The
 * methods keep no state between calls.
 */
#include "extra_info/serializer/cpp_pb_serializer.h"

#include <google/protobuf/util/json_util.h>

#include <cstring>
#include <limits>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "llog/llog.h"
#include "pb_key_table.h"

namespace extra_info {

// Builds the shared table up front, so that the first conversion does not pay for it.
CppPbSerializer::CppPbSerializer() { GetPbKeyTable(); }

bool CppPbSerializer::Deserialize(const std::string& buffer, MetadataMap* values) {
  corvana::messages::ExtraMetadata message;
  if (!message.ParseFromString(buffer)) {
    LLOG(ERROR) << "failed to parse pb metadata";
    return false;
  }
  // Getters add or overwrite their own keys. The map is not cleared first, so keys the message
  // does not supply keep their earlier values.
  for (const auto& [key, entry] : GetPbKeyTable()) entry.getter(message, values);
  return true;
}

bool CppPbSerializer::Serialize(std::string* out, const MetadataMap& values) {
  const PbKeyTable& table = GetPbKeyTable();
  corvana::messages::ExtraMetadata message;
  for (const auto& [key, value] : values) {
    auto entry = table.find(key);
    // A key without a table entry is dropped silently, and the call still returns true.
    if (entry != table.end()) entry->second.setter(value, &message);
  }
  *out = message.SerializeAsString();
  return true;
}

bool CppPbSerializer::DebugStringOfBuffer(const std::string& buffer, std::string* text) {
  corvana::messages::ExtraMetadata message;
  if (!message.ParseFromString(buffer)) {
    LLOG(ERROR) << "failed to parse pb metadata";
    return false;
  }
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = true;
  options.always_print_primitive_fields = true;
  options.always_print_enums_as_ints = false;
  options.preserve_proto_field_names = true;
  std::string json;
  google::protobuf::util::MessageToJsonString(message, &json, options);
  text->append(json);
  return true;
}

bool CppPbSerializer::DeserializeGyro(const std::vector<uint8_t>& bytes,
                                      std::vector<uint8_t>* records, int64_t* timeOffset,
                                      int32_t* type) {
  // ParseFromArray takes an int length, so a larger size has to be refused before the cast.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  PBExtraData frame;
  if (!frame.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
  const PBGyroData& gyro = frame.gyrodata();
  records->assign(gyro.gyrodata().begin(), gyro.gyrodata().end());
  *timeOffset = gyro.timeoffset();
  *type = static_cast<int32_t>(gyro.type());
  return true;
}

bool CppPbSerializer::SerializeGyro(const std::vector<GyroRecord>& records, int64_t timeOffset,
                                    int32_t type, std::string* out) {
  PBExtraData frame;
  PBGyroData* gyro = frame.mutable_gyrodata();
  gyro->set_count(static_cast<int32_t>(records.size()));
  gyro->set_timeoffset(timeOffset);
  gyro->set_type(static_cast<PBGyroDataType>(type));
  std::string* bytes = gyro->mutable_gyrodata();
  bytes->resize(records.size() * sizeof(GyroRecord));
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!records.empty()) std::memcpy(&(*bytes)[0], records.data(), bytes->size());
  *out = frame.SerializeAsString();
  return true;
}

}  // namespace extra_info
