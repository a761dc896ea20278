/*
 * Keeps the rows whose status role equals RepairSuccess and compares rows by their completion-time
 * text.
 */
#include "repair_success_proxy_model.h"

#include "footage_view_model.h"

namespace repair {

bool RepairSuccessProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  const QModelIndex index = sourceModel()->index(source_row, filterKeyColumn(), source_parent);
  // An index the source model cannot give, such as one for a key column of -1, is accepted without
  // a status check.
  if (!index.isValid()) return true;
  return index.data(FootageViewModel::kStatusRole).toInt() ==
         static_cast<int>(BaseRepairUnit::Status::RepairSuccess);
}

bool RepairSuccessProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Completion times are "yyyy-MM-dd hh:mm:ss" texts, which order as the times do.
  return left.data(FootageViewModel::kRepairCompleteTimeRole).toString() <
         right.data(FootageViewModel::kRepairCompleteTimeRole).toString();
}

}  // namespace repair
