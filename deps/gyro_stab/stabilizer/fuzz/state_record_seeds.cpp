// Writes a few state records into the folder given: seeds <corpus folder>.
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

#include "stabilizer/gyro_process_impl.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
    return 2;
  }
  for (int n : {0, 1, 3, 17}) {
    cvn::Stabilizer::GyroProcessImpl engine(-1, 6, 0);
    // Set before the first store; n + 2 stays positive for the empty record too.
    engine.SetFixedCacheSize(n + 2);
    for (int i = 0; i < n; ++i) {
      // AngleAxisd needs a unit axis, or the quaternion would lose its unit length. The turn grows
      // by 0.1 rad every 5 ms, so n = 17 ends at 1.6 rad and 0.08 s.
      engine.StoreOrientation(Eigen::Quaterniond(Eigen::AngleAxisd(0.1 * i, Eigen::Vector3d(1, 2, 3).normalized())),
                              i * 0.005);
    }
    engine.UpdateCurrentOrientation();
    cvn::ByteVector bytes;
    engine.SerializeToBuffer(bytes);
    std::ofstream(std::string(argv[1]) + "/record_" + std::to_string(n), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
