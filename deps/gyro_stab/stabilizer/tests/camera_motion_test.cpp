// A hand-held clip's gyro track written into a metadata trailer, read back
// through the trailer reader and the gyro parser, and integrated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "extra_info/memory_source.h"
#include "extra_info/reader/v3_reader.h"
#include "extra_info/serializer/gyro_data_parser.h"
#include "extra_info/writer/v3_writer.h"
#include "motion_fixture.h"
#include "stabilizer/gyro_stabilizer.h"

namespace cvn::Stabilizer {
namespace {

constexpr uint8_t kGyroFrame = 3;

// The records as the camera stores them: milliseconds and six values.
std::vector<uint8_t> GyroPayload(const std::vector<ImuSample>& samples) {
  std::vector<uint8_t> bytes;
  for (const ImuSample& s : samples) {
    extra_info::GyroRecord r{std::llround(s.time * 1000), s.acc[0], s.acc[1], s.acc[2],
                             s.gyro[0],                   s.gyro[1], s.gyro[2]};
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    bytes.insert(bytes.end(), p, p + sizeof r);
  }
  return bytes;
}

std::vector<ImuSample> ThroughTrailer(const std::vector<ImuSample>& samples) {
  const std::vector<uint8_t> media(256, 0x5a);
  extra_info::MemorySource source(media.data(), static_cast<int32_t>(media.size()));
  extra_info::ExtraInfoHeader header;
  header.version = 3;
  header.offset = static_cast<int64_t>(media.size());
  extra_info::V3Writer writer(&source, &header);
  const std::vector<uint8_t> payload = GyroPayload(samples);
  extra_info::FrameInfo frame{kGyroFrame, 1};
  EXPECT_EQ(writer.WriteFrame(&frame, payload.data(), static_cast<int32_t>(payload.size())), 0);

  extra_info::ExtraInfoHeader parsed;
  extra_info::V3Reader reader(&source, &parsed);
  EXPECT_EQ(reader.Parse(), 0);
  std::vector<uint8_t> read(payload.size());
  EXPECT_EQ(reader.ReadFrame(kGyroFrame, read.data(), static_cast<int32_t>(read.size()), 0), 0);

  extra_info::GyroDataParser parser(false, 0);
  EXPECT_TRUE(parser.Parse(read));
  std::vector<ImuSample> out;
  extra_info::GyroRecord r;
  while (parser.NextRecord(&r)) {
    ImuSample s;
    s.acc[0] = r.ax, s.acc[1] = r.ay, s.acc[2] = r.az;
    s.gyro[0] = r.gx, s.gyro[1] = r.gy, s.gyro[2] = r.gz;
    s.time = static_cast<double>(r.timestamp) / 1000.0;
    out.push_back(s);
  }
  return out;
}

// Within 0.5° of the true path over 10 s: the drift of the integrated world
// against the true one, and its tilt (gravity must stay vertical).
TEST(CameraMotionTest, HandHeldClipThroughTheTrailerStaysOnThePath) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const test::Motion path = test::HandHeld(seed, 0.0);
    test::SensorErrors errors;
    errors.gyroNoise = 0.004;
    errors.accelNoise = 0.02;
    // A calibrated camera's residual bias: moving all the time, the clip
    // gives the bias statistic no still window to learn it from.
    errors.gyroBias = Eigen::Vector3d(0.0005, -0.0003, 0.0004);
    errors.seed = seed;
    const std::vector<ImuSample> recorded = test::Record(path, 200, 11.2, errors);
    const std::vector<ImuSample> samples = ThroughTrailer(recorded);
    ASSERT_EQ(samples.size(), recorded.size());

    for (int algorithm : {10, 6}) {
      GyroStabilizer stabilizer(-1, algorithm, 1);
      ASSERT_EQ(stabilizer.Process(samples, false, true), 0);
      // The integration stores the orientation it reached at a record at the
      // middle of the step plus 1 ms: 1.5 ms early at 200 Hz.
      const double lead = algorithm == 10 ? 0.001 - 0.5 / 200 : 0.0;
      Eigen::Quaterniond q0;
      const double t0 = 1.0;  // the Kalman filter has settled from its first reading
      stabilizer.GetOrientation(q0, t0 + lead);
      // World offset between the integration's world and the true one.
      const Eigen::Quaterniond offset0 = path.orientation(t0) * q0;
      double drift = 0, tilt = 0;
      for (double t = t0; t <= t0 + 10; t += 0.05) {
        Eigen::Quaterniond q;
        stabilizer.GetOrientation(q, t + lead);
        const Eigen::Quaterniond offset = path.orientation(t) * q;
        drift = std::max(drift, test::AngleBetween(offset, offset0));
        const Eigen::Vector3d up = offset * Eigen::Vector3d(0, 0, 1);
        tilt = std::max(tilt, std::acos(std::min(1.0, up.z())));
      }
      EXPECT_LT(drift * 180 / M_PI, 0.5) << "seed " << seed << " algorithm " << algorithm;
      EXPECT_LT(tilt * 180 / M_PI, 0.5) << "seed " << seed << " algorithm " << algorithm;
    }
  }
}

}  // namespace
}  // namespace cvn::Stabilizer
