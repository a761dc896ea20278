// Common base of the model classes: a JSON form over their Qt properties.
#pragma once

#include <QObject>

#include "model/json_serializable_data.h"

namespace repair {

class BaseModel : public QObject, public JsonSerializableData {
  Q_OBJECT
 public:
  explicit BaseModel(QObject* parent = nullptr) : QObject(parent) {}

  // One member per readable property (objectName excluded); properties whose
  // type Qt does not know are left out.
  QJsonObject SerializeToJson() override;
  // Sets every property named in json through its setter; always true.
  bool DeserializeFromJson(const QJsonObject& json) override;
};

}  // namespace repair
