// A photo unit; the window offers no photo import, so nothing makes one yet.
#pragma once

#include "model/base_repair_unit.h"

namespace repair {

class ImageRepairUnit : public BaseRepairUnit {
  Q_OBJECT
 public:
  ImageRepairUnit() = default;
};

}  // namespace repair
