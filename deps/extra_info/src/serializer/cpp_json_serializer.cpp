#include "extra_info/serializer/cpp_json_serializer.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "extra_info/serializer/gyro_record.h"
#include "extra_info/serializer/metadata_keys.h"
#include "llog/llog.h"
#include "utf8.h"

namespace extra_info {
namespace {

using nlohmann::json;

constexpr double kStandardGravity = 9.80665;
constexpr double kPi = 3.141592653589793;

// A member whose value is null or an empty array or object counts as absent.
bool Present(const json& value) { return !value.empty(); }

bool NonEmptyObject(const json& value) { return value.is_object() && !value.empty(); }

// A content error found while reading; the caller reports it.
struct BadMember {
  std::string message;
};

void Put(MetadataMap* values, const char* key, const void* data, size_t length) {
  values->insert_or_assign(key, MetadataValue(std::string(static_cast<const char*>(data), length)));
}

void PutText(MetadataMap* values, const char* key, const json& value) {
  if (!Present(value)) return;
  if (!value.is_string()) throw BadMember{std::string("type must be string, but is ") + value.type_name()};
  values->insert_or_assign(key, MetadataValue(value.get<std::string>()));
}

void PutBool(MetadataMap* values, const char* key, const json& value) {
  if (!Present(value)) return;
  if (!value.is_boolean()) throw BadMember{std::string("type must be boolean, but is ") + value.type_name()};
  const uint8_t byte = value.get<bool>() ? 1 : 0;
  Put(values, key, &byte, 1);
}

void PutInteger(MetadataMap* values, const char* key, const json& value) {
  int64_t number;
  if (value.is_number_unsigned()) {
    const uint64_t bits = value.get<uint64_t>();
    std::memcpy(&number, &bits, 8);
  } else if (value.is_number_integer()) {
    number = value.get<int64_t>();
  } else {
    return;
  }
  Put(values, key, &number, 8);
}

double Component(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw BadMember{std::string("type must be number, but is null")};
  if (!it->is_number()) throw BadMember{std::string("type must be number, but is ") + it->type_name()};
  return it->get<double>();
}

void PutDoubles(MetadataMap* values, const char* key, const json& object,
                std::initializer_list<const char*> names) {
  if (!NonEmptyObject(object)) return;
  std::string record;
  for (const char* name : names) {
    const double component = Component(object, name);
    record.append(reinterpret_cast<const char*>(&component), sizeof(double));
  }
  values->insert_or_assign(key, MetadataValue(record));
}

// The document keeps acceleration in m/s^2 and angular rate in degrees per second.
void PutGyro(MetadataMap* values, const json& object) {
  if (!NonEmptyObject(object)) return;
  GyroRecord record{};
  record.ax = Component(object, "gx") / kStandardGravity;
  record.ay = Component(object, "gy") / kStandardGravity;
  record.az = Component(object, "gz") / kStandardGravity;
  record.gx = Component(object, "ax") / 180 * kPi;
  record.gy = Component(object, "ay") / 180 * kPi;
  record.gz = Component(object, "az") / 180 * kPi;
  Put(values, kKeyGyro, &record, sizeof(record));
}

void ReadInfo(const json& info, MetadataMap* values) {
  for (const auto& [name, value] : info.items()) {
    if (name == "serialNumber") PutText(values, kKeySerialNumber, value);
    else if (name == "cameraType") PutText(values, kKeyCameraType, value);
    else if (name == "firmwareVersion") PutText(values, kKeyFwVersion, value);
    else if (name == "offset") PutText(values, kKeyOffset, value);
    else if (name == "ip") PutText(values, kKeyIp, value);
    else if (name == "creationTime") PutInteger(values, kKeyCreationTime, value);
    else if (name == "exportTime") PutInteger(values, kKeyExportTime, value);
    else if (name == "gps") PutDoubles(values, kKeyGps, value, {"latitude", "longitude", "altitude"});
    else if (name == "gyro") PutGyro(values, value);
    else if (name == "orientation") PutDoubles(values, kKeyOrientation, value, {"x", "y", "z", "w"});
  }
}

void ReadExtraData(const json& extra, MetadataMap* values) {
  for (const auto& [name, value] : extra.items()) {
    if (name == "filter") PutText(values, kKeyFilter, value);
    else if (name == "befilter") PutText(values, kKeyBefilter, value);
    else if (name == "rmPurple") PutBool(values, kKeyRmPurple, value);
    else if (name == "gyroEnabled") PutBool(values, kKeyGyroCalibrateMode, value);
    else if (name == "eulerEnabled") PutBool(values, kKeyEulerEnable, value);
    else if (name == "euler") PutDoubles(values, kKeyEuler, value, {"pitch", "yaw", "roll"});
  }
}

double DoubleAt(const MetadataValue& value, size_t index) {
  double number;
  std::memcpy(&number, value.Data() + 8 * index, sizeof(double));
  return number;
}

json Doubles(const MetadataValue& value, std::initializer_list<const char*> names, size_t first = 0) {
  json object = json::object();
  size_t index = first;
  for (const char* name : names) object[name] = DoubleAt(value, index++);
  return object;
}

}  // namespace

bool CppJsonSerializer::Deserialize(const std::string& buffer, MetadataMap* values) {
  // Read into a scratch map so that bad content leaves the caller's map as it was.
  MetadataMap found;
  try {
    const json document = json::parse(buffer);
    if (!document.is_object()) throw BadMember{"the document is not an object"};
    for (const auto& [name, value] : document.items()) {
      if (name == "fileType") {
        PutText(&found, kKeyFileType, value);
      } else if (name == "info" && NonEmptyObject(value)) {
        ReadInfo(value, &found);
      } else if (name == "extraData" && NonEmptyObject(value)) {
        ReadExtraData(value, &found);
      }
    }
  } catch (const json::exception& e) {
    LLOG(ERROR) << "v2 parse json error : "
                << (e.what() != nullptr ? e.what() : "null");
    return false;
  } catch (const BadMember& e) {
    LLOG(ERROR) << "v2 parse json error : "
                << e.message;
    return false;
  }
  for (auto& [key, value] : found) values->insert_or_assign(key, std::move(value));
  return true;
}

bool CppJsonSerializer::Serialize(std::string* out, const MetadataMap& values) {
  struct Member {
    const char* key;
    const char* object;  // null for the top level
    const char* name;
  };
  static const Member kTexts[] = {
      {kKeyFileType, nullptr, "fileType"},     {kKeySerialNumber, "info", "serialNumber"},
      {kKeyCameraType, "info", "cameraType"},  {kKeyFwVersion, "info", "firmwareVersion"},
      {kKeyOffset, "info", "offset"},          {kKeyIp, "info", "ip"},
      {kKeyFilter, "extraData", "filter"},     {kKeyBefilter, "extraData", "befilter"},
  };
  static const Member kIntegers[] = {
      {kKeyCreationTime, "info", "creationTime"},
      {kKeyExportTime, "info", "exportTime"},
  };
  static const Member kFlags[] = {
      {kKeyRmPurple, "extraData", "rmPurple"},
      {kKeyGyroCalibrateMode, "extraData", "gyroEnabled"},
      {kKeyEulerEnable, "extraData", "eulerEnabled"},
  };
  auto find = [](const auto& table, const std::string& key) -> const Member* {
    for (const Member& member : table) {
      if (key == member.key) return &member;
    }
    return nullptr;
  };

  json document = json::object();
  document["version"] = 1;
  auto slot = [&document](const Member& member) -> json& {
    return member.object == nullptr ? document[member.name] : document[member.object][member.name];
  };
  for (const auto& [key, value] : values) {
    if (const Member* member = find(kTexts, key)) {
      std::string bytes = value.ToString();
      if (!IsValidUtf8(bytes)) {
        LLOG(WARNING) << "extra_info::CppJsonSerializer::Serialize: value of \"" << key
                      << "\" is not valid UTF-8, not written";
        continue;
      }
      slot(*member) = std::move(bytes);
    } else if (const Member* member = find(kIntegers, key)) {
      int64_t number = 0;
      if (value.Length() > 0) {
        std::memcpy(&number, value.Data(), std::min<uint64_t>(sizeof(number), value.Length()));
      }
      slot(*member) = number;
    } else if (const Member* member = find(kFlags, key)) {
      slot(*member) = value.Length() > 0 && value.Data()[0] != 0;
    } else if (key == kKeyGps && value.Length() >= 24) {
      document["info"]["gps"] = Doubles(value, {"latitude", "longitude", "altitude"});
    } else if (key == kKeyOrientation && value.Length() >= 32) {
      document["info"]["orientation"] = Doubles(value, {"x", "y", "z", "w"});
    } else if (key == kKeyEuler && value.Length() >= 24) {
      document["extraData"]["euler"] = Doubles(value, {"pitch", "yaw", "roll"});
    } else if (key == kKeyGyro && value.Length() >= sizeof(GyroRecord)) {
      // Written as stored: the accelerometer under "g*", the gyroscope under "a*".
      json gyro = Doubles(value, {"gx", "gy", "gz"}, 1);
      gyro.update(Doubles(value, {"ax", "ay", "az"}, 4));
      document["info"]["gyro"] = gyro;
    }
  }
  *out = document.dump();
  return true;
}

bool CppJsonSerializer::DebugStringOfBuffer(const std::string& buffer, std::string* text) {
  *text = buffer;
  return true;
}

}  // namespace extra_info
