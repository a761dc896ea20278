// How far each frame's smoothed orientation is pulled back onto the measured
// one around frames whose motion was not measured: 1 at a failed motion,
// ramps of about nine frames on either side, and every frame between two
// failures less than about 21 frames apart (or before a first failure within
// the first 21 frames) kept as measured.
#pragma once

#include <vector>

namespace cvn::visionstab {

// One weight per frame of a clip of frameCount frames, from the flags of its
// frameCount - 1 motions.
std::vector<float> ComputeFallbackWeights(const std::vector<bool>& motionValid, int frameCount);

}  // namespace cvn::visionstab
