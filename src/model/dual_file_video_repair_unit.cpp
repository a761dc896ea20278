/*
 * Adds the second lens file to the base unit and lists it after the first, so that the base's
 * metadata search and thread move cover both.
 */
#include "model/dual_file_video_repair_unit.h"

#include "model/model_util.h"

namespace repair {

DualFileVideoRepairUnit::DualFileVideoRepairUnit(const std::shared_ptr<RepairFileInfo>& first,
                                                 const std::shared_ptr<RepairFileInfo>& second)
    : dual_repair_info_(second) {
  // Base members cannot stand in this initializer list; assigning them directly emits no change
  // signal.
  type_ = Type::DualFileVideo;
  repair_info_ = first;
}

void DualFileVideoRepairUnit::SetDualRepairInfo(const std::shared_ptr<RepairFileInfo>& info) {
  if (AssignIfChanged(dual_repair_info_, info)) emit dualRepairInfoChanged(info);
}

std::vector<std::shared_ptr<RepairFileInfo>> DualFileVideoRepairUnit::GetRepairFileInfos() {
  // A missing second file is left out of the list, not given as a null entry.
  if (dual_repair_info_) return {repair_info_, dual_repair_info_};
  return {repair_info_};
}

}  // namespace repair
