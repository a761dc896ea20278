// Writes a few bullet-time records into the folder given: seeds <corpus folder>.
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

#include "stabilizer/bullet_viewport_alys.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
    return 2;
  }
  for (int n : {0, 1, 4, 13}) {
    cvn::BulletViewportAlys b(-1, 1);
    b.swingAxes_.resize(3, n);
    for (int i = 0; i < n; ++i) {
      b.times_.push_back(0.02 * i);
      b.swingAxes_.col(i) = Eigen::Vector3d(std::sin(0.1 * i), 0, std::cos(0.1 * i));
      b.phaseTrack_.emplace_back(0.02 * i, 0.3 * i);
      // The up track has its own spacing in time: for n = 13 it ends at 0.396 while times_ ends at
      // 0.24, so the two timelines differ.
      b.upTrack_.push_back(Eigen::Vector3d(std::cos(0.2 * i), std::sin(0.2 * i), 0));
      b.upTrackTimes_.push_back(0.033 * i);
    }
    // Keeps 0 <= segBegin_ <= segEnd_ < n when there are entries: n = 13 gives 3 and 12, n = 1
    // gives 0 and 0. An empty record stores 0 for both.
    b.segBegin_ = n / 4;
    b.segEnd_ = n > 0 ? n - 1 : 0;
    b.axisTilted_ = n % 2 == 1;
    b.upMode_ = n % 3;
    cvn::ByteVector bytes;
    b.Serialize(bytes);
    std::ofstream(std::string(argv[1]) + "/bullet_" + std::to_string(n), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
