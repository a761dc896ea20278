// The fisheye stabiliser driver on a shaky clip rendered from a scene along a
// known camera path, with a tone for its sound: the result turns less from
// frame to frame and keeps the pan, every frame and every sound packet in
// sync; failures and stops leave no output behind.
#include "vstab_fisheye/vstab_fisheye.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fisheye_scene.h"
#include "media_packets.h"
#include "sample_tables.h"
#include "util/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace scene = cvn::visionstab::testing;
using vstab_fisheye::testing::AudioPackets;
using vstab_fisheye::testing::DecodeErrors;
using vstab_fisheye::testing::PictureTimes;

constexpr int kSize = 720;
constexpr double kFovDegrees = 120;
constexpr double kXi = 1.0;

// Settings with which the driver succeeds on the rendered clip. The scaled size, the crop size and
// the video size are all 720 x 720, so the calibration is used as it is; the failure cases start
// from these values and spoil one part.
FisheyeStabInfo Info() {
  FisheyeStabInfo info;
  info.fovDegrees = kFovDegrees;
  info.xi = kXi;
  info.outputWidth = info.outputHeight = kSize;
  info.lensOffset = scene::FisheyeOffset({kSize, kSize});
  info.offsetScaledWidth = info.offsetScaledHeight = info.offsetCropWidth = info.offsetCropHeight = kSize;
  info.videoWidth = info.videoHeight = kSize;
  info.frameRate = 30;
  return info;
}

// Returns 0 when ffmpeg succeeds. Existing files are overwritten without a question, which would
// otherwise stall or fail the run.
int Ffmpeg(const std::string& args) { return std::system(("ffmpeg -nostdin -v error -y " + args).c_str()); }

// The clips are made once for the whole suite and only read by the tests. Each test gets an empty
// folder of its own, so whatever OutputFolder() lists was left there by that test's runs.
class VstabFisheyeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: ctest runs the cases at once.
    clips_ = fs::path(SALVORA_TEST_TMP) / ("vstab-fisheye-clips-" + std::to_string(getpid()));
    // A process id can come round again, so a folder left by an earlier process is emptied first.
    fs::remove_all(clips_);
    fs::create_directories(clips_);
    // The pan of 0.4 degrees a frame is the movement that has to survive stabilising, and the
    // shake on top of it the part that has to shrink.
    path_.frames = 90;
    path_.panDegPerFrame = 0.4;
    path_.shakeDeg = 1.5;
    ASSERT_TRUE(scene::WriteFisheyeClip(Clip(), path_, {kSize, kSize}));
    // The same pictures starting 0.4 s after the sound.
    ASSERT_EQ(
        Ffmpeg("-itsoffset 0.4 -i '" + Clip() + "' -i '" + Clip() + "' -map 0:v -map 1:a -c copy '" + LateClip() + "'"),
        0);
    // A bare H.264 stream: its reader states no frame count.
    ASSERT_EQ(Ffmpeg("-i '" + Clip() + "' -map 0:v -c copy '" + (clips_ / "bare.h264").string() + "'"), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(clips_); }
  void SetUp() override {
    // The folder carries the running test's name, which keeps tests in parallel processes from
    // deleting each other's output.
    dir_ =
        fs::path(SALVORA_TEST_TMP) / "vstab-fisheye" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  static std::string Clip() { return (clips_ / "shaky.mp4").string(); }
  static std::string LateClip() { return (clips_ / "late.mp4").string(); }
  std::string Output() const { return (dir_ / "clip.stab.mp4").string(); }
  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    // The directory is listed in no particular order, which is enough for the tests, as they
    // expect one name or none.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  // Runs the driver while another thread polls its progress every 5 ms and
  // stops it once the progress reaches stop_at.
  int Run(Vstab_Fisheye& driver, std::vector<double>& progress, double stop_at = 2.0) {
    // The flag is atomic because two threads use it. The progress list needs no lock: the poller
    // alone writes it, and the caller reads it after the join.
    std::atomic<bool> done{false};
    std::thread poller([&] {
      while (!done) {
        progress.push_back(driver.GetProgress());
        // Once the limit is reached, Suspend() is repeated at every poll until the run returns.
        // The default limit of 2.0 lies above the highest progress the tests allow, 1.0, so by
        // default nothing is stopped.
        if (progress.back() >= stop_at) driver.Suspend();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const int result = driver.Run_Vstab_Fisheye();
    // The flag has to be set before the join, or the poller would never leave its loop.
    done = true;
    poller.join();
    return result;
  }

  static fs::path clips_;
  static scene::CameraPath path_;
  fs::path dir_;
};

fs::path VstabFisheyeTest::clips_;
scene::CameraPath VstabFisheyeTest::path_;

TEST_F(VstabFisheyeTest, TheResultTurnsLessFromFrameToFrameAndKeepsThePan) {
  Vstab_Fisheye driver(Clip(), Output(), Info());
  std::vector<double> progress;
  ASSERT_EQ(Run(driver, progress), 0);
  EXPECT_DOUBLE_EQ(driver.GetProgress(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The folder must hold the finished file alone, so a working file left behind by the driver
  // fails the test too.
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"clip.stab.mp4"});

  const std::vector<cv::Mat> input = scene::ReadFrames(Clip());
  const std::vector<cv::Mat> output = scene::ReadFrames(Output());
  ASSERT_EQ(input.size(), static_cast<size_t>(path_.frames));
  // The same number of frames in and out lets the shifts of both clips be compared as equally long
  // series.
  ASSERT_EQ(output.size(), input.size());
  ASSERT_EQ(output.front().size(), cv::Size(kSize, kSize));
  // Both shifts in degrees: the lens's and the output camera's pixels per
  // degree at the centre (r = f sin t / (cos t + xi) there grows as f / (1 + xi)).
  const double outputFocal =
      cvn::visionstab::VisionStabilizerFisheye::Create()->SetLensGeometry(kFovDegrees * M_PI / 180, kXi, kSize, 1.0);
  const auto shaky = scene::CentreShiftsDeg(input, scene::CentrePixelsPerDegree(*scene::FisheyeLens({kSize, kSize})));
  // Dividing by 1 + xi gives pixels per radian at the centre and the last factor turns that into
  // pixels per degree. With xi 1, a focal length of 360 would give 180 pixels per radian, or about
  // 3.14 per degree.
  const auto steady = scene::CentreShiftsDeg(output, outputFocal / (1 + kXi) * M_PI / 180);
  // The spread joins the standard deviations of both axes into one number. A steady pan moves
  // every shift by the same amount and adds nothing to it, so the pan is returned separately as
  // the mean of x.
  const auto spread = [](const std::vector<cv::Point2d>& shifts) {
    std::vector<double> x, y;
    for (const cv::Point2d& s : shifts) {
      x.push_back(s.x);
      y.push_back(s.y);
    }
    return std::make_pair(std::hypot(scene::StdDev(x), scene::StdDev(y)), scene::Mean(x));
  };
  const auto [shakySpread, shakyPan] = spread(shaky);
  const auto [steadySpread, steadyPan] = spread(steady);
  std::printf("frame-to-frame shift: input %.3f deg spread, %.3f deg pan; stabilised %.3f deg spread, %.3f deg pan\n",
              shakySpread, shakyPan, steadySpread, steadyPan);
  // The shake must at least halve. The pan may drift by a quarter of the input's, so for an input
  // of 0.4 degrees a frame the result has to lie between 0.3 and 0.5.
  EXPECT_LT(steadySpread, 0.5 * shakySpread);
  EXPECT_NEAR(steadyPan, shakyPan, 0.25 * std::abs(shakyPan));
  // Guards the pan check above: a clip measured as nearly still would make it say little about
  // whether the pan was kept.
  EXPECT_GT(std::abs(shakyPan), 0.3);
}

TEST_F(VstabFisheyeTest, TheResultHasItsSourcesSoundInSyncAndPlays) {
  // The second source starts its pictures 0.4 s after its sound, so a result that begins both at
  // zero would pass for the first and fail for the second.
  for (const std::string& source : {Clip(), LateClip()}) {
    SCOPED_TRACE(source);
    Vstab_Fisheye driver(source, Output(), Info());
    std::vector<double> progress;
    ASSERT_EQ(Run(driver, progress), 0);
    const auto sound = AudioPackets(source);
    const auto result = AudioPackets(Output());
    ASSERT_FALSE(sound.empty());
    // The sizes are asserted, not just expected, because the loop below indexes both lists with
    // one counter.
    ASSERT_EQ(result.size(), sound.size());
    for (size_t i = 0; i < sound.size(); ++i) {
      // Sound packets are copied, so their bytes must be identical and their times may differ only
      // by floating-point error.
      EXPECT_EQ(result[i].bytes, sound[i].bytes) << "packet " << i;
      EXPECT_NEAR(result[i].pts, sound[i].pts, 1e-6) << "packet " << i;
      EXPECT_NEAR(result[i].duration, sound[i].duration, 1e-6) << "packet " << i;
    }
    const auto frames = PictureTimes(source);
    const auto pictures = PictureTimes(Output());
    ASSERT_EQ(pictures.size(), frames.size());
    // Pictures are paired by position in display order, the same pairing the remux uses. The wider
    // tolerance of a millisecond leaves room for rounding to whole ticks.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(pictures[i], frames[i], 1e-3) << "picture " << i;
    EXPECT_EQ(DecodeErrors(Output()), "");
    // Written as every MP4 of the program is: a movie time scale of 1000000.
    std::ifstream file(Output(), std::ios::binary);
    const auto tables = cvn::mp4repair::testing::ReadSampleTables(
        std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    EXPECT_EQ(tables.error, "");
    EXPECT_EQ(tables.timescale, 1000000u);
  }
}

TEST_F(VstabFisheyeTest, AStreamWithoutAFrameCountIsStabilisedAndItsOutputPassCounted) {
  const std::string bare = (clips_ / "bare.h264").string();
  Vstab_Fisheye driver(bare, Output(), Info());
  std::vector<double> progress;
  ASSERT_EQ(Run(driver, progress), 0);
  // No analysis progress is known until the pass ends; the output pass is
  // counted against the frames it analysed, so the run ends at 1.
  EXPECT_DOUBLE_EQ(driver.GetProgress(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  for (const double p : progress) EXPECT_LE(p, 1.0);
  // Without a stated count, the number of decoded frames is the evidence that the whole stream was
  // stabilised.
  EXPECT_EQ(scene::ReadFrames(Output()).size(), static_cast<size_t>(path_.frames));
}

// Each case spoils one input and expects a result code, a message in the log and an empty output
// folder. An empty path gives 1 and the other failures here give 2.
TEST_F(VstabFisheyeTest, FailuresLeaveNoOutput) {
  struct Case {
    const char* name;
    std::string input;
    FisheyeStabInfo info;
    int result;
    const char* message;
  };
  FisheyeStabInfo noLens = Info();
  noLens.lensOffset.clear();
  FisheyeStabInfo noCamera = Info();
  noCamera.fovDegrees = 0;
  // Applies the change to a fresh copy of the good settings, so one case cannot carry over into
  // the next.
  const auto with = [](const std::function<void(FisheyeStabInfo&)>& change) {
    FisheyeStabInfo info = Info();
    change(info);
    return info;
  };
  const Case cases[] = {
      {"an empty input path", "", Info(), 1, "Input video file path is empty!"},
      {"a missing input", (dir_ / "none.mp4").string(), Info(), 2, "can't open file: "},
      {"an offset without a lens", Clip(), noLens, 2, "no lens in the offset"},
      {"no output field of view", Clip(), noCamera, 2, "no frame size or output camera"},
      {"maxCorners -1", Clip(), with([](FisheyeStabInfo& i) { i.maxCorners = -1; }), 2, "no corners to track"},
      {"maxCorners 0", Clip(), with([](FisheyeStabInfo& i) { i.maxCorners = 0; }), 2, "no corners to track"},
      {"a crop of 100000 x -5", Clip(), with([](FisheyeStabInfo& i) {
         // Only the height is out of range here, so the large positive width must not make the
         // crop pass.
         i.offsetCropWidth = 100000;
         i.offsetCropHeight = -5;
       }),
       2, "no lens image size"},
      {"an offset scaled to 0 x 0", Clip(),
       with([](FisheyeStabInfo& i) { i.offsetScaledWidth = i.offsetScaledHeight = 0; }), 2, "no lens image size"},
      {"frames of another size than stated", Clip(),
       with([](FisheyeStabInfo& i) { i.videoWidth = i.videoHeight = 2 * kSize; }), 2, "the frames of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture is created anew for each case, so a message logged by an earlier case cannot
    // satisfy this one.
    repair::testing::LogCapture log;
    Vstab_Fisheye driver(c.input, Output(), c.info);
    EXPECT_EQ(driver.Run_Vstab_Fisheye(), c.result);
    EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    EXPECT_TRUE(OutputFolder().empty());
    // A failed run must not report more than complete.
    EXPECT_LE(driver.GetProgress(), 1.0);
  }
}

// A stopped run returns 3 at whichever moment the stop comes and leaves the folder empty. The
// level of the logged line differs: " I " before the run and in the analysis pass, " E " in the
// output pass.
TEST_F(VstabFisheyeTest, AStopInEitherPassLeavesNoHalfFile) {
  struct Case {
    const char* name;
    double stopAt;  // progress at which the poller stops the run; 0: before it starts
    const char* level;
  } cases[] = {
      {"before the run", 0.0, " I "},
      {"in the analysis pass", 0.1, " I "},
      {"in the output pass", 0.6, " E "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repair::testing::LogCapture log;
    Vstab_Fisheye driver(Clip(), Output(), Info());
    // This stop comes before the run starts, so the driver has to remember it. The poller gets the
    // limit 2.0 in this case and adds no stop of its own.
    if (c.stopAt == 0) driver.Suspend();
    std::vector<double> progress;
    EXPECT_EQ(Run(driver, progress, c.stopAt == 0 ? 2.0 : c.stopAt), 3);
    EXPECT_TRUE(OutputFolder().empty());
    const std::string& text = log.Text();
    // Steps back from the message to the line break before it, so the level is searched for from
    // the start of the message's own line. No line break means that the message is on the first
    // line, and the search starts at 0.
    const size_t line = text.rfind('\n', text.find("VisionStab Suspend!"));
    EXPECT_NE(text.find(c.level, line == std::string::npos ? 0 : line), std::string::npos) << text;
    // A run stopped on the way must not claim to be complete; the case stopped beforehand is left
    // out of this check.
    if (c.stopAt > 0) EXPECT_LT(driver.GetProgress(), 1.0);
  }
}

}  // namespace
