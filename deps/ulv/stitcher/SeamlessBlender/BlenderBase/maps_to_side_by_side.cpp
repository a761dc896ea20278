#include "SeamlessBlender/BlenderBase/maps_to_side_by_side.h"

#include "lens_offset/wrap_sampling.h"

namespace cvn::stitcher {

// The blender's name for the lens offset library's merge of two lens maps.
void mapsToSideBySide(cv::Mat& map) { MergeLensMaps(map); }

}  // namespace cvn::stitcher
