// The stitcher of a stitching clip of the 360 render stage, made on the
// stitch queue from the clip's render-model type and stabiliser.
#pragma once

#include <memory>

namespace olmrender {
class DynamicStitcher;
class RenderModelType;
class Stabilizer;
}  // namespace olmrender

namespace wek {
namespace frender {

// The stitcher with the type's settings that the export uses, set in the
// order the stage sets them: no application context (the stage waits for no
// renderer of its own), no blender switches B, C and E, the stitch type as
// the type gives it, and the per-stage trace (level 10) only when trace is
// set. None for an accuracy level other than 0 and 1, which the stitcher
// would stop the process on.
std::shared_ptr<olmrender::DynamicStitcher> NewExportStitcher(
    const olmrender::RenderModelType& type, const std::shared_ptr<olmrender::Stabilizer>& stabilizer, bool trace);

}  // namespace frender
}  // namespace wek
