// Prints the test pairs of OpenCV's ORB descriptor, probed from its output, as the rows of the
// pattern table in vslam/feature/orb_pattern.inc:
//   derive_orb_pattern > orb_pattern.inc
#include <cstdio>

#include "orb_pattern_probe.h"

int main() {
    std::array<vslam::tools::probed_pair, 256> pairs;
    std::string error;
    if (!vslam::tools::probe_orb_pattern(pairs, error)) {
        std::fprintf(stderr, "cannot probe the pattern: %s\n", error.c_str());
        return 1;
    }
    std::printf("// The 256 test pairs (x1, y1, x2, y2) of OpenCV's ORB descriptor, in bit order, as\n"
                "// derive_orb_pattern (deps/vslam/tools) reads them from cv::ORB's output.\n");
    for (const auto& p : pairs) {
        std::printf("{%d, %d, %d, %d},\n", p.x1, p.y1, p.x2, p.y2);
    }
    return 0;
}
