/*
 * Narrows a source model by comparing each row's status role with RepairSuccess; a row whose index
 * is not valid is kept.
 */
#include "un_repair_success_proxy_model.h"

#include "footage_view_model.h"

namespace repair {

bool UnRepairSuccessProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  const QModelIndex index = sourceModel()->index(source_row, filterKeyColumn(), source_parent);
  if (!index.isValid()) return true;
  return index.data(FootageViewModel::kStatusRole).toInt() !=
         static_cast<int>(BaseRepairUnit::Status::RepairSuccess);
}

}  // namespace repair
