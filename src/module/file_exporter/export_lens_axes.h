// Where each lens file of a unit shows in its export. A unit of one file a
// lens is stitched into a plane panorama whose pixels are the stitch
// template's (the plane's own half turn and the lens configuration's facing
// cancel): column c at longitude 360 (1 - c / width) degrees, row r at
// colatitude 180 r / height degrees. In it lens 0 looks along the template's
// +x and lens 1 along its -x, both turned by the offset's stitch rotation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "file_repair/repair_steps.h"
#include "model/base_meta_data.h"

namespace repair {

// The point of the panorama each lens file's lens looks at, in the order the
// export reads the files, for an export that stitches `lensFiles` files of
// one lens each; empty for any other export.
std::vector<PanoPoint> ExportLensAxes(const std::shared_ptr<BaseMetaData>& refer, std::size_t lensFiles);

// Those points for the lenses of an offset text; empty for an offset of
// other than two lenses.
std::vector<PanoPoint> LensAxesOfOffset(const std::string& offset);

}  // namespace repair
