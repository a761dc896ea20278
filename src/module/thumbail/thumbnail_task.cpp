#include "thumbail/thumbnail_task.h"

#include "model/repair_file_info.h"

namespace repair {

void ResolveMetaData(BaseRepairUnit& unit, std::shared_ptr<BaseMetaData>* primary,
                     std::shared_ptr<BaseMetaData>* secondary) {
  primary->reset();
  secondary->reset();
  switch (unit.GetStatus()) {
    case BaseRepairUnit::Status::UnRepair:
      if (unit.GetRepairInfo()) *primary = unit.GetRepairInfo()->GetRepairMeta();
      break;
    case BaseRepairUnit::Status::RepairSuccess:
      // The file the unit gives back: its export when the repair re-exported
      // it, else its rebuilt files (also when the stabilisation was left out).
      if (unit.GetResultExported()) {
        *primary = unit.GetRepairFinishstableMeta();
      } else {
        const auto infos = unit.GetRepairFileInfos();
        if (infos.size() > 0 && infos[0]) *primary = infos[0]->GetRepairFinishMeta();
        if (infos.size() > 1 && infos[1]) *secondary = infos[1]->GetRepairFinishMeta();
      }
      break;
    default:
      break;
  }
  if (*primary && (*primary)->GetOffset().isEmpty() && *secondary) std::swap(*primary, *secondary);
}

}  // namespace repair
