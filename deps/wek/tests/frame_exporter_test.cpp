/*
 * Runs the frame exporter on small generated videos and compares its frames with ffmpeg's own
 * decode by digest, and their times with the frame rate. An exporter gets its decode settings
 * first, then Prepare, then optional seeks and reads until an error reports the end. Besides plain
 * reading the tests cover damaged input, key frame steps, seeking, two files read as a couple, and
 * failed or repeated preparation.
 */
#include "Media/FrameExport/frame_exporter.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "Media/FrameExport/frame_reader_internal.h"
#include "frame_digest.h"
#include "test_media.h"

namespace wek {
namespace {

using cvn::mp4repair::testing::Media;
using test::FfmpegFrameMd5;
using test::FrameMd5;

// 2 s at 30 fps, a key frame every 15 frames (every 500 ms).
const char* const kH264BFrames =
    "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -bf 3 -g 15 "
    "-sc_threshold 0 -pix_fmt yuv420p";
// The fixed key interval without scene cuts puts key frames 15 frames apart, as in the H.264 file,
// so the couple test can use one seek time for both.
const char* const kH265 =
    "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx265 -pix_fmt yuv420p "
    "-x265-params log-level=error:bframes=3:keyint=15:min-keyint=15:scenecut=0";
// The noise filter drops encoded packets after encoding, so the decoder meets frames whose
// references are gone.
const char* const kDamaged =
    "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4 -c:v libx264 -bf 2 -g 10 "
    "-pix_fmt yuv420p -bsf:v noise=dropamount=30";

// Software decoding leaves the planes in ordinary memory, where FrameMd5 can read them, and
// matches the ffmpeg command, which asks for no hardware decoder.
void SoftwareDecoding(cvn::OutputSettings& settings) {
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kCopyVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kDecodeThreads] = 0;
}

std::shared_ptr<FrameExporter> Prepared(const std::vector<std::string>& urls) {
  auto exporter = std::make_shared<FrameExporter>(urls, 0);
  // Set before Prepare so that the settings are in place when the decoder is opened.
  exporter->SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  const FErrorPtr error = exporter->Prepare();
  // An ASSERT cannot stand in a function that returns a value, so a failure is recorded and the
  // exporter is returned anyway. The message is read only when there is an error, since success is
  // null.
  EXPECT_EQ(error, kWekNoError) << (error ? error->desc : "");
  return exporter;
}

// Keeps a digest instead of the picture, so a whole file can be read without holding its decoded
// frames.
struct Frame {
  std::string md5;
  double srcTimeMs;
  bool key;
};

// Every frame up to the end of the file; the end must be the drained decoder.
std::vector<Frame> ReadAll(FrameExporter& exporter, bool keyOnly = false) {
  std::vector<Frame> frames;
  while (true) {
    FrameExporterSamplePtr sample;
    const FErrorPtr error =
        keyOnly ? exporter.NextVideoKeyFrame(sample) : exporter.NextVideoFrame(sample);
    // An unexpected error is recorded as a failure and still ends the loop, so a broken reader
    // cannot spin here. Key frame reading may also end because no key packet is left.
    if (error != kWekNoError) {
      EXPECT_TRUE(error->code == kNoFrameAfterEof || (keyOnly && error->code == kNoKeyPacketTillEof))
          << error->code << " " << error->domain << " " << error->desc;
      break;
    }
    frames.push_back({FrameMd5(*sample->frames.front()), sample->meta->srcTimeMs,
                      sample->meta->isKeyFrame});
  }
  return frames;
}

struct Format {
  const char* name;
  const char* arguments;
};

class FrameExporterDecode : public ::testing::TestWithParam<Format> {};

// B-frames are stored out of display order, so matching digests index by index also shows that the
// exporter puts them back in order.
TEST_P(FrameExporterDecode, EveryFrameEqualsFfmpegDecode) {
  const std::string path = Media(GetParam().arguments, "mp4");
  const std::vector<std::string> expected = FfmpegFrameMd5(path);
  auto exporter = Prepared({path});
  ASSERT_EQ(exporter->Seek(0, false), kWekNoError);
  const std::vector<Frame> frames = ReadAll(*exporter);
  // The loop indexes both lists with one counter, so unequal lengths have to stop the test here.
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].md5, expected[i]) << "frame " << i;
    EXPECT_NEAR(frames[i].srcTimeMs, i * 1000.0 / 30, 0.01) << "frame " << i;
  }
}

// The generated suffix becomes part of the test name, so a Format name may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, FrameExporterDecode,
                         ::testing::Values(Format{"H264BFrames", kH264BFrames}, Format{"H265", kH265}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameExporter, DamagedFileReadsToItsEnd) {
  const std::string path = Media(kDamaged, "mp4");
  const std::vector<std::string> ffmpegFrames = FfmpegFrameMd5(path);
  auto exporter = Prepared({path});
  const std::vector<Frame> frames = ReadAll(*exporter);
  // The undamaged stream would have 4 * 30 = 120 frames. Stopping here also keeps back() below
  // from being called on an empty list.
  ASSERT_GT(frames.size(), 60u);
  // Frames are lost with their packets; the ones left reach the last second.
  EXPECT_LE(frames.size(), ffmpegFrames.size());
  EXPECT_GT(frames.back().srcTimeMs, 3000.0);
  // Strictly rising times show that no frame is handed out twice or out of order around a loss.
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].srcTimeMs, frames[i - 1].srcTimeMs);
}

TEST(FrameExporter, KeyFramesStepByGop) {
  auto exporter = Prepared({Media(kH264BFrames, "mp4")});
  const std::vector<Frame> keys = ReadAll(*exporter, true);
  // 60 frames with a key frame every 15 give four, at 0, 500, 1000 and 1500 ms.
  ASSERT_EQ(keys.size(), 4u);
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_TRUE(keys[i].key);
    EXPECT_NEAR(keys[i].srcTimeMs, i * 500.0, 0.01);
  }
}

TEST(FrameExporter, SeekLandsOnKeyFrameOrExactly) {
  const std::string path = Media(kH264BFrames, "mp4");
  const std::vector<std::string> expected = FfmpegFrameMd5(path);
  struct Case {
    double target;
    bool accurate;
    int frameIndex;
  };
  // An accurate seek gives the first frame not before the target: for 1966 that is frame 59 at
  // 1966.67 ms. Otherwise the seek goes back to a key frame, so 1200 gives frame 30 at 1000 ms.
  const Case cases[] = {
      {1200.0, false, 30},        // the key frame at 1000 ms
      {1000.0, true, 30},         // exactly a frame's time
      {1010.0, true, 31},         // between two frames: the later one
      {1966.0, true, 59},         // the last frame
      {0.0, false, 0},
  };
  // One exporter serves all rows, so the seeks also go backwards, as from 1966 to 0, and no frame
  // from the earlier position may turn up.
  auto exporter = Prepared({path});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.target << (c.accurate ? " accurate" : ""));
    ASSERT_EQ(exporter->Seek(c.target, c.accurate), kWekNoError);
    FrameExporterSamplePtr sample;
    ASSERT_EQ(exporter->NextVideoFrame(sample), kWekNoError);
    EXPECT_NEAR(sample->meta->srcTimeMs, c.frameIndex * 1000.0 / 30, 0.01);
    EXPECT_EQ(FrameMd5(*sample->frames.front()), expected[static_cast<size_t>(c.frameIndex)]);
  }
  // After the last frame there is nothing to seek to.
  const FErrorPtr past = exporter->Seek(5000.0, true);
  // The accurate seek itself fails, not the next read: it looks for a frame at or after 5000 ms
  // and runs out of frames, as the reading function named in the domain shows.
  ASSERT_NE(past, kWekNoError);
  EXPECT_EQ(past->code, kNoFrameAfterEof);
  EXPECT_EQ(past->domain, "wek::FrameReaderInternal::NextVideoFrameInternal");
  EXPECT_EQ(past->desc, "no frame after send eof");
  // A later seek brings the exporter back.
  ASSERT_EQ(exporter->Seek(0.0, false), kWekNoError);
  FrameExporterSamplePtr first;
  ASSERT_EQ(exporter->NextVideoFrame(first), kWekNoError);
  EXPECT_EQ(FrameMd5(*first->frames.front()), expected[0]);
  // Times no timestamp holds are refused (they sought to the file's start,
  // or to no frame, and answered success); the position stays.
  for (double bad : std::vector<double>{NAN, INFINITY, -INFINITY, 1e18, -1e18}) {
    const FErrorPtr refused = exporter->Seek(bad, true);
    ASSERT_NE(refused, kWekNoError) << bad;
    EXPECT_EQ(refused->code, kSeekTimeInvalid) << bad;
  }
  FrameExporterSamplePtr second;
  ASSERT_EQ(exporter->NextVideoFrame(second), kWekNoError);
  // Frame 0 was read before the refused seeks, so frame 1 has to come next.
  EXPECT_EQ(FrameMd5(*second->frames.front()), expected[1]);
}

TEST(FrameExporter, CoupleHandsOutBothFilesFirstFirst) {
  const std::string a = Media(kH264BFrames, "mp4");
  const std::string b = Media(kH265, "mp4");
  const std::vector<std::string> expectedA = FfmpegFrameMd5(a);
  const std::vector<std::string> expectedB = FfmpegFrameMd5(b);
  auto exporter = Prepared({a, b});
  // 500 ms is frame 15 in both files (15 * 1000 / 30), hence the loop's start.
  ASSERT_EQ(exporter->Seek(500.0, true), kWekNoError);
  for (size_t i = 15; i < 20; ++i) {
    FrameExporterSamplePtr sample;
    ASSERT_EQ(exporter->NextVideoFrame(sample), kWekNoError);
    ASSERT_EQ(sample->frames.size(), 2u);
    EXPECT_EQ(FrameMd5(*sample->frames.front()), expectedA[i]);
    EXPECT_EQ(FrameMd5(*sample->frames.back()), expectedB[i]);
  }
}

TEST(FrameExporter, ThreeUrlsReadTheFirst) {
  const std::string a = Media(kH264BFrames, "mp4");
  // Only two URLs make a couple. With three, the sample holds one frame, and the missing last file
  // does not fail Prepare.
  auto exporter = Prepared({a, Media(kH265, "mp4"), "/nonexistent.mp4"});
  FrameExporterSamplePtr sample;
  ASSERT_EQ(exporter->NextVideoFrame(sample), kWekNoError);
  ASSERT_EQ(sample->frames.size(), 1u);
  EXPECT_EQ(FrameMd5(*sample->frames.front()), FfmpegFrameMd5(a)[0]);
}

TEST(FrameExporter, UnusableInputsFailPrepare) {
  const std::string audioOnly =
      Media("-f lavfi -i sine=frequency=440:duration=1 -c:a aac", "m4a");
  const std::string good = Media(kH264BFrames, "mp4");
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    int code;  // 0: any failure
  };
  const std::vector<Case> cases = {
      {"no urls", {}, kNoUrl},
      {"empty url", {""}, kNoUrl},
      {"missing file", {"/nonexistent/file.mp4"}, 0},
      {"no video track", {audioOnly}, kNoVideoTracks},
      {"couple with empty second url", {good, ""}, kNoUrl},
      {"couple with missing first file", {"/nonexistent/a.mp4", good}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameExporter exporter(c.urls, 0);
    exporter.SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
    const FErrorPtr error = exporter.Prepare();
    ASSERT_NE(error, kWekNoError);
    if (c.code != 0) EXPECT_EQ(error->code, c.code);
    if (c.code == kNoVideoTracks) {
      EXPECT_EQ(error->domain, "SingleVideoReader");
      EXPECT_EQ(error->desc, "no video tracks");
    }
    // A failed Prepare has to leave the exporter fit for queries and for Release.
    EXPECT_FALSE(exporter.IsIntraRefreshVideo());
    exporter.Release();
  }
}

TEST(FrameExporter, FailedPrepareMayBeRepeatedAndReleaseIsHarmless) {
  const std::string path = cvn::mp4repair::testing::TestDir() + "/late_arriving.mp4";
  // A file left by an interrupted run would let the first Prepare succeed.
  std::remove(path.c_str());
  FrameExporter exporter({path}, 0);
  exporter.SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  EXPECT_NE(exporter.Prepare(), kWekNoError);
  cvn::mp4repair::testing::WriteBytes(path,
                                      cvn::mp4repair::testing::ReadBytes(Media(kH264BFrames, "mp4")));
  // The same object is prepared again without setting the callback anew, so a failed attempt must
  // not leave it unusable.
  ASSERT_EQ(exporter.Prepare(), kWekNoError);
  FrameExporterSamplePtr sample;
  EXPECT_EQ(exporter.NextVideoFrame(sample), kWekNoError);
  exporter.Release();
  // The second Release finds nothing left to free and has to do nothing.
  exporter.Release();
  EXPECT_FALSE(exporter.IsIntraRefreshVideo());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace wek
