/*
 * Maps a type number to a newly made boundary that has no lens set yet; callers must check for
 * null on other numbers.
 */
#include "view_filters/boundary/create_project_boundry.h"

#include "view_filters/boundary/rectilinear_project_boundry.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"

namespace cvn {

ProjectBoundryPtr CreateProjectBoundry(int type) {
  switch (type) {
    case 0: return std::make_shared<StereoscopicProjectBoundry>();
    case 1: return std::make_shared<PerspectiveProjectBoundry>();
    default: return nullptr;
  }
}

}  // namespace cvn
