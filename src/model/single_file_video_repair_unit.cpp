/*
 * Builds a unit around one file record and marks it as single-file video.
 */
#include "model/single_file_video_repair_unit.h"

namespace repair {

SingleFileVideoRepairUnit::SingleFileVideoRepairUnit(const std::shared_ptr<RepairFileInfo>& info) {
  type_ = Type::SingleFileVideo;
  repair_info_ = info;
}

}  // namespace repair
