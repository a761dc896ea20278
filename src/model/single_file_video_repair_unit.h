// A unit of one video file.
#pragma once

#include "model/base_repair_unit.h"

namespace repair {

class SingleFileVideoRepairUnit : public BaseRepairUnit {
  Q_OBJECT
 public:
  explicit SingleFileVideoRepairUnit(const std::shared_ptr<RepairFileInfo>& info);
};

}  // namespace repair
