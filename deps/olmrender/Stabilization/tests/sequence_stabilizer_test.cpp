/*
 * Drives the whole stabiliser on a synthetic camera motion whose rates and gravity are known in
 * closed form. The records go through a trailer writer and reader, become gyro data, and are
 * loaded by a SequenceStabilizer; its answers are then compared with a core fed directly, with a
 * second stabiliser, or with expected log lines and status codes. Settings that shape the load,
 * such as the list of frame times, the second IMU, multi-batch or cached state, are made before
 * LoadData. Calls made after it are checked through the change count and the times held by the
 * rebuilt filter. Times are milliseconds in the stabiliser and seconds in the core and the filter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "Stabilization/sequence_stabilizer.h"
#include "extra_info/memory_source.h"
#include "extra_info/reader/v3_reader.h"
#include "extra_info/serializer/gyro_record.h"
#include "extra_info/writer/v3_writer.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

// The frame type under which the gyro payload is written and then asked for again; both sides of
// the round trip have to use the same one.
constexpr uint8_t kGyroFrame = 3;
// The gyro clock does not start at zero, so a conversion that forgot the offset would ask for
// times before the first record.
constexpr double kGyroStartMs = 5000;

// A camera rocking about x (0.2 rad at 1.3 Hz) while it pans about z, at
// 200 Hz on the gyro clock from kGyroStartMs: body rate and gravity in g.
std::vector<extra_info::GyroRecord> RockingCamera(double seconds) {
  std::vector<extra_info::GyroRecord> records;
  const double w = 2 * M_PI * 1.3;
  // Six seconds give 1200 records, stamped 5000 to 10995 in steps of 5 ms.
  for (int i = 0; i < seconds * 200; ++i) {
    const double t = i / 200.0;
    const double theta = 0.2 * std::sin(w * t);
    extra_info::GyroRecord r{};
    r.timestamp = static_cast<int64_t>(kGyroStartMs) + i * 5;
    // The derivative of theta, so that integrating gx gives back the rocking angle. Its peak is
    // 0.2 * 8.17 = 1.63 rad/s, far below the 2000 degrees per second beyond which records are
    // dropped.
    r.gx = 0.2 * w * std::cos(w * t);
    // The pan is 0.3 rad/s about the upright axis; turned into the tilted body it splits between y
    // and z. Gravity below is tilted by the same theta, so the gyro and accelerometer tell of one
    // and the same motion.
    r.gy = 0.3 * std::sin(theta);
    r.gz = 0.3 * std::cos(theta);
    r.ax = 0;
    r.ay = -std::sin(theta);
    r.az = -std::cos(theta);
    records.push_back(r);
  }
  return records;
}

// The records written into a camera trailer by our writer and read back.
std::vector<uint8_t> ThroughTrailer(const std::vector<extra_info::GyroRecord>& records) {
  const auto* p = reinterpret_cast<const uint8_t*>(records.data());
  const std::vector<uint8_t> payload(p, p + records.size() * sizeof(extra_info::GyroRecord));
  const std::vector<uint8_t> media(512, 0x5a);
  extra_info::MemorySource source(media.data(), static_cast<int32_t>(media.size()));
  extra_info::ExtraInfoHeader header;
  header.version = 3;
  // The trailer is to begin where the 512 media bytes end. The writer takes its starting point
  // from this header, so it has to be filled in before the writer is used.
  header.offset = static_cast<int64_t>(media.size());
  extra_info::V3Writer writer(&source, &header);
  extra_info::FrameInfo frame{kGyroFrame, 1};
  EXPECT_EQ(writer.WriteFrame(&frame, payload.data(), static_cast<int32_t>(payload.size())), 0);
  // The reader gets a blank header of its own, so all it knows must come from the bytes written
  // and not from the writer's state. Parse has to run before ReadFrame, which looks up the frame
  // it found.
  extra_info::ExtraInfoHeader parsed;
  extra_info::V3Reader reader(&source, &parsed);
  EXPECT_EQ(reader.Parse(), 0);
  // The buffer is sized from the payload that was written, and callers compare or load exactly
  // these bytes, so a wrong round trip shows up in every test here.
  std::vector<uint8_t> read(payload.size());
  EXPECT_EQ(reader.ReadFrame(kGyroFrame, read.data(), static_cast<int32_t>(read.size()), 0), 0);
  return read;
}

std::shared_ptr<RawDataMemBuffer> Buffer(const std::vector<uint8_t>& bytes) {
  // 56 is the size of one gyro record, an 8-byte time and six doubles. Several callers hand in a
  // temporary vector, so the buffer must not depend on `bytes` after the call.
  return std::make_shared<RawDataMemBuffer>(awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())),
                                            56);
}

std::vector<cvn::ImuSample> Samples(const std::vector<extra_info::GyroRecord>& records) {
  std::vector<cvn::ImuSample> out;
  for (const auto& r : records) {
    cvn::ImuSample s;
    s.acc[0] = r.ax, s.acc[1] = r.ay, s.acc[2] = r.az;
    s.gyro[0] = r.gx, s.gyro[1] = r.gy, s.gyro[2] = r.gz;
    // The core counts in seconds while the records count in milliseconds; acceleration and rates
    // are passed on unchanged.
    s.time = r.timestamp / 1000.0;
    out.push_back(s);
  }
  return out;
}

glm::quat Expected(const Eigen::Quaterniond& q) {
  // Brings a core orientation into the form the stabiliser answers in: narrowed to float, turned
  // into the render coordinates, then inverted. The inverse comes last, so both steps must stay in
  // this order for the comparison to hold.
  const glm::quat r = ApplyQuatCoordinateTransform(
      glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                static_cast<float>(q.z())));
  return glm::inverse(r);
}

// The angle between two rotations from the chord, which keeps small angles
// that acos of a float dot product rounds away.
double AngleDeg(const glm::quat& a, const glm::quat& b) {
  // q and -q are the same rotation, so b is flipped to the side of a first; otherwise equal
  // rotations could measure as 360 degrees apart.
  const glm::quat c = glm::dot(a, b) < 0 ? -b : b;
  const glm::vec4 d(a.x - c.x, a.y - c.y, a.z - c.z, a.w - c.w);
  // Unit quaternions of rotations d apart have a chord of 2 sin(d / 4), which gives d = 4
  // asin(chord / 2); 90 degrees has a chord of 0.765. The order of the arguments of min matters:
  // for a NaN chord it yields 1.0, so the angle reads 360 degrees and fails the upper limits set
  // on it.
  return 4.0 * std::asin(std::min(1.0, glm::length(d) / 2.0)) * 180.0 / M_PI;
}

std::vector<cvn::MediaSampleTime> Frames(int count) {
  std::vector<cvn::MediaSampleTime> pts;
  // Frames of segment 0 at exactly 30 a second: frame 10 stands at 333.3 ms, and Frames(150)
  // covers five seconds, less than the six of the usual camera.
  for (int i = 0; i < count; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
  return pts;
}

TEST(SequenceStabilizerTest, TrailerGyroAnswersTheCoreAtConvertedTimes) {
  const auto records = RockingCamera(6);
  const std::vector<uint8_t> payload = ThroughTrailer(records);
  auto gyro = std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload));
  SequenceStabilizer stabilizer(gyro, StabType::kFullDirectional,
                                cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  // The frame times are set before the load, which feeds them to the filter.
  stabilizer.SetVideoPtsList(Frames(150));
  ASSERT_EQ(stabilizer.LoadData(), SequenceStabilizer::kLoaded);
  EXPECT_EQ(stabilizer.LoadData(), SequenceStabilizer::kAlreadyLoaded);

  // An independent core gets the same samples without trailer, buffers or time conversion.
  // Whatever the stabiliser adds on the way must therefore leave the orientations as they are,
  // apart from the change of form made in Expected.
  cvn::Stabilizer::GyroStabilizer core(-1, 10, 1);
  // The cache is given room for one orientation per record, so that early times can still be asked
  // after the whole clip was processed.
  core.SetFixedCacheSize(static_cast<int32_t>(records.size()));
  ASSERT_EQ(core.Process(Samples(records), true, false), 0);

  std::printf("%5s %9s | %-34s | %-34s\n", "frame", "gyro ms", "stabiliser x y z w", "filter x y z w");
  for (int frame = 0; frame < 150; frame += 10) {
    const double videoMs = frame * 1000.0 / 30.0;
    const double t = stabilizer.ToGyroTimeMs(cvn::MediaSampleTime(0, videoMs), 0);
    // Without exposure or time-lapse data the conversion is just the segment's offset: frame 30 at
    // 1000 ms becomes 6000.
    EXPECT_DOUBLE_EQ(t, kGyroStartMs + videoMs);
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    core.GetOrientation(q, t / 1000.0);
    const glm::quat s = stabilizer.GetStabilizerQuaternion(t);
    EXPECT_LT(AngleDeg(s, Expected(q)), 1e-4) << frame;
    const glm::quat f = stabilizer.GetFilterQuaternion(t);
    // The filter's smoothed view has no closed form to compare with, so only its unit length is
    // checked; the values go to the printed table.
    EXPECT_NEAR(glm::length(f), 1.0f, 1e-4f);
    std::printf("%5d %9.2f | %8.5f %8.5f %8.5f %8.5f | %8.5f %8.5f %8.5f %8.5f\n", frame, t, s.x, s.y, s.z, s.w, f.x,
                f.y, f.z, f.w);
  }
  // Many times in one call answer as one at a time.
  const std::vector<double> times = {5100.0, 5200.0, 5000.0, 7000.0};
  const auto many = stabilizer.GetMultipleStabilizerQuaternions(times);
  ASSERT_EQ(many.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_LT(AngleDeg(many[i], stabilizer.GetStabilizerQuaternion(times[i])), 1e-4);
  }
  EXPECT_TRUE(stabilizer.GetMultipleStabilizerQuaternions({}).empty());
  // A frame of a segment without a gyro offset is asked at gyro time 0.
  EXPECT_EQ(stabilizer.ToGyroTimeMs(cvn::MediaSampleTime(3, 40.0), 0), 0.0);
}

// The second IMU is aligned to the first, mounted as the cameras mount it
// (turned half about z) or otherwise: its core follows the primary's
// orientations.
TEST(SequenceStabilizerTest, SecondImuIsAlignedToTheFirst) {
  struct Case {
    const char* name;
    std::function<void(extra_info::GyroRecord&)> mount;
  };
  const Case cases[] = {
      {"half turn about z", [](extra_info::GyroRecord& r) {
         r.ax = -r.ax, r.ay = -r.ay, r.gx = -r.gx, r.gy = -r.gy;
       }},
      {"quarter turn about z", [](extra_info::GyroRecord& r) {
         // Swapping and then negating y is a quarter turn: (1, 2) becomes (2, -1). Acceleration
         // and rates get the same turn, as both are measured by the same rigidly mounted sensor.
         std::swap(r.ax, r.ay), std::swap(r.gx, r.gy);
         r.ay = -r.ay, r.gy = -r.gy;
       }},
  };
  for (const Case& c : cases) {
    auto records = RockingCamera(6);
    const std::vector<uint8_t> payload = ThroughTrailer(records);
    // The mounting is applied only after the first payload was made from the unturned records;
    // both payloads then describe one motion seen by two sensors.
    for (auto& r : records) c.mount(r);
    const std::vector<uint8_t> secondPayload = ThroughTrailer(records);
    SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                  std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(secondPayload)), nullptr,
                                  nullptr, nullptr, StabType::kFullDirectional,
                                  cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE, false, 0.0f);
    // Passing the second gyro data is not enough: the second core is built only when its use is
    // switched on, and that has to happen before the load.
    stabilizer.SetUseSecondaryImu(true);
    stabilizer.SetVideoPtsList(Frames(150));
    ASSERT_EQ(stabilizer.LoadData(), 0) << c.name;
    // The primary core comes first and the secondary second. Exactly two are required here, since
    // both are read by index below.
    const auto cores = stabilizer.GetMultiCvnStabilizers();
    ASSERT_EQ(cores.size(), 2u) << c.name;
    std::printf("%s\n%9s | %-34s | %-34s | %s\n", c.name, "gyro ms", "primary core x y z w", "secondary core x y z w",
                "deg");
    // Half a second at the start and about as much at the end of the clip is left out of the
    // comparison.
    for (double t = 5500; t <= 10500; t += 500) {
      Eigen::Quaterniond a = Eigen::Quaterniond::Identity(), b = Eigen::Quaterniond::Identity();
      cores[0]->GetOrientation(a, t / 1000);
      cores[1]->GetOrientation(b, t / 1000);
      const double deg = a.angularDistance(b) * 180 / M_PI;
      std::printf("%9.1f | %8.5f %8.5f %8.5f %8.5f | %8.5f %8.5f %8.5f %8.5f | %.4f\n", t, a.x(), a.y(), a.z(), a.w(),
                  b.x(), b.y(), b.z(), b.w(), deg);
      // Without the alignment the mounting itself would stand between the two cores, 180 or 90
      // degrees, so half a degree separates the cases clearly.
      EXPECT_LT(deg, 0.5) << c.name << " at " << t;
    }
  }
}

TEST(SequenceStabilizerTest, StabOffAnswersTheIdentity) {
  const auto records = RockingCamera(2);
  const std::vector<uint8_t> payload = ThroughTrailer(records);
  SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                StabType::kStabOff, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  stabilizer.SetVideoPtsList(Frames(60));
  ASSERT_EQ(stabilizer.LoadData(), 0);
  int32_t seen = 0;
  // The call compares the count it is given with the current one and hands back the current one in
  // `seen`. Passing -1 reports a change and gives the starting point for the checks below.
  EXPECT_TRUE(stabilizer.IsChanged(-1, seen));
  const glm::quat q = stabilizer.GetStabilizerQuaternion(5500);
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  int32_t now = 0;
  {
    llog::testing::LogCapture log;
    stabilizer.SetStabType(StabType::kStabOff);  // unchanged: no count, no line
    // The question does not use up the change: it is asked against `seen`, which stays the same
    // through this test, so each later change is still measured from the load.
    EXPECT_FALSE(stabilizer.IsChanged(seen, now));
    EXPECT_EQ(log.Text().find("set stab type"), std::string::npos);
    stabilizer.SetStabType(StabType::kBulletTimeZDirectional);
    EXPECT_TRUE(stabilizer.IsChanged(seen, now));
    // The stabiliser's line, the warning of a clip that is not bullet time,
    // then the filter's own line.
    const std::string text = log.Text();
    const size_t own = text.find("set stab type: kBulletTimeZDirectional");
    const size_t warning = text.find("current file is not bullet time video, no bullet direction calculated, "
                                     "set stabtype to bullet time type may have wrong effect!");
    ASSERT_NE(own, std::string::npos);
    ASSERT_NE(warning, std::string::npos);
    EXPECT_LT(own, warning);
    // This search starts at the warning, so it cannot find the stabiliser's own line, which has
    // the same text and came earlier.
    EXPECT_NE(text.find("set stab type: kBulletTimeZDirectional", warning), std::string::npos);
  }
  stabilizer.SetStabType(StabType::kFullDirectional);
  EXPECT_TRUE(stabilizer.IsChanged(seen, now));
  // A w below 0.9999 means a turn of more than 1.6 degrees. So the orientations were computed by
  // the load although stabilisation was off, and no new load is needed once the type changes.
  EXPECT_LT(stabilizer.GetStabilizerQuaternion(5500).w, 0.9999f);
}

TEST(SequenceStabilizerTest, PoseAndMainRotation) {
  const std::string offset = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(2));
  SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(26, kGyroStartMs, Buffer(payload)), StabType::kStabOff,
                                cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  // Before the load there is no orientation to judge, and the answer is -1; afterwards it is one
  // of the poses 0 to 5.
  EXPECT_EQ(stabilizer.CalcCameraPoseStatus(cvn::MediaSampleTime(0, 0.0)), -1);  // not loaded
  stabilizer.SetSourceOffset(offset);
  // This switch makes the off type answer the main rotation where it would otherwise answer the
  // identity, as the test above expects.
  stabilizer.SetUseMainOrientationWhileStabOff(true);
  stabilizer.SetVideoPtsList(Frames(30));
  ASSERT_EQ(stabilizer.LoadData(), 0);
  const int pose = stabilizer.CalcCameraPoseStatus(cvn::MediaSampleTime(0, 500.0));
  EXPECT_GE(pose, 0);
  EXPECT_LE(pose, 5);
  // Stabilisation off answers the main rotation, a quarter-turn multiple about x.
  const Eigen::Quaterniond main = stabilizer.GetMainRotation();
  // A turn about x alone has no y or z part, whatever its angle. The test does not fix which
  // quarter turn it is, since that depends on the pose found in the clip.
  EXPECT_NEAR(main.y(), 0.0, 1e-9);
  EXPECT_NEAR(main.z(), 0.0, 1e-9);
  // With stabilisation off the answer is constant over time, so any time would do; it is given in
  // the same inverted render form as an ordinary orientation.
  EXPECT_LT(AngleDeg(stabilizer.GetStabilizerQuaternion(5500), Expected(main)), 1e-4);
  EXPECT_FALSE(stabilizer.GetMultiCvnStabilizerAligned());  // one IMU
}

TEST(SequenceStabilizerTest, SettingsInOnePassFeedTheNewPtsList) {
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(4));
  SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  stabilizer.SetVideoPtsList(Frames(30));
  ASSERT_EQ(stabilizer.LoadData(), 0);
  // The filter is fetched anew on every call, because a change of settings can put another one in
  // its place and a pointer kept from before would show the old times. The cast expects an FIR
  // filter, which is what the full directional type builds.
  const auto fed = [&] {
    return std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(stabilizer.GetGyroFilter()->GetFilter())->times_.size();
  };
  EXPECT_EQ(fed(), 30u);
  int32_t seen = 0;
  stabilizer.IsChanged(0, seen);
  // Both settings are handed over in one object and applied by one call, so the new frame list and
  // the night mode meet in the same rebuild.
  SequenceStabilizer::FilterSettings settings;
  settings.pts = Frames(90);
  settings.nightMode = true;
  stabilizer.ApplyFilterSettings(settings);
  // 90 and not 120: the new list replaces the 30 times fed at the load and is not added to them.
  EXPECT_EQ(fed(), 90u);
  EXPECT_TRUE(stabilizer.GetNightMode());
  int32_t now = 0;
  EXPECT_TRUE(stabilizer.IsChanged(seen, now));
  EXPECT_EQ(stabilizer.GetQueueSize(), 0);  // recorded clips keep no queue
}

// Every form of the pts list hands the filter the frames' gyro times (s);
// the forms by plain times are refused on a playlist recording, before and
// after the load.
TEST(SequenceStabilizerTest, PtsListFormsFeedTheFramesGyroTimes) {
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(4));
  const std::vector<int64_t> whole{0, 33, 67, 100, 133};
  // Each entry is the gyro start plus the frame time, in seconds: 5000 + 33 ms gives 5.033.
  const std::vector<double> expected{5.0, 5.033, 5.067, 5.1, 5.133};
  struct Case {
    const char* name;
    bool playlist;
    std::function<void(SequenceStabilizer&)> set;
    bool fed;
  };
  const std::vector<cvn::MediaSampleTime> indexed{{0, 0.0}, {0, 33.0}, {0, 67.0}, {0, 100.0}, {0, 133.0}};
  // The same five frames go through every form. The last column tells whether the list is
  // accepted: on a playlist recording only the indexed forms are, because a plain time does not
  // say which segment it belongs to.
  const Case cases[] = {
      {"64-bit", false, [&](SequenceStabilizer& s) { s.SetVideoPtsList(whole); }, true},
      {"double", false, [&](SequenceStabilizer& s) { s.SetVideoPtsList(std::vector<double>(whole.begin(), whole.end())); }, true},
      {"indexed", false, [&](SequenceStabilizer& s) { s.SetVideoPtsList(indexed); }, true},
      {"indexed, no lock", false, [&](SequenceStabilizer& s) { s.SetVideoPtsListLocked(indexed); }, true},
      {"64-bit, playlist", true, [&](SequenceStabilizer& s) { s.SetVideoPtsList(whole); }, false},
      {"indexed, no lock, playlist", true, [&](SequenceStabilizer& s) { s.SetVideoPtsListLocked(indexed); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                  StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
    // The playlist flag comes before the list, since it decides whether the plain form is taken at
    // all.
    stabilizer.SetPlaylistAsset(c.playlist);
    const auto fedTimes = [&] {
      return std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(stabilizer.GetGyroFilter()->GetFilter())->times_;
    };
    llog::testing::LogCapture log;
    c.set(stabilizer);
    // A refused list does not fail the load: the status is 0 in every case, and only the log tells
    // that no list was there.
    ASSERT_EQ(stabilizer.LoadData(), 0);
    // Both sides are booleans: the line about the missing list must be absent exactly when the
    // form was accepted.
    EXPECT_EQ(log.Text().find("needs set video pts list before load data") == std::string::npos, c.fed);
    if (c.fed) {
      ASSERT_EQ(fedTimes().size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(fedTimes()[i], expected[i], 1e-12) << i;
    }
    // After the load a new list feeds the filter again, and counts as a change.
    std::vector<double> before = fedTimes();
    int32_t seen = 0;
    stabilizer.IsChanged(-1, seen);
    c.set(stabilizer);
    int32_t now = 0;
    // A refused list must leave everything as it was: no change is counted, the times stay equal,
    // and a log line names the form to use.
    EXPECT_EQ(stabilizer.IsChanged(seen, now), c.fed);
    if (!c.fed) {
      EXPECT_EQ(fedTimes(), before);
      EXPECT_NE(log.Text().find("LoopVideo use SetVideoPtsList(vector<double>) is incorrect, use "
                                "SetVideoPtsList(vector<IdxTimed>) instead"),
                std::string::npos);
    }
  }
}

TEST(SequenceStabilizerTest, RestoresCachedCoreState) {
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(3));
  SequenceStabilizer first(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                           StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  first.SetVideoPtsList(Frames(60));
  ASSERT_EQ(first.LoadData(), 0);
  auto state = std::make_shared<std::vector<char>>();
  ASSERT_TRUE(first.GetSerializedStabilizerBuffer(state));
  // The check is given the same -1 and 10 with which the cores in these tests are built.
  EXPECT_TRUE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, state));

  // No gyro records at all: the cached state supplies the orientations.
  SequenceStabilizer cached(std::make_shared<FixGyroData>(-1, std::vector<double>{kGyroStartMs},
                                                          std::vector<std::shared_ptr<RawDataBufferBase>>{}),
                            StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  cached.SetSerializedStabilizerBuffer(state);
  cached.SetVideoPtsList(Frames(60));
  ASSERT_EQ(cached.LoadData(), 0);
  EXPECT_TRUE(cached.IsLoadedFromSerializedStabilizerBuffer());
  EXPECT_EQ(cached.LoadData(), SequenceStabilizer::kAlreadyLoaded);
  // The times stay inside the clip's 5000 to 7995 ms, so both sides answer from stored
  // orientations.
  for (double t = 5100; t < 7900; t += 400) {
    EXPECT_LT(AngleDeg(cached.GetStabilizerQuaternion(t), first.GetStabilizerQuaternion(t)), 1e-4) << t;
  }
  // A damaged state is refused by the validator and fails the load.
  auto damaged = std::make_shared<std::vector<char>>(state->begin(), state->begin() + state->size() / 3);
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, damaged));
  // The gyro data given here is whole. The load still fails, because a cached state that cannot be
  // restored is reported and not replaced by processing the records.
  SequenceStabilizer broken(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                            StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  broken.SetSerializedStabilizerBuffer(damaged);
  EXPECT_EQ(broken.LoadData(), SequenceStabilizer::kPrimaryRestoreFailed);
  // A cache too short for the record's magic is a failed load too.
  auto stub = std::make_shared<std::vector<char>>(state->begin(), state->begin() + 5);
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, stub));
  SequenceStabilizer shortCache(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  shortCache.SetSerializedStabilizerBuffer(stub);
  EXPECT_EQ(shortCache.LoadData(), SequenceStabilizer::kPrimaryRestoreFailed);
}

// Two segment buffers consumed whole are integrated once over all samples,
// as one buffer of the same records is.
TEST(SequenceStabilizerTest, SegmentsConsumedWholeAreProcessedOnce) {
  const auto records = RockingCamera(6);
  const std::vector<uint8_t> payload = ThroughTrailer(records);
  // Dividing before multiplying keeps the cut on a record boundary: 1200 / 2 * 56 = 33600 bytes,
  // so 600 records go to each side.
  const size_t half = records.size() / 2 * 56;
  const std::vector<uint8_t> first(payload.begin(), payload.begin() + half);
  const std::vector<uint8_t> second(payload.begin() + half, payload.end());
  // The records carry absolute gyro times, so the second offset, 8000, is used only to convert
  // video times and does not move the samples.
  auto split = std::make_shared<FixGyroData>(-1, std::vector<double>{kGyroStartMs, kGyroStartMs + 3000},
                                             std::vector<std::shared_ptr<RawDataBufferBase>>{Buffer(first), Buffer(second)});
  SequenceStabilizer two(split, StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  SequenceStabilizer one(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)), StabType::kFullDirectional,
                         cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  two.SetVideoPtsList(Frames(10));
  one.SetVideoPtsList(Frames(10));
  ASSERT_EQ(two.LoadData(), 0);
  ASSERT_EQ(one.LoadData(), 0);
  // The walk crosses the join at 8000 ms. Had each segment been integrated by itself, the second
  // would start from an orientation of its own and differ from there on.
  for (double t = 5000; t < 11000; t += 250) {
    EXPECT_LT(AngleDeg(two.GetStabilizerQuaternion(t), one.GetStabilizerQuaternion(t)), 1e-4) << t;
  }
  // Every frame keeps its entry in the time list, one of a segment without
  // offset at gyro time 0.
  SequenceStabilizer fed(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)), StabType::kFullDirectional,
                         cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  fed.SetVideoPtsList(std::vector<cvn::MediaSampleTime>{{0, 0.0}, {0, 33.0}, {1, 0.0}, {1, 33.0}});
  ASSERT_EQ(fed.LoadData(), 0);
  // This refers to the list inside the filter and holds only while `fed` keeps that filter; a
  // settings call that rebuilds it would leave the reference dangling.
  const auto& fedTimes =
      std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(fed.GetGyroFilter()->GetFilter())->times_;
  ASSERT_EQ(fedTimes.size(), 4u);
  EXPECT_DOUBLE_EQ(fedTimes[0], kGyroStartMs * 0.001);
  EXPECT_DOUBLE_EQ(fedTimes[2], 0.0);
  EXPECT_DOUBLE_EQ(fedTimes[3], 0.0);
  // The second segment's frames find their own offset.
  EXPECT_DOUBLE_EQ(two.ToGyroTimeMs(cvn::MediaSampleTime(1, 100.0), 0), kGyroStartMs + 3100);
}

// A time-lapse clip integrated segment by segment: an algorithm for which
// the core has no orientation filter stores no orientation at all, and the
// load says so instead of reading as done.
TEST(SequenceStabilizerTest, SegmentedLoadWithoutOrientationFilterFails) {
  std::vector<extra_info::GyroRecord> records;
  for (int segment = 1; segment <= 2; ++segment) {
    extra_info::GyroRecord marker{};
    // A record with time -1 opens a segment and carries the segment's number in ax; it is no
    // measurement. The samples that follow, up to the next such record, belong to it.
    marker.timestamp = -1;
    marker.ax = segment;
    records.push_back(marker);
    for (const auto& r : RockingCamera(1)) {
      records.push_back(r);
      // The second segment is the same motion moved on by one second, which keeps the times
      // rising: 5000 to 5995, then 6000 to 6995.
      records.back().timestamp += (segment - 1) * 1000;
    }
  }
  const std::vector<uint8_t> payload = ThroughTrailer(records);
  std::vector<uint8_t> stamps(16, 0);
  // The two capture times, 5500 and 6500, each fall in the middle of one segment, so that both
  // segments have a frame to store an orientation for.
  const int64_t frameMs[2] = {static_cast<int64_t>(kGyroStartMs) + 500, static_cast<int64_t>(kGyroStartMs) + 1500};
  std::memcpy(stamps.data(), frameMs, sizeof frameMs);
  const struct {
    cvn::Stabilizer::GyroAlgorithm algorithm;
    int status;
  } cases[] = {
      {cvn::Stabilizer::GyroAlgorithm::CVN_AKF_FILTER, SequenceStabilizer::kLoaded},
      {cvn::Stabilizer::GyroAlgorithm::CVN_MAHONY_FILTER, SequenceStabilizer::kConsumeFailed},
  };
  for (const auto& c : cases) {
    auto timelapse = std::make_shared<FixedTimelapseRawData>(
        30, std::make_shared<RawDataMemBuffer>(awl::WritableBufferRef(stamps.data(), 16), 8));
    SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)), nullptr,
                                  timelapse, StabType::kFullDirectional, c.algorithm);
    // Processing by segments has to be chosen before the load, and it needs the time-lapse data
    // given to the constructor.
    stabilizer.SetMultiBatch(true);
    ASSERT_EQ(stabilizer.LoadData(), c.status) << static_cast<int>(c.algorithm);
    if (c.status == SequenceStabilizer::kLoaded) {
      // One orientation per frame, stored under the frame's number.
      Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
      // The 1.0 is a frame number, not a time in seconds; a result of 0 says that an orientation
      // is stored for it.
      EXPECT_EQ(stabilizer.GetMultiCvnStabilizers()[0]->GetOrientation(q, 1.0), 0);
    }
  }
}

using llog::testing::LogCapture;

// A trailer whose gyro stream carries NaN and infinite readings: the records
// are skipped (also with a bullet-time analysis, which otherwise takes
// out-of-range records), counted in the log, and every answer is finite and
// that of the clip without them.
TEST(SequenceStabilizerTest, RecordsThatAreNotFiniteAreSkipped) {
  const auto clean = RockingCamera(12);
  auto spoilt = clean;
  spoilt[600].gx = std::numeric_limits<double>::quiet_NaN();
  spoilt[1300].az = std::numeric_limits<double>::infinity();
  spoilt[1700].gz = -std::numeric_limits<double>::infinity();
  auto without = clean;
  // The indexes run from high to low, since erasing an early record would shift the later ones and
  // the next index would hit the wrong record.
  for (size_t i : {1700, 1300, 600}) without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
  const std::vector<uint8_t> spoiltPayload = ThroughTrailer(spoilt), withoutPayload = ThroughTrailer(without);
  std::vector<double> times;
  // The times run past the end of the 10 s frame list and stay within the 12 s of gyro data, so
  // the gaps at 8000, 11500 and 13500 ms are all covered.
  for (double t = 5100; t < 16900; t += 100) times.push_back(t);
  for (StabType type : {StabType::kFullDirectional, StabType::kBulletTime}) {
    for (int algorithm : {0, 6, 10, 12}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + ", algorithm " + std::to_string(algorithm));
      const auto a = static_cast<cvn::Stabilizer::GyroAlgorithm>(algorithm);
      SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(spoiltPayload)), type, a);
      SequenceStabilizer reference(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(withoutPayload)), type, a);
      stabilizer.SetVideoPtsList(Frames(300));
      reference.SetVideoPtsList(Frames(300));
      LogCapture log;
      ASSERT_EQ(stabilizer.LoadData(), SequenceStabilizer::kLoaded);
      // Three records were spoilt, one each by NaN, infinity and minus infinity, and each must be
      // counted once.
      EXPECT_NE(log.Text().find("olmrender::SequenceStabilizer::LoadData: skipped 3 gyro records"), std::string::npos);
      ASSERT_EQ(reference.LoadData(), SequenceStabilizer::kLoaded);
      const auto got = stabilizer.GetMultipleStabilizerQuaternions(times);
      const auto expected = reference.GetMultipleStabilizerQuaternions(times);
      ASSERT_EQ(got.size(), times.size());
      for (size_t i = 0; i < times.size(); ++i) {
        const glm::quat f = stabilizer.GetFilterQuaternion(times[i]);
        // One check for four parts: if any of them is NaN or infinite the sum is not finite
        // either, as opposite infinities add to NaN. The later comparison alone would not say
        // which side went wrong.
        ASSERT_TRUE(std::isfinite(got[i].x + got[i].y + got[i].z + got[i].w)) << times[i];
        ASSERT_TRUE(std::isfinite(f.x + f.y + f.z + f.w)) << times[i];
        EXPECT_LT(AngleDeg(got[i], expected[i]), 0.1) << times[i];
      }
    }
  }
}

// The smoothing limits reach the boundary of the filter at each reload, also
// of a rebuilt filter, without counting as a change of the answers: the
// maximum factor as the boundary's second maximum, the minimum as its stored
// maximum (whose 95 % the clamps take).
TEST(SequenceStabilizerTest, SmoothFactorsReachTheBoundaryAtTheReload) {
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(2));
  SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  stabilizer.SetVideoPtsList(Frames(30));
  ASSERT_EQ(stabilizer.LoadData(), 0);
  // The boundary is reached through the current filter each time, because the type change at the
  // end builds a new filter with a boundary of its own.
  const auto boundary = [&] { return stabilizer.GetGyroFilter()->GetFilter()->boundary_; };
  ASSERT_NE(boundary(), nullptr);
  int32_t seen = 0;
  stabilizer.IsChanged(-1, seen);
  LogCapture log;
  stabilizer.SetMaxSmoothFactor(0.75);
  stabilizer.SetMinSmoothFactor(0.125);
  stabilizer.SetOnlineKFCenterViewportAndSmoothFactor();
  const std::string text = log.Text();
  EXPECT_NE(text.find("set max smooth factor:0.75"), std::string::npos) << text;
  EXPECT_NE(text.find("set min smooth factor:0.125"), std::string::npos) << text;
  EXPECT_NE(text.find(" E sequence_stabilizer_settings.cpp"), std::string::npos) << text;
  EXPECT_NE(text.find("TODO: SetOnlineKFCenterViewportAndSmoothFactor"), std::string::npos) << text;
  EXPECT_EQ(boundary()->GetMaxFov2(), 0.75);
  // The minimum factor is read back through the recommended maximum, which is 95 % of what is
  // stored: 0.95 * 0.125 = 0.11875.
  EXPECT_DOUBLE_EQ(boundary()->GetRecommendedMaxFov(), 0.95 * 0.125);
  int32_t now = 0;
  EXPECT_FALSE(stabilizer.IsChanged(seen, now));
  // The new type replaces the filter. The factors are not set again here, so finding them in the
  // new boundary shows that the stabiliser keeps them and passes them on.
  stabilizer.SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_VIEWPORT);
  EXPECT_EQ(boundary()->GetMaxFov2(), 0.75);
  EXPECT_DOUBLE_EQ(boundary()->GetRecommendedMaxFov(), 0.95 * 0.125);
}

// What a stabiliser reports of its settings before and after they are made.
TEST(SequenceStabilizerTest, SettingsReadBack) {
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(2));
  SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
                                StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  // These are the values in force when nothing was set, while the render scale has no default and
  // reads as empty.
  EXPECT_EQ(stabilizer.GetDurationForSlidingWindowFilter(), std::make_pair(5.0, 29.97));
  EXPECT_FALSE(stabilizer.GetRenderScale().has_value());
  stabilizer.SetDurationForSlidingWindowFilter(7, 25.0);
  stabilizer.SetRenderScale(3, 4);
  EXPECT_EQ(stabilizer.GetDurationForSlidingWindowFilter(), std::make_pair(7.0, 25.0));
  EXPECT_EQ(stabilizer.GetRenderScale(), std::make_optional(cvn::PoseDetector::RenderScale{3, 4}));

  // A time map doubles the video time; an empty payload takes it away again.
  std::vector<uint8_t> map(24, 0);
  // Single bytes are enough because the words are little-endian and small: byte 8 holds the
  // table's length, 2 * 16 = 32, and byte 12 its record count. The words before them stay zero, so
  // no other table precedes this one.
  map[8] = 32;  // two records of 16 bytes
  map[12] = 2;
  for (double v : {0.0, 0.0, 1000.0, 2000.0}) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    map.insert(map.end(), b, b + 8);
  }
  stabilizer.SetTimeMapBuffer(awl::ReadOnlyBufferRef(map.data(), static_cast<int>(map.size())));
  // The map comes before the offset: 500 ms of video becomes 1000, then 5000 is added. Adding
  // first would send 5500 through the map and give 11000.
  EXPECT_DOUBLE_EQ(stabilizer.ToGyroTimeMs(cvn::MediaSampleTime(0, 500.0), 0), kGyroStartMs + 1000);
  stabilizer.SetTimeMapBuffer(awl::ReadOnlyBufferRef());
  EXPECT_DOUBLE_EQ(stabilizer.ToGyroTimeMs(cvn::MediaSampleTime(0, 500.0), 0), kGyroStartMs + 500);

  // Gyro data replaced before the load is the data loaded.
  const auto turning = RockingCamera(2);
  auto still = turning;
  for (auto& r : still) r.gx = r.gy = r.gz = 0;
  SequenceStabilizer replaced(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(ThroughTrailer(still))),
                              StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  replaced.SetGyroData(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(ThroughTrailer(turning))));
  replaced.SetSecondaryGyroData(nullptr);
  replaced.SetVideoPtsList(Frames(30));
  ASSERT_EQ(replaced.LoadData(), 0);
  // The rocking angle goes from about 0.20 rad at 5200 to -0.16 at 5500, some 20 degrees. In the
  // data given to the constructor every rate is zero, so a turn of this size points to the
  // replacement.
  EXPECT_GT(AngleDeg(replaced.GetStabilizerQuaternion(5200), replaced.GetStabilizerQuaternion(5500)), 5.0);
}

// The second IMU's cached state, and the check of cached state before use.
TEST(SequenceStabilizerTest, SecondaryStateAndCacheCheck) {
  auto records = RockingCamera(4);
  const std::vector<uint8_t> payload = ThroughTrailer(records);
  // A half turn about z, as a second sensor is mounted; the first payload was already made from
  // the records as they were.
  for (auto& r : records) r.gx = -r.gx, r.gy = -r.gy, r.ax = -r.ax, r.ay = -r.ay;
  const std::vector<uint8_t> secondPayload = ThroughTrailer(records);
  const auto make = [&](bool secondImu) {
    auto s = std::make_unique<SequenceStabilizer>(
        std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)),
        std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(secondPayload)), nullptr, nullptr, nullptr,
        StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE, false, 0.0f);
    s->SetUseSecondaryImu(secondImu);
    s->SetVideoPtsList(Frames(60));
    EXPECT_EQ(s->LoadData(), 0);
    return s;
  };
  const std::string file = std::string(SALVORA_TEST_TMP) + "/secondary-core.bin";
  auto state = std::make_shared<std::vector<char>>();
  {
    // The second gyro data is there but its use is off, so there is no secondary core to save, and
    // both forms refuse with a line of their own.
    const auto one = make(false);
    LogCapture log;
    EXPECT_FALSE(one->GetSerializedStabilizerSecBuffer(state));
    EXPECT_FALSE(one->GetSerializedStabilizerSecFile(file));
    const std::string text = log.Text();
    EXPECT_NE(text.find("multi imu disable, can not get stabilizer secondary buffer"), std::string::npos);
    EXPECT_NE(text.find("multi imu disable, can not get stabilizer secondary serialized file"), std::string::npos);
  }
  const auto two = make(true);
  // Even with a secondary core a null target or an empty path is refused with false.
  EXPECT_FALSE(two->GetSerializedStabilizerSecBuffer(nullptr));
  EXPECT_FALSE(two->GetSerializedStabilizerSecFile(""));
  ASSERT_TRUE(two->GetSerializedStabilizerSecBuffer(state));
  // Removes what an earlier run may have left, so that the file loaded below can only be the one
  // written by the next call.
  std::remove(file.c_str());
  ASSERT_TRUE(two->GetSerializedStabilizerSecFile(file));
  const auto secondary = two->GetMultiCvnStabilizers()[1];
  for (bool fromFile : {false, true}) {
    // The new core gets the same arguments as the other cores here and no samples, so every
    // orientation it answers comes from the restored state. The limit of 1e-12 asks for a restore
    // without loss.
    cvn::Stabilizer::GyroStabilizer restored(-1, 10, 1);
    ASSERT_TRUE(fromFile ? restored.LoadFromFile(file) : restored.LoadFromBuffer(*state)) << fromFile;
    for (double t = 5.1; t < 8.9; t += 0.4) {
      Eigen::Quaterniond a, b;
      restored.GetOrientation(a, t);
      secondary->GetOrientation(b, t);
      EXPECT_LT(a.angularDistance(b), 1e-12) << t;
    }
  }

  auto primary = std::make_shared<std::vector<char>>();
  ASSERT_TRUE(two->GetSerializedStabilizerBuffer(primary));
  auto damaged = std::make_shared<std::vector<char>>(primary->begin(), primary->begin() + primary->size() / 2);
  // The second argument is the bullet-time state. Null means there is none, which is accepted, but
  // one that cannot be read spoils the check even though the core's state is good.
  auto bullet = std::make_shared<std::vector<char>>(16, '\x7f');
  EXPECT_TRUE(two->CanLoadSerializedStabilizerBuffer(primary, nullptr));
  EXPECT_FALSE(two->CanLoadSerializedStabilizerBuffer(damaged, nullptr));
  EXPECT_FALSE(two->CanLoadSerializedStabilizerBuffer(primary, bullet));
  LogCapture log;
  EXPECT_FALSE(two->CanLoadSerializedStabilizerBuffer(std::make_shared<std::vector<char>>(), nullptr));
  EXPECT_NE(log.Text().find("Input Buffer is empty."), std::string::npos);
}

// Exposure data that answers a fixed exposure and counts the questions.
class CountingExposure final : public ExposureRawData {
 public:
  CountingExposure() : ExposureRawData(0.0) {}
  double GetExposureTimeAt(double) override {
    ++asked;
    return 0.002;
  }
  // There are no records behind this data: the size is 0 and the buffer null, so whatever uses it
  // can only go through the questions, and these are counted.
  uint64_t Size() const override { return 0; }
  void Interrupt() override {}
  std::shared_ptr<RawDataBufferBase> GetBuffer() const override { return nullptr; }
  // Video times pass through unchanged, so the converted times depend on the gyro offset alone.
  double SystemTimestampMsFromVideoPts(const cvn::MediaSampleTime& pts) override { return pts.timeMs; }
  int asked = 0;
};

std::shared_ptr<RawDataMemBuffer> Int64Records(const std::vector<int64_t>& times) {
  const auto* p = reinterpret_cast<const uint8_t*>(times.data());
  return std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(p, static_cast<int>(times.size() * sizeof(int64_t))), 8);
}

// The shorter constructors keep the data they are given and leave the rest
// empty; the time-lapse form feeds the filter the capture times.
TEST(SequenceStabilizerTest, ConstructorFormsKeepTheirData) {
  const std::vector<uint8_t> payload = ThroughTrailer(RockingCamera(3));
  // A fresh object for every stabiliser, since loading consumes the records and a shared one would
  // be empty for the next.
  const auto gyro = [&] { return std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)); };
  const auto algorithm = cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE;
  auto exposure = std::make_shared<CountingExposure>();
  auto timelapse = std::make_shared<FixedTimelapseRawData>(30.0, Int64Records({5100, 5600, 6100, 6600}));

  SequenceStabilizer one(gyro(), StabType::kFullDirectional, algorithm);
  SequenceStabilizer two(gyro(), exposure, StabType::kFullDirectional, algorithm);
  SequenceStabilizer three(gyro(), exposure, timelapse, StabType::kFullDirectional, algorithm);
  EXPECT_EQ(one.GetExposureData(), nullptr);
  EXPECT_EQ(two.GetExposureData(), exposure);
  EXPECT_EQ(two.GetTimelapseData(), nullptr);
  EXPECT_EQ(two.GetTimeConverter()->exposureData_.size(), 1u);
  EXPECT_EQ(three.GetExposureData(), exposure);
  EXPECT_EQ(three.GetSecExposureData(), nullptr);
  EXPECT_EQ(three.GetTimelapseData(), timelapse);
  for (SequenceStabilizer* s : {&one, &two, &three}) {
    EXPECT_EQ(s->GetFilterType(), algorithm);
    EXPECT_EQ(s->GetStabType(), StabType::kFullDirectional);
  }
  // No frame list was set on this one: the time-lapse records take its place, and their times,
  // 5100 ms and on, are already on the gyro clock and are only turned into seconds.
  ASSERT_EQ(three.LoadData(), 0);
  const auto fed =
      std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(three.GetGyroFilter()->GetFilter())->times_;
  EXPECT_EQ(fed, (std::vector<double>{5.1, 5.6, 6.1, 6.6}));

  // With only the second sensor's exposure data, that data is what the
  // filter's exposure feed reads: one more question per fed frame.
  int asked[2];
  for (bool darklight : {false, true}) {
    auto second = std::make_shared<CountingExposure>();
    SequenceStabilizer s(gyro(), nullptr, nullptr, second, nullptr, StabType::kFullDirectional, algorithm,
                         darklight, 0.0f);
    s.SetVideoPtsList(Frames(30));
    ASSERT_EQ(s.LoadData(), 0);
    // The flag serves as index: 0 without the dark-light mode, 1 with it.
    asked[darklight] = second->asked;
  }
  // Other parts of the load may ask for exposure times too. Taking the difference removes what
  // both runs share and leaves one question for each of the 30 frames.
  EXPECT_EQ(asked[1] - asked[0], 30);
}

// Asked to prepare a loaded clip, the stabiliser asks its load again, which
// answers "already loaded".
TEST(SequenceStabilizerTest, PrepareDataGoesThroughTheLoad) {
  SequenceStabilizer s(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(ThroughTrailer(RockingCamera(2)))),
                       StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  s.SetVideoPtsList(Frames(30));
  // The first call does the load itself and reports its status; no LoadData has to come before it.
  EXPECT_EQ(s.PrepareData(), SequenceStabilizer::kLoaded);
  LogCapture log;
  EXPECT_EQ(s.PrepareData(), SequenceStabilizer::kAlreadyLoaded);
  EXPECT_NE(log.Text().find("load data, but it has loaded once"), std::string::npos);
}

// A gyro source larger than the load limit is a load failure, not an abort.
class HugeGyroData : public GyroRawData {
 public:
  HugeGyroData() : GyroRawData(-1, 0.0) {}
  // Consuming would fail as well, but with another status. The test expects the out-of-memory
  // code, so the size has to be judged before any record is asked for.
  bool Consume(size_t, const GyroConsumer&) override { return false; }
  // 83,886,080 records of 56 bytes come to about 4.4 GiB, a figure that is only claimed: nothing
  // of that size is allocated.
  uint64_t Size() const override { return uint64_t{80} << 20; }  // 80 Mi records of 56 bytes
  void Interrupt() override {}
  bool IsFileBuffer() const override { return true; }
  const std::vector<std::shared_ptr<RawDataBufferBase>>& GetBuffers() const override { return buffers_; }
  int GetGyroSourceType() const override { return 0; }

 private:
  std::vector<std::shared_ptr<RawDataBufferBase>> buffers_;
};

TEST(SequenceStabilizerTest, LoadFailuresAreStatusCodes) {
  SequenceStabilizer huge(std::make_shared<HugeGyroData>(), StabType::kStill,
                          cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  EXPECT_EQ(huge.LoadData(), SequenceStabilizer::kOutOfMemory);

  // A gyro span far beyond the video without a pts list.
  std::vector<extra_info::GyroRecord> records = RockingCamera(1);
  // Only the last record is moved, by a little over an hour, so the clip spans some 3603 s with a
  // single huge gap. No frame list is set, as the check concerns clips without one.
  records.back().timestamp += 3602 * 1000;
  const std::vector<uint8_t> payload = ThroughTrailer(records);
  SequenceStabilizer span(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(payload)), StabType::kStill,
                          cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  EXPECT_EQ(span.LoadData(), SequenceStabilizer::kInvalidGyroSpan);

  // Multi-batch without time-lapse data is refused, yet the filter is switched
  // to the multi-batch category all the same, and answers the lens rotation.
  const auto kept = ThroughTrailer(RockingCamera(2));
  SequenceStabilizer refused(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(kept)),
                             StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  refused.SetMultiBatch(true);
  EXPECT_EQ(refused.GetGyroFilter()->category_, GyroFilterCategory::kMultiBatchFilter);
  refused.SetVideoPtsList(Frames(30));
  ASSERT_EQ(refused.LoadData(), 0);
  const glm::quat lens = refused.GetFilterQuaternion(5500);
  // The absolute value is taken because -1 and 1 in w are the same rotation.
  EXPECT_NEAR(std::fabs(lens.w), 1.0f, 1e-6f);  // no lens offset: the identity

  SequenceStabilizer missing(nullptr, StabType::kStill, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  EXPECT_EQ(missing.LoadData(), SequenceStabilizer::kConsumeFailed);

  // A stream of which no record is in range leaves its core without a
  // single orientation: the load has failed, read whole or in batches.
  std::vector<extra_info::GyroRecord> spinning = RockingCamera(2);
  // 50 rad/s is about 2865 degrees per second, so each of the 400 records is out of range.
  for (auto& r : spinning) r.gx = 50.0;  // beyond 2000 degrees per second
  const auto first = ThroughTrailer(RockingCamera(2));
  const auto second = ThroughTrailer(spinning);
  // 0 reads the stream whole and 50 reads it in eight batches; the failure must be noticed on both
  // ways.
  for (uint64_t batch : {0, 50}) {
    SequenceStabilizer outOfRange(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(second)),
                                  StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
    outOfRange.SetBatchConsumeCount(batch);
    outOfRange.SetVideoPtsList(Frames(30));
    EXPECT_EQ(outOfRange.LoadData(), SequenceStabilizer::kConsumeFailed) << batch;
  }
  // The same for a second IMU, however whole the first is.
  SequenceStabilizer twoImus(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(first)),
                             std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(second)), nullptr, nullptr,
                             nullptr, StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE,
                             false, 0.0f);
  twoImus.SetUseSecondaryImu(true);
  twoImus.SetVideoPtsList(Frames(30));
  {
    llog::testing::LogCapture log;
    EXPECT_EQ(twoImus.LoadData(), SequenceStabilizer::kConsumeFailed);
    // Besides the status, the log must not claim success for the second IMU.
    EXPECT_EQ(log.Text().find("Second way success"), std::string::npos);
  }

  // An unsupported footage filter type keeps the filter there is.
  const auto ok = ThroughTrailer(RockingCamera(2));
  SequenceStabilizer stabilizer(std::make_shared<FixGyroData>(-1, kGyroStartMs, Buffer(ok)),
                                StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  stabilizer.SetVideoPtsList(Frames(30));
  ASSERT_EQ(stabilizer.LoadData(), 0);
  stabilizer.SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_ORIENT_ESKF);
  // The type is reported as the one still in use, not the one asked for, so the stabiliser's
  // setting and its filter continue to agree.
  EXPECT_EQ(stabilizer.GetFootageFilterType(), cvn::Stabilizer::FootageFilterType::CVN_ORIENT);
  EXPECT_NEAR(glm::length(stabilizer.GetFilterQuaternion(5500)), 1.0f, 1e-4f);
}

}  // namespace
}  // namespace olmrender
