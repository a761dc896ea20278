// One cover to draw: where it goes, how large, for which unit, and the
// unit's status and metadata as they were when the task was queued (the
// service thread never reads the live unit, which the GUI thread changes).
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "model/base_meta_data.h"
#include "model/base_repair_unit.h"

namespace repair {

struct ThumbnailTask {
  QString thumbnail_id;
  std::string output_path;  // UTF-8
  int width = 720;
  int height = 720;
  int type = 0;       // 1 the cover of a listed unit, 2 of a repaired unit
  int keep_size = 0;  // non-zero: width and height stay as they are
  std::shared_ptr<BaseRepairUnit> unit;

  // Filled by the service when the task is queued.
  std::shared_ptr<BaseMetaData> primary;
  std::shared_ptr<BaseMetaData> secondary;
};

// The metadata a cover is drawn from, by the unit's status: the listed file
// before a repair, the files the repair gave back after one;
// a primary without an offset swaps with a secondary that has one.
void ResolveMetaData(BaseRepairUnit& unit, std::shared_ptr<BaseMetaData>* primary,
                     std::shared_ptr<BaseMetaData>* secondary);

}  // namespace repair
