// A render-model type and the dynamic stitcher of its stitching objects:
// building one, and whether one built for a type can serve another.
#pragma once

#include <memory>

namespace Kestrel {
class AppContext;
}

namespace olmrender {

class DynamicStitcher;
class RenderModelType;

// A stitcher configured with the type's stitching settings; none for an
// accuracy level other than 0 and 1.
std::shared_ptr<DynamicStitcher> CreateDynamicStitcher(const RenderModelType& type, Kestrel::AppContext* appContext);
// True at the first stitcher setting that differs; stitch preset C and the
// trace are not compared, nor the settings only the render objects use.
bool StitcherSettingsChanged(const RenderModelType& current, const RenderModelType& next);

}  // namespace olmrender
