// The rows of the footage model whose status is RepairSuccess, latest repair first.
#pragma once

#include <QSortFilterProxyModel>

namespace repair {

class RepairSuccessProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace repair
