#pragma once

#include <array>
#include <string>

namespace vslam {
namespace tools {

// One binary test of the descriptor: bit set when the pixel at (x1, y1) is darker than at (x2, y2).
struct probed_pair {
    int x1, y1, x2, y2;
};

// Reads the 256 test pairs of OpenCV's ORB descriptor back from its output: a keypoint at angle 0
// is described on images holding one bright (or one dark) pixel, each bit's pair is the one pair
// of points that explains which probes set the bit. False, with the reason, when no single pair
// explains a bit.
bool probe_orb_pattern(std::array<probed_pair, 256>& pairs, std::string& error);

} // namespace tools
} // namespace vslam
