#pragma once

#include "view_filters/boundary/project_boundry.h"

namespace cvn {

// 0 a stereographic boundary, 1 a perspective one, any other type none.
ProjectBoundryPtr CreateProjectBoundry(int type);

}  // namespace cvn
