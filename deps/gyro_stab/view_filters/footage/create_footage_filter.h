// Factory of the footage filters by footage filter type number.
#pragma once

#include "view_filters/footage/filter_interf.h"

namespace cvn {

// 0 viewport, 1 rotation 3D, 2 adaptive viewport, 3 spline smoothing, 4
// automatic field of view; an empty pointer for every other type.
FilterInterfPtr CreateFootageFilter(int type);

}  // namespace cvn
