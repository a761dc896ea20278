/*
 * Maps a type number to a newly made, default-constructed filter behind the common interface, so
 * callers need not include the concrete classes.
 */
#include "view_filters/footage/create_footage_filter.h"

#include "view_filters/footage/adaptive_viewport_filter.h"
#include "view_filters/footage/footage_filter_auto_fov.h"
#include "view_filters/footage/footage_rotation3d_filter_fir.h"
#include "view_filters/footage/footage_viewport_filter_fir.h"
#include "view_filters/footage/spline_smooth_filter.h"

namespace cvn {

FilterInterfPtr CreateFootageFilter(int type) {
  switch (type) {
    case 0: return std::make_shared<FootageViewportFilter_FIR>();
    case 1: return std::make_shared<FootageRotation3dFilter_FIR>();
    case 2: return std::make_shared<AdaptiveViewPortFilter>();
    case 3: return std::make_shared<SplineSmoothFilter>();
    case 4: return std::make_shared<FootageFilterAutoFov>();
    // An unknown number yields null, so the result must be checked before it is used.
    default: return nullptr;
  }
}

}  // namespace cvn
