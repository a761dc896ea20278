// The exporter's control and endings, over a road that hands each decoded
// frame straight to the write filter: one ending callback per export, the
// writer's failures as errors (never as a finish), cancel at any point,
// and no abort when the owner skips Release.
#include <gtest/gtest.h>

#include <thread>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>

#include "Media/RenderExport/Reader/media_frame_reader_internal.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Media/RenderExport/pts_manager.h"
#include "Media/RenderExport/render_output_base.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "direct_render_exporter.h"
#include "llog/testing/log_capture.h"
#include "export_outcome.h"
#include "file_size_limit.h"
#include "packet_damage.h"
#include "test_media.h"
#include "write_chain.h"

namespace wek {
namespace {

using testing::Listen;
using testing::Outcome;
using testing::DirectExporter;

using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::Run;
using cvn::mp4repair::testing::TestDir;

// The export of `output`: the driver's H.264 option at 8 Mbit/s, software
// decoding.
std::shared_ptr<ExporterInfo2> Info(const std::string& output, int width, int height, double fps) {
  auto info = std::make_shared<ExporterInfo2>();
  info->outputUrl = output;
  info->disableHardwareDecode = true;
  info->videoEncodeOption = testing::DriverVideoOption(width, height, fps);
  info->videoEncodeOption->bitrate = 8000000;
  return info;
}

std::shared_ptr<RenderExporterSource> OneClip(const std::string& input, double durationMs, double fps) {
  auto source = std::make_shared<RenderExporterSource>();
  auto clip = std::make_shared<ExporterFileClip2>(
      input, 0, durationMs, durationMs, fps,
      std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, durationMs)});
  clip->silent_ = true;
  source->AddClip(clip);
  return source;
}

std::string Input() {
  return Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -c:v libx264 -preset ultrafast "
               "-pix_fmt yuv420p",
               "mp4");
}

std::string FrameCount(const std::string& path) {
  std::string output;
  Run("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of "
      "default=nw=1:nk=1 '" + path + "'",
      &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// Polls `done` for up to 30 s.
template <typename Done>
bool WaitFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// This process's running threads.
size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

std::string ThreadNames() {
  std::string names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names += name + " ";
  }
  return names;
}

using cvn::mp4repair::testing::FileSizeLimit;

TEST(RenderExporter2, FinishesWithEveryFrameWritten) {
  const std::string output = TestDir() + "/exporter2_direct.mp4";
  std::filesystem::remove(output);
  Outcome outcome;
  auto exporter = std::make_shared<DirectExporter>();
  exporter->SetNotifier(Listen(outcome));
  ASSERT_EQ(exporter->Start(OneClip(Input(), 4000, 30), Info(output, 640, 360, 30)), kWekNoError);
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
  exporter->Release();
  EXPECT_EQ(outcome.finished, 1);
  EXPECT_EQ(outcome.Endings(), 1);
  EXPECT_GT(outcome.lastProgress, 0.95);
  EXPECT_EQ(FrameCount(output), "120");
}

std::string StreamValue(const std::string& path, const std::string& stream, const std::string& entry) {
  std::string output;
  Run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
          " -of default=nw=1:nk=1 '" + path + "'",
      &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// The presentation times, in seconds, of the stream's packets in file order.
std::vector<double> PacketTimes(const std::string& path, const std::string& stream) {
  std::string output;
  Run("ffprobe -v error -select_streams " + stream + " -show_entries packet=pts_time -of csv=p=0 '" + path + "'",
      &output);
  std::vector<double> times;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

TEST(RenderExporter2, SoundFollowsTheVideoToItsEnd) {
  struct Case {
    const char* name;
    const char* arguments;
  };
  const Case cases[] = {
      {"with sound", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i "
                     "sine=frequency=1000:sample_rate=48000:duration=3 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p -c:a aac -ac 2"},
      {"silence for a file without sound", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -c:v "
                                           "libx264 -preset ultrafast -pix_fmt yuv420p"},
      // Resampled to 48 kHz: every frame is split across two output frames.
      {"sound at 44.1 kHz", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i "
                            "sine=frequency=1000:sample_rate=44100:duration=3 -c:v libx264 -preset ultrafast "
                            "-pix_fmt yuv420p -c:a aac -ac 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Media(c.arguments, "mp4");
    const std::string output = TestDir() + "/exporter2_sound.mp4";
    std::filesystem::remove(output);
    auto source = OneClip(input, 3000, 30);
    source->GetClips().front()->silent_ = false;
    auto info = Info(output, 320, 240, 30);
    info->audioEncodeOption = testing::DriverAudioOption();
    Outcome outcome;
    auto exporter = std::make_shared<DirectExporter>();
    exporter->SetNotifier(Listen(outcome));
    ASSERT_EQ(exporter->Start(source, info), kWekNoError);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
    exporter->Release();
    ASSERT_EQ(outcome.finished, 1);
    EXPECT_EQ(FrameCount(output), "90");
    EXPECT_EQ(StreamValue(output, "a:0", "codec_name"), "aac");
    EXPECT_NEAR(std::stod(StreamValue(output, "a:0", "duration")), 3.0, 0.05);
    // Frames of 1024 samples at 48 kHz, one behind the other.
    const std::vector<double> times = PacketTimes(output, "a:0");
    ASSERT_GT(times.size(), 100u);
    for (size_t i = 2; i < times.size(); ++i) {
      ASSERT_NEAR(times[i] - times[i - 1], 1024.0 / 48000, 1e-4) << "packet " << i;
    }
  }
}

// The export's audio option reaches the writer also when no clip has
// sound: the export finishes, and the file holds the video alone.
TEST(RenderExporter2, ASourceWithoutSoundIsWrittenWithoutAnAudioTrack) {
  const std::string output = TestDir() + "/exporter2_silent.mp4";
  std::filesystem::remove(output);
  auto info = Info(output, 640, 360, 30);
  info->audioEncodeOption = testing::DriverAudioOption();
  Outcome outcome;
  auto exporter = std::make_shared<DirectExporter>();
  exporter->SetNotifier(Listen(outcome));
  ASSERT_EQ(exporter->Start(OneClip(Input(), 4000, 30), info), kWekNoError);
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
  exporter->Release();
  EXPECT_EQ(outcome.finished, 1);
  EXPECT_EQ(FrameCount(output), "120");
  EXPECT_EQ(StreamValue(output, "a", "codec_name"), "");
}

// A clip with sound exported without an audio option: its sound is read and
// timed but goes nowhere, and the file holds the video alone.
TEST(RenderExporter2, SoundWithoutAnAudioOptionIsLeftOut) {
  const std::string input = Media("-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i "
                                  "sine=frequency=1000:sample_rate=48000:duration=3 -c:v libx264 -preset ultrafast "
                                  "-pix_fmt yuv420p -c:a aac -ac 2",
                                  "mp4");
  const std::string output = TestDir() + "/exporter2_no_audio_option.mp4";
  std::filesystem::remove(output);
  auto source = OneClip(input, 3000, 30);
  source->GetClips().front()->silent_ = false;
  Outcome outcome;
  auto exporter = std::make_shared<DirectExporter>();
  exporter->SetNotifier(Listen(outcome));
  ASSERT_EQ(exporter->Start(source, Info(output, 320, 240, 30)), kWekNoError);
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
  exporter->Release();
  EXPECT_EQ(outcome.finished, 1);
  EXPECT_EQ(FrameCount(output), "90");
  EXPECT_EQ(StreamValue(output, "a", "codec_name"), "");
}

TEST(RenderExporter2, RefusesAStartItCannotReport) {
  Outcome outcome;
  auto incomplete = std::make_shared<Notifier>(*Listen(outcome));
  incomplete->infoCallback = nullptr;
  struct Case {
    const char* name;
    std::shared_ptr<Notifier> notifier;
    bool withSource;
  };
  const Case cases[] = {
      {"no notifier", nullptr, true},
      {"a callback left empty", incomplete, true},
      {"no source", Listen(outcome), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto exporter = std::make_shared<DirectExporter>();
    exporter->SetNotifier(c.notifier);
    FErrorPtr refused = exporter->Start(c.withSource ? OneClip("a.mp4", 1000, 30) : nullptr,
                                        Info(TestDir() + "/never.mp4", 64, 64, 30));
    ASSERT_NE(refused, kWekNoError);
    EXPECT_EQ(refused->code, kExporterIncompleteStart);
    exporter->Release();
  }
  EXPECT_EQ(outcome.Endings(), 0);
}

// An export without a colour space of its own takes that of its one
// recording, unless it encodes without the software encoder's options while
// the writer's colour-space switch is off.
TEST(RenderExporter2, ColourSpaceFollowsTheRecordingUnlessTheSwitchIsOff) {
  const std::string input = Media("-f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -c:v libx264 -preset ultrafast "
                                  "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709",
                                  "mp4");
  struct Case {
    const char* name;
    bool softwareOptions;
    bool colorSpaceSwitch;
    AVColorSpace expected;
  };
  const Case cases[] = {
      {"software options", true, true, AVCOL_SPC_BT709},
      {"no software options", false, true, AVCOL_SPC_BT709},
      {"no software options, switch off", false, false, AVCOL_SPC_SMPTE170M},
      {"software options, switch off", true, false, AVCOL_SPC_BT709},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHwEncodeColorSpaceFromSource(c.colorSpaceSwitch);
    Outcome outcome;
    auto exporter = std::make_shared<DirectExporter>();
    exporter->SetNotifier(Listen(outcome));
    const std::shared_ptr<ExporterInfo2> info = Info(TestDir() + "/exporter2_colour.mp4", 320, 180, 30);
    if (!c.softwareOptions) info->videoEncodeOption->x264EncodeOption.reset();
    ASSERT_EQ(exporter->Start(OneClip(input, 1000, 30), info), kWekNoError);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
    exporter->Release();
    ASSERT_TRUE(info->videoEncodeOption->colorSpace.has_value());
    EXPECT_EQ(*info->videoEncodeOption->colorSpace, c.expected);
  }
  SetHwEncodeColorSpaceFromSource(true);
}

TEST(RenderExporter2, FailuresEndWithOneErrorAndNoFinish) {
  const std::string input = Input();
  const std::string output = TestDir() + "/exporter2_fail.mp4";
  // The size a whole export reaches, for the limits below.
  std::filesystem::remove(output);
  {
    Outcome outcome;
    auto exporter = std::make_shared<DirectExporter>();
    exporter->SetNotifier(Listen(outcome));
    exporter->Start(OneClip(input, 4000, 30), Info(output, 640, 360, 30));
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
    exporter->Release();
    ASSERT_EQ(outcome.finished, 1);
  }
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(output));
  // A file that fails to open keeps the track getters waiting for the
  // reader's whole track wait; a short one keeps the cases quick.
  struct ShortTrackWait {
    ShortTrackWait() { MediaFrameReaderInternal::SetDefaultTrackWaitMs(500); }
    ~ShortTrackWait() { MediaFrameReaderInternal::SetDefaultTrackWaitMs(20000); }
  } shortTrackWait;
  struct Case {
    const char* name;
    std::shared_ptr<RenderExporterSource> source;
    std::string output;
    rlim_t limit;
    int code = 0;  // 0: any
  };
  const Case cases[] = {
      {"empty clip list", std::make_shared<RenderExporterSource>(), output, RLIM_INFINITY},
      {"missing input", OneClip(TestDir() + "/absent.mp4", 1000, 30), output, RLIM_INFINITY},
      {"output folder missing", OneClip(input, 4000, 30), "/nonexistent/dir/out.mp4", RLIM_INFINITY},
      {"file size limit mid mdat", OneClip(input, 4000, 30), output, size / 2},
      {"file size limit at the trailer", OneClip(input, 4000, 30), output, size - 300},
      // Every picture undecodable: the file would hold no frame.
      {"no picture written", OneClip(testing::WithZeroedStream(input, "v:0"), 4000, 30), output, RLIM_INFINITY,
       kExporterNothingWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output);
    Outcome outcome;
    auto exporter = std::make_shared<DirectExporter>();
    exporter->SetNotifier(Listen(outcome));
    {
      FileSizeLimit limit(c.limit);
      const auto begin = std::chrono::steady_clock::now();
      ASSERT_EQ(exporter->Start(c.source, Info(c.output, 640, 360, 30)), kWekNoError);
      ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
      exporter->Release();
      EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    }
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.Endings(), 1);
    ASSERT_NE(outcome.error, kWekNoError);
    if (c.code != 0) EXPECT_EQ(outcome.error->code, c.code);
    // What the writer began is no result: nothing is left where one would be.
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
}

TEST(RenderExporter2, CancelAtAnyPointEndsWithOneCancel) {
  const std::string input = Input();
  for (double at : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(at);
    Outcome outcome;
    auto exporter = std::make_shared<DirectExporter>();
    RenderExporter2* raw = exporter.get();
    outcome.onProgress = [raw, at](double p) {
      if (p >= at) raw->Cancel();
    };
    exporter->SetNotifier(Listen(outcome));
    const std::string output = TestDir() + "/exporter2_cancel.mp4";
    exporter->Start(OneClip(input, 4000, 30), Info(output, 640, 360, 30));
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
    exporter->Release();
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(outcome.Endings(), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// Settings the stages cannot take are refused by Start, before anything is
// opened: no ending is told, no file is written, and the file the export
// would have overwritten is kept.
TEST(RenderExporter2, StartRefusesSettingsTheExportCannotRunWith) {
  const std::string input = TestDir() + "/exporter2_refused_input.mp4";
  std::filesystem::copy_file(Input(), input, std::filesystem::copy_options::overwrite_existing);
  const auto inputSize = std::filesystem::file_size(input);
  const std::string output = TestDir() + "/exporter2_refused.mp4";
  struct Case {
    const char* name;
    std::function<void(ExporterInfo2&)> spoil;
    std::string url;
  };
  const Case cases[] = {
      {"an output of 0 x 0", [](ExporterInfo2& i) { i.videoEncodeOption->width = i.videoEncodeOption->height = 0; },
       output},
      {"the input as output", [](ExporterInfo2&) {}, input},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output);
    Outcome outcome;
    auto exporter = std::make_shared<DirectExporter>();
    exporter->SetNotifier(Listen(outcome));
    auto info = Info(c.url, 640, 360, 30);
    c.spoil(*info);
    const FErrorPtr refused = exporter->Start(OneClip(input, 4000, 30), info);
    exporter->Release();
    ASSERT_NE(refused, kWekNoError);
    EXPECT_EQ(refused->code, kExporterInvalidSetting);
    EXPECT_EQ(outcome.Endings(), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(std::filesystem::file_size(input), inputSize);
  }
}

TEST(RenderExporter2, CancelOrInterruptBeforeStartAndNoRelease) {
  const std::string input = Input();
  struct Case {
    const char* name;
    bool interrupt;
  };
  for (const Case& c : {Case{"cancel", false}, Case{"interrupt", true}}) {
    SCOPED_TRACE(c.name);
    Outcome outcome;
    {
      auto exporter = std::make_shared<DirectExporter>();
      exporter->SetNotifier(Listen(outcome));
      if (c.interrupt) {
        exporter->Interrupt();
        exporter->Interrupt();
      } else {
        exporter->Cancel();
        exporter->Cancel();
      }
      exporter->Start(OneClip(input, 4000, 30), Info(TestDir() + "/exporter2_early.mp4", 640, 360, 30));
      ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
      // The start event lets go after its notice; then this is the last
      // owner, and dropping it without Release joins the event thread here.
      ASSERT_TRUE(WaitFor([&] { return exporter.use_count() == 1; }));
    }
    EXPECT_EQ(c.interrupt ? outcome.interrupts : outcome.cancels, 1);
    EXPECT_EQ(outcome.Endings(), 1);
  }
}

// The owner lets go while the cancel is still being told on the exporter's
// own thread, so the last reference goes there: the exporter is destroyed
// on its loop's thread without stopping the process.
TEST(RenderExporter2, TheLastOwnerMayLetGoDuringTheCancelNotice) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, dropped = false;
  auto notifier = std::make_shared<Notifier>();
  notifier->finishCallback = [] {};
  notifier->errorCallback = [](const FErrorPtr&) {};
  notifier->interruptCallback = [] {};
  notifier->progressCallback = [](double) {};
  notifier->infoCallback = [](int, const std::string&, const std::string&) {};
  notifier->cancelCallback = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return dropped; });
  };
  std::thread([] {}).join();  // a sanitizer's own thread starts with the first one
  const size_t threadsBefore = ThreadCount();
  auto exporter = std::make_shared<DirectExporter>();
  std::weak_ptr<DirectExporter> watch = exporter;
  exporter->SetNotifier(notifier);
  exporter->Cancel();
  exporter->Start(OneClip(Input(), 4000, 30), Info(TestDir() + "/exporter2_letgo.mp4", 640, 360, 30));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered; }));
  }
  exporter.reset();
  EXPECT_FALSE(watch.expired()) << "the start event still holds the exporter";
  {
    std::lock_guard<std::mutex> lock(mutex);
    dropped = true;
    changed.notify_all();
  }
  EXPECT_TRUE(WaitFor([&] { return watch.expired(); }));
  // The loop's thread is joined by a helper once its event has returned:
  // every thread the export started ends.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore; })) << ThreadNames();
}

// A stage behind the repeat stage (a 25 fps clip exported at 30) that fails
// at the clip's end: the export ends with that error, never with a finish.
TEST(RenderExporter2, AFailedClipEndBehindTheRepeatStageIsTheExportsError) {
  const std::string input = Media("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264 -preset "
                                  "ultrafast -pix_fmt yuv420p",
                                  "mp4");
  Outcome outcome;
  auto exporter = std::make_shared<DirectExporter>();
  exporter->FailClipEnds();
  exporter->SetNotifier(Listen(outcome));
  ASSERT_EQ(exporter->Start(OneClip(input, 1000, 25), Info(TestDir() + "/exporter2_clipend.mp4", 320, 240, 30)),
            kWekNoError);
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
  exporter->Release();
  EXPECT_EQ(outcome.finished, 0);
  EXPECT_EQ(outcome.errors, 1);
  ASSERT_NE(outcome.error, kWekNoError);
  EXPECT_EQ(outcome.error->code, DirectExporter::kClipEndCode);
}

TEST(RenderExporter2, ARoadThatCannotBeBuiltEndsWithItsError) {
  Outcome outcome;
  auto exporter = std::make_shared<testing::FailingRoadExporter>();
  exporter->SetNotifier(Listen(outcome));
  exporter->Start(OneClip(Input(), 4000, 30), Info(TestDir() + "/exporter2_noroad.mp4", 640, 360, 30));
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
  exporter->Release();
  EXPECT_EQ(outcome.errors, 1);
  ASSERT_NE(outcome.error, kWekNoError);
  EXPECT_EQ(outcome.error->code, testing::FailingRoadExporter::kCode);
}

// An exporter whose road only measures the write filter the exporter built:
// with one frame in the writer's hands, does a second hand-over wait?
class WriteQueueProbe : public RenderExporter2 {
 public:
  static constexpr int kCode = 97;
  std::atomic<bool> probed{false};
  std::atomic<bool> secondWaited{false};

 protected:
  FErrorPtr BuildRenderFilters(const ExporterInfo2&, const RenderRoad&,
                               const std::shared_ptr<MediaWriteFilter>& writeFilter) override {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    writeFilter->DispatchTask([released] { released.wait(); });
    auto second = std::async(std::launch::async, [&writeFilter] { writeFilter->DispatchTask([] {}); });
    secondWaited = second.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
    release.set_value();
    second.wait();
    writeFilter->WaitDispatchEmpty();
    probed = true;
    return NewFError(kCode, "probe only", "test");
  }
};

// The write stage holds one frame at a time unless the settings say more:
// the stage before it runs at most one frame ahead of the encoder.
TEST(RenderExporter2, BuildsAWriteStageThatHoldsOneFrameByDefault) {
  Outcome outcome;
  auto exporter = std::make_shared<WriteQueueProbe>();
  exporter->SetNotifier(Listen(outcome));
  exporter->Start(OneClip(Input(), 4000, 30), Info(TestDir() + "/exporter2_write_queue.mp4", 640, 360, 30));
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
  exporter->Release();
  ASSERT_TRUE(exporter->probed);
  EXPECT_TRUE(exporter->secondWaited);
  ASSERT_NE(outcome.error, kWekNoError);
  EXPECT_EQ(outcome.error->code, WriteQueueProbe::kCode);
}

// An export given no colour space takes its one source's, except that a
// hardware encode takes BT.601 when the process-wide switch says so. The
// choice is made before the road is built, so a road that fails shows it.
TEST(RenderExporter2, ChoosesTheColourSpaceOfAnExportWithoutOne) {
  const std::string input = Media(
      "-f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
      "-colorspace bt709 -color_primaries bt709 -color_trc bt709",
      "mp4");
  struct Case {
    const char* name;
    bool software;
    bool fromSource;
    AVColorSpace expected;
  };
  const Case cases[] = {
      {"hardware encode, switch on", false, true, AVCOL_SPC_BT709},
      {"hardware encode, switch off", false, false, AVCOL_SPC_SMPTE170M},
      {"software encode, switch off", true, false, AVCOL_SPC_BT709},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHwEncodeColorSpaceFromSource(c.fromSource);
    std::shared_ptr<ExporterInfo2> info = Info(TestDir() + "/exporter2_colour.mp4", 320, 180, 30);
    if (!c.software) info->videoEncodeOption->x264EncodeOption.reset();
    Outcome outcome;
    auto exporter = std::make_shared<testing::FailingRoadExporter>();
    exporter->SetNotifier(Listen(outcome));
    exporter->Start(OneClip(input, 1000, 30), info);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
    exporter->Release();
    ASSERT_TRUE(info->videoEncodeOption->colorSpace.has_value());
    EXPECT_EQ(*info->videoEncodeOption->colorSpace, c.expected);
  }
  SetHwEncodeColorSpaceFromSource(true);
}

// The colour range and space an export brings are kept and logged by
// FFmpeg's names, "null" for numbers past them.
TEST(RenderExporter2, LogsTheColourItWasGivenByName) {
  const std::string input = Input();
  struct Case {
    AVColorRange range;
    AVColorSpace space;
    const char* rangeLine;
    const char* spaceLine;
  };
  const Case cases[] = {
      {AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG, " render exporter2 color range outside tv",
       " renderexporter2 color space outside bt470bg"},
      {static_cast<AVColorRange>(7), static_cast<AVColorSpace>(99), " render exporter2 color range outside null",
       " renderexporter2 color space outside null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spaceLine);
    std::shared_ptr<ExporterInfo2> info = Info(TestDir() + "/exporter2_colour.mp4", 320, 180, 30);
    info->videoEncodeOption->colorRange = c.range;
    info->videoEncodeOption->colorSpace = c.space;
    llog::testing::LogCapture log;
    Outcome outcome;
    auto exporter = std::make_shared<testing::FailingRoadExporter>();
    exporter->SetNotifier(Listen(outcome));
    exporter->Start(OneClip(input, 1000, 30), info);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(60)));
    exporter->Release();
    EXPECT_TRUE(log.Contains(c.rangeLine)) << log.Text();
    EXPECT_TRUE(log.Contains(c.spaceLine)) << log.Text();
    EXPECT_EQ(*info->videoEncodeOption->colorSpace, c.space);
  }
}

}  // namespace
}  // namespace wek

namespace wek {
namespace {

// The render side's unit check: a video unit in the clip's outgoing
// transition is rendered for the cut-scene cache (type 1), one before it
// is an ordinary frame (type 0), and an audio unit only takes its media
// time. While the caller blends data into the output frames, every video
// unit is handed on from the render stage.
TEST(RenderExporter2, UnitCheckMarksTheOutgoingTransition) {
  auto clip = std::make_shared<ExporterFileClip2>(
      "/unused.mp4", 0, 2000, 2000, 30, std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, 2000)});
  clip->SetStartMediaMs(0);
  clip->SetDurationMs(2000);
  clip->SetCutDurationMediaMs(500);  // the transition starts at 1750 ms
  struct Case {
    double mediaMs;
    bool video;
    bool renderOut;
    int type;
  };
  for (const bool blending : {false, true}) {
    SCOPED_TRACE(blending ? "blending" : "not blending");
    auto exporter = std::make_shared<DirectExporter>();
    if (blending) {
      exporter->SetFrameInsertDataCallback([](int, double, double, double, std::vector<uint8_t>&) { return false; });
    }
    for (const Case c : {Case{1900, true, true, 1}, Case{1750, true, true, 1}, Case{1000, true, blending, 0},
                         Case{1900, false, false, -1}}) {
      SCOPED_TRACE(c.mediaMs);
      auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
      if (c.video) sample->GetMeta()->values[kIsVideoSample] = true;
      auto unit = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{sample}, nullptr);
      unit->presetMediaTimeMs = c.mediaMs;
      unit->cutsceneRenderType = -1;
      EXPECT_FALSE(exporter->UpdateVideoUnit(clip, unit));
      EXPECT_DOUBLE_EQ(unit->GetMediaTimeMs(), c.mediaMs);
      EXPECT_EQ(unit->renderOut, c.renderOut);
      EXPECT_EQ(unit->cutsceneRenderType, c.type);
    }
    exporter->Release();
  }
}

}  // namespace
}  // namespace wek
