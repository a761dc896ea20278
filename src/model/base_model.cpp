#include "model/base_model.h"

#include <QJsonValue>
#include <QMetaProperty>
#include <QVariant>

namespace repair {

namespace {

std::vector<QMetaProperty> SerializedProperties(const QObject* object) {
  std::vector<QMetaProperty> properties;
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (qstrcmp(property.name(), "objectName") == 0) continue;
    properties.push_back(property);
  }
  return properties;
}

}  // namespace

QJsonObject BaseModel::SerializeToJson() {
  QJsonObject json;
  for (const QMetaProperty& property : SerializedProperties(this)) {
    // A type unknown to Qt cannot be read into a variant; skip it quietly.
    if (!property.isEnumType() && property.userType() == QMetaType::UnknownType) continue;
    const QVariant value = property.read(this);
    if (!value.isValid()) continue;
    json.insert(QString::fromLatin1(property.name()), QJsonValue::fromVariant(value));
  }
  return json;
}

bool BaseModel::DeserializeFromJson(const QJsonObject& json) {
  for (const QMetaProperty& property : SerializedProperties(this)) {
    const QString name = QString::fromLatin1(property.name());
    if (!json.contains(name)) continue;
    if (!property.isEnumType() && property.userType() == QMetaType::UnknownType) continue;
    const QJsonValue value = json.value(name);
    // Qt writes an enumeration only from an int or a key text, not from a JSON number.
    if (property.isEnumType() && value.isDouble()) {
      property.write(this, QVariant(value.toInt()));
    } else {
      property.write(this, value.toVariant());
    }
  }
  return true;
}

}  // namespace repair
