/*
 * Gives a model object its JSON text and reads nested members back. The text forms and the stream
 * operator all end in the virtual SerializeToJson, so a subclass that overrides it changes all of
 * them at once.
 */
#include "model/json_serializable_data.h"

#include <QJsonDocument>

#include "llog/llog.h"

namespace repair {

QString JsonSerializableData::ToJsonString() {
  return QString::fromUtf8(QJsonDocument(SerializeToJson()).toJson(QJsonDocument::Compact));
}

std::string JsonSerializableData::ToStdString() { return ToJsonString().toUtf8().toStdString(); }

// The base bodies only log and return an empty object or false, so a subclass may override just
// the direction it uses.
QJsonObject JsonSerializableData::SerializeToJson() {
  LLOG(ERROR) << "you should overwrite this func before use";
  return QJsonObject();
}

bool JsonSerializableData::DeserializeFromJson(const QJsonObject&) {
  LLOG(ERROR) << "you should overwrite this func before use";
  return false;
}

void DeserializeMember(const QJsonObject& json, const QString& key, JsonSerializableData* target) {
  if (target == nullptr || !json.contains(key)) return;
  target->DeserializeFromJson(json.value(key).toObject());
}

// Forwards a null pointer too; the raw-pointer overload ignores it.
void DeserializeMember(const QJsonObject& json, const QString& key,
                       const std::shared_ptr<JsonSerializableData>& target) {
  DeserializeMember(json, key, target.get());
}

std::ostream& operator<<(std::ostream& os, JsonSerializableData& data) {
  return os << data.ToStdString();
}

}  // namespace repair
