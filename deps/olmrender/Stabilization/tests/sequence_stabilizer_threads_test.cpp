// The sequence stabiliser's two locks from several threads at once: its own
// mutex (pts list, loading) and the gyro filter's, always in that order.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Stabilization/sequence_stabilizer.h"
#include "extra_info/serializer/gyro_record.h"

namespace olmrender {
namespace {

constexpr int64_t kGyroStartMs = 5000;

// Four seconds of a camera rocking about x at 200 Hz, as 56-byte records.
std::shared_ptr<FixGyroData> RockingGyro() {
  std::vector<extra_info::GyroRecord> records;
  for (int i = 0; i < 800; ++i) {
    const double t = i / 200.0, w = 2 * M_PI * 1.3;
    extra_info::GyroRecord r{};
    r.timestamp = kGyroStartMs + i * 5;
    r.gx = 0.2 * w * std::cos(w * t);
    r.ay = -std::sin(0.2 * std::sin(w * t));
    r.az = -std::cos(0.2 * std::sin(w * t));
    records.push_back(r);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(records.data());
  auto buffer = std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(p, static_cast<int>(records.size() * sizeof(extra_info::GyroRecord))), 56);
  return std::make_shared<FixGyroData>(-1, static_cast<double>(kGyroStartMs), buffer);
}

std::vector<cvn::MediaSampleTime> Frames(int count) {
  std::vector<cvn::MediaSampleTime> pts;
  for (int i = 0; i < count; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
  return pts;
}

// A new pts list and a settings pass that carries one, from two threads,
// while a third asks for quaternions: the locks are never taken both ways
// round, and every answer stays a rotation.
TEST(SequenceStabilizerThreads, PtsListAndSettingsPassTakeTheLocksInOneOrder) {
  SequenceStabilizer s(RockingGyro(), StabType::kFullDirectional,
                       cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  s.SetVideoPtsList(Frames(60));
  ASSERT_EQ(s.LoadData(), 0);
  std::thread lists([&] {
    for (int i = 0; i < 20; ++i) s.SetVideoPtsList(Frames(60 + i));
  });
  std::thread settings([&] {
    for (int i = 0; i < 20; ++i) {
      SequenceStabilizer::FilterSettings f;
      f.pts = Frames(80 - i);
      f.nightMode = (i % 2) == 0;
      s.ApplyFilterSettings(f);
    }
  });
  std::thread queries([&] {
    for (int i = 0; i < 200; ++i) {
      const glm::quat q = s.GetFilterQuaternion(kGyroStartMs + 10.0 * i);
      EXPECT_NEAR(glm::length(q), 1.0f, 1e-4f);
    }
  });
  lists.join();
  settings.join();
  queries.join();
}

// A stop from another thread while the clip loads ends the load with 3 or
// lets it finish; it never races the loading thread.
TEST(SequenceStabilizerThreads, StopFromAnotherThread) {
  SequenceStabilizer s(RockingGyro(), StabType::kFullDirectional,
                       cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  s.SetBatchConsumeCount(1);
  s.SetVideoPtsList(Frames(60));
  int status = -1;
  std::thread loader([&] { status = s.LoadData(); });
  s.StopLoading();
  loader.join();
  EXPECT_TRUE(status == SequenceStabilizer::kStopped || status == SequenceStabilizer::kLoaded) << status;
}

}  // namespace
}  // namespace olmrender
