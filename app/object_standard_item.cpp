/*
 * Writes a role only when its value differs, then signals that role for this item's index.
 */
#include "object_standard_item.h"

namespace repair {

void ObjectStandardItem::setData(const QVariant& value, int role) {
  if (data(role) == value) return;
  QStandardItem::setData(value, role);
  const QModelIndex own = index();
  emit dataChanged(own, own, QVector<int>{role});
}

}  // namespace repair
