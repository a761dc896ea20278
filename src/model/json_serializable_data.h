// The JSON form of model objects.
#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <ostream>
#include <string>

namespace repair {

class JsonSerializableData {
 public:
  virtual ~JsonSerializableData() = default;
  // Compact JSON text of SerializeToJson.
  virtual QString ToJsonString();
  // ToJsonString as UTF-8.
  virtual std::string ToStdString();
  virtual QJsonObject SerializeToJson();
  virtual bool DeserializeFromJson(const QJsonObject& json);
};

// Reads json[key] into target when the key is present (a non-object value
// reads as an empty object).
void DeserializeMember(const QJsonObject& json, const QString& key, JsonSerializableData* target);
void DeserializeMember(const QJsonObject& json, const QString& key,
                       const std::shared_ptr<JsonSerializableData>& target);

std::ostream& operator<<(std::ostream& os, JsonSerializableData& data);

}  // namespace repair
