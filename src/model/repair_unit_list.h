// The ordered list of the repair units the application shows; it owns them.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "model/base_repair_unit.h"

namespace repair {

class RepairUnitList : public QObject {
  Q_OBJECT
 public:
  RepairUnitList() = default;

  // Inserts before the element at index (-1 appends); refuses null and
  // indexes outside 0..size.
  bool AddUnit(const std::shared_ptr<BaseRepairUnit>& unit, int index = -1);
  bool RemoveUnit(int index);
  bool RemoveUnit(const std::shared_ptr<BaseRepairUnit>& unit);
  std::shared_ptr<BaseRepairUnit> GetUnit(int index) const;
  const std::vector<std::shared_ptr<BaseRepairUnit>>& Units() const { return units_; }
  size_t Size() const { return units_.size(); }

 signals:
  void unitAdded(int index);
  void beforeUnitRemove(int index);

 private:
  std::vector<std::shared_ptr<BaseRepairUnit>> units_;
};

}  // namespace repair
