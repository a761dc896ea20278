// A unit of a dual-lens recording: the first lens file in repairInfo, the
// second (null while it is missing) in dualRepairInfo.
#pragma once

#include "model/base_repair_unit.h"

namespace repair {

class DualFileVideoRepairUnit : public BaseRepairUnit {
  Q_OBJECT
  Q_PROPERTY(std::shared_ptr<RepairFileInfo> dualRepairInfo READ GetDualRepairInfo WRITE SetDualRepairInfo NOTIFY dualRepairInfoChanged)
 public:
  DualFileVideoRepairUnit(const std::shared_ptr<RepairFileInfo>& first,
                          const std::shared_ptr<RepairFileInfo>& second);

  std::shared_ptr<RepairFileInfo> GetDualRepairInfo() const { return dual_repair_info_; }
  void SetDualRepairInfo(const std::shared_ptr<RepairFileInfo>& info);
  bool HasDualRepairInfo() const { return dual_repair_info_ != nullptr; }

  std::vector<std::shared_ptr<RepairFileInfo>> GetRepairFileInfos() override;

 signals:
  void dualRepairInfoChanged(std::shared_ptr<RepairFileInfo> dualRepairInfo);

 private:
  std::shared_ptr<RepairFileInfo> dual_repair_info_;
};

}  // namespace repair
