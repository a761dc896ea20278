/*
 * Keeps the units in order in one vector and announces each change by index, after an insertion
 * but before a removal. Rejected calls are logged and change nothing.
 */
#include "model/repair_unit_list.h"

#include "llog/llog.h"

namespace repair {

bool RepairUnitList::AddUnit(const std::shared_ptr<BaseRepairUnit>& unit, int index) {
  if (!unit) {
    LLOG(ERROR) << "cannot add null";
    return false;
  }
  const int size = static_cast<int>(units_.size());
  if (index == -1) index = size;
  if (index < 0 || index >= size + 1) {
    LLOG(ERROR) << "index is invalid, index: " << index << ", size is " << size + 1;
    return false;
  }
  units_.insert(units_.begin() + index, unit);
  // Emitted after the insert, so a slot that calls GetUnit(index) directly finds the new unit.
  emit unitAdded(index);
  return true;
}

bool RepairUnitList::RemoveUnit(int index) {
  const int size = static_cast<int>(units_.size());
  if (index < 0 || index >= size) {
    LLOG(ERROR) << "index is invalid, index: " << index << ", size is " << size;
    return false;
  }
  // Emitted while the unit is still in the list; once erase has run, this index names another unit
  // or none.
  emit beforeUnitRemove(index);
  units_.erase(units_.begin() + index);
  return true;
}

bool RepairUnitList::RemoveUnit(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(WARNING) << "remove null";
    // A null unit counts as already gone, while a unit that is not found gives false.
    return true;
  }
  for (size_t i = 0; i < units_.size(); ++i) {
    if (units_[i] == unit) return RemoveUnit(static_cast<int>(i));
  }
  LLOG(VERBOSE) << "cannot found unit";
  return false;
}

std::shared_ptr<BaseRepairUnit> RepairUnitList::GetUnit(int index) const {
  const int size = static_cast<int>(units_.size());
  if (index < 0 || index >= size) {
    LLOG(ERROR) << "index is invalid, index: " << index << ", size is " << size;
    return nullptr;
  }
  return units_[index];
}

}  // namespace repair
