// Makes the gyro stabilisers of a recording's lenses follow the first one, up
// to their smoothed relative rotation.
#pragma once

#include <memory>
#include <vector>

#include "lens/rotation_helpers.h"
#include "stabilizer/gyro_stabilizer.h"

namespace glidelock {

// Rewrites the stored orientations of every stabiliser after the first (none
// may be in use meanwhile); offsets holds one rotation per stabiliser. 0, or
// −1 with nothing changed when an offset or a stabiliser is missing or their
// common time range is shorter than half a sample step.
int AlignStabilizers(const std::vector<std::shared_ptr<cvn::Stabilizer::GyroStabilizer>>& stabilizers,
                     const cvn::QuaternionList& offsets);

// Three passes of three-point smoothing that keep every sample within
// acos(cosLimit) of its raw value; the ends stay.
void SmoothRelativeRotations(cvn::QuaternionList& rotations, double cosLimit);

}  // namespace glidelock
