// One row of the footage model: a standard item that announces each changed role.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QStandardItem>
#include <QVector>

namespace repair {

class ObjectStandardItem : public QObject, public QStandardItem {
  Q_OBJECT
 public:
  ObjectStandardItem() = default;

  // Stores the value only when it differs, then emits dataChanged for that role.
  void setData(const QVariant& value, int role) override;

 signals:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QVector<int>& roles = QVector<int>());
};

}  // namespace repair
