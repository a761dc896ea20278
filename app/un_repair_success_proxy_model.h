// The rows of the footage model that are not repaired successfully, in list order.
#pragma once

#include <QSortFilterProxyModel>

namespace repair {

class UnRepairSuccessProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
};

}  // namespace repair
