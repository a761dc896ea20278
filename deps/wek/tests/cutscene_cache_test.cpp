/*
 * Runs the cut-scene cache against real files in a scratch folder: synthetic transition frames are
 * pushed, popped again, and compared with the originals by picture quality and by exact times.
 * Tests on the shared fixture each start with an empty cache folder of their own, so they can
 * count and damage files in it. Releasing the codecs puts a pending picture on disk, so those
 * tests do it before they look at the folder. The writer and the empty root are tested apart from
 * that fixture.
 */
#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Media/RenderExport/Cutscene/cutscene_writer.h"
#include "Media/RenderExport/Cutscene/default_cache_mapper.h"
#include "av_toolbox/frame_util.h"
#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/uuid.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace wek {
namespace {

namespace fixtures = cvn::mp4repair::testing;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The frames of a transition tail: testsrc2 pictures as ffmpeg draws them,
// BT.709 and limited range, each with the times of its unit.
std::vector<cvn::MediaSamplePtr> TransitionFrames(int count) {
  // Made once per process and shared by later calls. The eight pictures are used in turn, so frame
  // 8 would show picture 0 again while its times keep rising.
  static const std::vector<uint8_t> raw = fixtures::ReadBytes(fixtures::Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 8 -pix_fmt yuv420p -f rawvideo", "yuv"));
  // In 4:2:0 two quarter-size chroma planes follow the luma: 320 * 240 * 3 / 2 = 115200 bytes a
  // frame.
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  std::vector<cvn::MediaSamplePtr> samples;
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(kWidth, kHeight, AV_PIX_FMT_YUV420P, 32);
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    const uint8_t* src = raw.data() + (i % 8) * frameBytes;
    for (int p = 0; p < 3; ++p) {
      const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
      // Copied row by row because the raw file is packed, while the frame's rows may be padded for
      // the alignment of 32.
      for (int y = 0; y < h; ++y) std::copy(src + y * w, src + (y + 1) * w, frame->data[p] + y * frame->linesize[p]);
      src += w * h;
    }
    auto sample = std::make_shared<cvn::MediaSample>(frame);
    cvn::MediaSampleMeta& meta = *sample->GetMeta();
    meta.clipIndex = 3;
    meta.srcTimeMs = 4000.0 + i * 33.4;
    // The fractional step gives times off the whole millisecond (12033.4 for frame 1), so rounding
    // inside the cache would show in the exact comparisons.
    meta.mediaTimeMs = 12000.0 + i * 33.4;
    meta.keyFrame = i == 0;
    samples.push_back(sample);
  }
  return samples;
}

// Packed RGB of a frame as its tags describe it.
std::vector<uint8_t> ToRgb(const AVFrame& frame) {
  SwsContext* sws = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                   frame.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  const int space = frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  // The YUVJ formats are full range by definition, so they count as full whatever the range tag
  // says.
  const int full = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
                   frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
  // Without this the scaler falls back to its default matrix and range, and a difference in tags
  // would be measured as picture loss. The output is full range; the last three values leave
  // brightness, contrast and saturation unchanged.
  sws_setColorspaceDetails(sws, sws_getCoefficients(space), full, sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16,
                           1 << 16);
  std::vector<uint8_t> rgb(frame.width * frame.height * 3);
  uint8_t* dst[1] = {rgb.data()};
  const int dstStride[1] = {frame.width * 3};
  sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
  sws_freeContext(sws);
  return rgb;
}

// Compares in RGB, so frames with different matrices or ranges are judged by the colours they
// show. Both must have the same size, since y is indexed by the length of x. A mean squared error
// of 6.5 gives 10 * log10(65025 / 6.5), about 40 dB, the floor used by the tests; identical
// pictures give 99 instead of dividing by zero.
double Psnr(const AVFrame& a, const AVFrame& b) {
  const std::vector<uint8_t> x = ToRgb(a), y = ToRgb(b);
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) sum += (double(x[i]) - y[i]) * (double(x[i]) - y[i]);
  const double mse = sum / x.size();
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class CutsceneCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fresh UUID keeps tests and parallel runs out of each other's files.
    root_ = awl::JoinPath(fixtures::TestDir(), "cutscene-" + awl::GenerateUuid());
    cache_ = std::make_unique<CutsceneCacheMgr2>("file://" + root_);
    cache_->SetCacheMapper(std::make_shared<DefaultCacheMapper>("DefaultCacheMapper"));
  }
  void TearDown() override {
    // The manager goes before its folder, so nothing it does on destruction can meet a directory
    // already removed.
    cache_.reset();
    awl::RemovePath(root_, true);
  }
  std::vector<std::string> CacheFiles() const { return awl::ListFiles(cache_->GetCacheDir()); }
  // The one file in the cache folder.
  std::string OnlyCacheFile() const {
    const auto files = CacheFiles();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : awl::JoinPath(cache_->GetCacheDir(), files.front());
  }
  // Pops until a pop succeeds with a null sample, which is how the cache says it is drained. The
  // sample is declared inside the loop so that each round starts from null; a failed pop that
  // leaves it null also ends the loop, after the expectation has recorded the error.
  std::vector<cvn::MediaSamplePtr> PopAll() {
    std::vector<cvn::MediaSamplePtr> out;
    for (;;) {
      cvn::MediaSamplePtr sample;
      EXPECT_EQ(cache_->PopCutPrev(sample), kWekNoError);
      if (!sample) return out;
      out.push_back(sample);
    }
  }

  std::string root_;
  std::unique_ptr<CutsceneCacheMgr2> cache_;
};

TEST_F(CutsceneCacheTest, TransitionComesBackInPushOrderAtItsQuality) {
  EXPECT_EQ(cache_->GetCacheDir(), awl::JoinPath(root_, "cscache2"));
  // Six frames stay below the eight distinct pictures, so a swap of two entries would show as low
  // PSNR as well as wrong times.
  const auto pushed = TransitionFrames(6);
  for (const auto& sample : pushed) ASSERT_EQ(cache_->PushCutPrev(sample), kWekNoError);
  EXPECT_EQ(cache_->GetCacheCount(), 6u);
  EXPECT_EQ(cache_->GetLastMediaTime(), pushed.back()->GetMeta()->mediaTimeMs);

  const auto popped = PopAll();
  ASSERT_EQ(popped.size(), pushed.size());
  double lowest = 99.0;
  for (size_t i = 0; i < popped.size(); ++i) {
    const AVFrame& frame = *popped[i]->GetFrame();
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    const double psnr = Psnr(*pushed[i]->GetFrame(), frame);
    lowest = std::min(lowest, psnr);
    EXPECT_GE(psnr, 40.0) << "frame " << i;
    const cvn::MediaSampleMeta& meta = *popped[i]->GetMeta();
    EXPECT_EQ(meta.mediaTimeMs, pushed[i]->GetMeta()->mediaTimeMs) << "frame " << i;
    EXPECT_EQ(meta.srcTimeMs, pushed[i]->GetMeta()->srcTimeMs);
    EXPECT_EQ(meta.keyFrame, pushed[i]->GetMeta()->keyFrame);
    EXPECT_EQ(meta.clipIndex, 3);
    // What the cache attaches to a picture for its own decoding must not reach the consumer.
    EXPECT_TRUE(meta.values.empty());
  }
  std::printf("cached transition: lowest %.1f dB over %zu frames\n", lowest, popped.size());
  // Popping consumes the files too: once the queue is drained, the folder is empty.
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_TRUE(cache_->IsCacheEmpty());
  cvn::MediaSamplePtr after;
  EXPECT_EQ(cache_->PopCutPrev(after), kWekNoError);
  EXPECT_EQ(after, nullptr);

  // A second transition starts a new run of pushes.
  const auto next = TransitionFrames(2);
  for (const auto& sample : next) ASSERT_EQ(cache_->PushCutPrev(sample), kWekNoError);
  EXPECT_EQ(PopAll().size(), 2u);
}

TEST_F(CutsceneCacheTest, ABrokenCacheFileIsAnErrorAndTheFramesAfterItKeepTheirTimes) {
  // The cases share one cache, so each has to leave it empty for the next; the checks at the end
  // of the loop body confirm that.
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
    const char* desc;
  };
  const Case cases[] = {
      {"cut inside the picture",
       [](const std::string& path) {
         auto bytes = fixtures::ReadBytes(path);
         // Half the file plus 600 bytes keeps the start intact and loses the tail: a 20000 byte
         // file is left with 10600.
         bytes.resize(bytes.size() / 2 + 600);
         fixtures::WriteBytes(path, bytes);
       },
       "cache file truncated"},
      {"cut inside the head",
       [](const std::string& path) {
         auto bytes = fixtures::ReadBytes(path);
         bytes.resize(100);
         fixtures::WriteBytes(path, bytes);
       },
       "cache file truncated"},
      {"extradata size past its field",
       [](const std::string& path) {
         auto bytes = fixtures::ReadBytes(path);
         const int32_t huge = 5000;
         // The offset is tied to the layout of the cache file's head and must move with it. The
         // copy goes through memcpy because 1041 is not aligned for an int32_t.
         std::memcpy(bytes.data() + 1041, &huge, 4);
         fixtures::WriteBytes(path, bytes);
       },
       "cache file truncated"},
      {"deleted behind the cache's back", [](const std::string& path) { awl::RemovePath(path, false); },
       "read file to vector error"},
  };
  for (const Case& c : cases) {
    const auto pushed = TransitionFrames(3);
    ASSERT_EQ(cache_->PushCutPrev(pushed[0]), kWekNoError);
    cache_->ReleaseCodecs();  // the encoder writes its pending file
    // Damage comes before the other two pushes, while the folder holds exactly one file, so it is
    // certain which entry is hit.
    c.damage(OnlyCacheFile());
    ASSERT_EQ(cache_->PushCutPrev(pushed[1]), kWekNoError);
    ASSERT_EQ(cache_->PushCutPrev(pushed[2]), kWekNoError);

    cvn::MediaSamplePtr broken;
    const FErrorPtr error = cache_->PopCutPrev(broken);
    ASSERT_NE(error, kWekNoError) << c.name;
    EXPECT_EQ(error->code, 2) << c.name;
    EXPECT_EQ(error->desc, c.desc) << c.name;
    EXPECT_EQ(error->domain, "CutsceneCache") << c.name;
    EXPECT_EQ(broken, nullptr) << c.name;
    // The failed pop has used up its entry: three were pushed and two remain, so a bad file cannot
    // block those behind it.
    EXPECT_EQ(cache_->GetCacheCount(), 2u) << c.name;

    const auto popped = PopAll();
    ASSERT_EQ(popped.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) {
      // Entry 0 was lost, so popped frame i pairs with pushed frame i + 1. A cache that handed out
      // times by count of decoded frames would be one frame early here.
      EXPECT_EQ(popped[i]->GetMeta()->mediaTimeMs, pushed[i + 1]->GetMeta()->mediaTimeMs) << c.name;
      EXPECT_GE(Psnr(*pushed[i + 1]->GetFrame(), *popped[i]->GetFrame()), 40.0) << c.name;
    }
    EXPECT_TRUE(CacheFiles().empty()) << c.name;
    EXPECT_TRUE(cache_->IsCacheEmpty()) << c.name;
  }
}

TEST_F(CutsceneCacheTest, AFailedPushQueuesNothing) {
  // A sample around a null frame gives the push nothing to encode.
  auto empty = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  const FErrorPtr error = cache_->PushCutPrev(empty);
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(error->code, 1);
  EXPECT_EQ(error->domain, "CutsceneCache");
  EXPECT_TRUE(cache_->IsCacheEmpty());
  cache_->WaitCutFinish();  // no cut pending: returns at once
}

TEST_F(CutsceneCacheTest, PopWithNothingPushedDrainsOnce) {
  EXPECT_TRUE(PopAll().empty());
  EXPECT_TRUE(PopAll().empty());
  cache_->ClearErrorCacheEmpty();  // nothing queued: only logs
  EXPECT_TRUE(cache_->IsCacheEmpty());
  cache_->Reset();
}

TEST_F(CutsceneCacheTest, ClearDropsQueuedEntriesAndKeepsTheirFiles) {
  for (const auto& sample : TransitionFrames(2)) ASSERT_EQ(cache_->PushCutPrev(sample), kWekNoError);
  // Both pictures have to be on disk before the clear, or the file count below would depend on
  // what the encoder still held.
  cache_->ReleaseCodecs();
  cache_->ClearErrorCacheEmpty();
  EXPECT_EQ(cache_->GetCacheCount(), 0u);
  EXPECT_EQ(CacheFiles().size(), 2u);
  EXPECT_TRUE(PopAll().empty());
}

TEST_F(CutsceneCacheTest, WaitCutFinishBlocksUntilNotified) {
  ASSERT_EQ(cache_->PushCutPrev(TransitionFrames(1).front()), kWekNoError);
  // Atomic because the waiter writes it while the test thread reads it.
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    cache_->WaitCutFinish();
    released = true;
  });
  // Gives the waiter time to return wrongly. On a slow machine it may not even have started, which
  // still leaves the flag false, so the delay can hide a fault but not cause a failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(released);
  cache_->NotifyCutFinish();
  waiter.join();
  EXPECT_TRUE(released);
  cache_->WaitCutFinish();  // notified before: returns at once
}

TEST(CutsceneWriter, AColourSpaceLeftUnsetWarnsOncePerWriteAndIsWritten) {
  const std::string dir = awl::JoinPath(fixtures::TestDir(), "cutscene-writer-" + awl::GenerateUuid());
  ASSERT_TRUE(awl::CreateDirectories(dir));
  auto frames = TransitionFrames(2);
  for (auto& sample : frames) sample->GetFrame()->colorspace = AVCOL_SPC_UNSPECIFIED;
  std::string text;
  {
    llog::testing::LogCapture log;
    // The writer lives inside the capture's scope, and the text is copied out before the capture
    // ends. The second Close checks that closing again is no error.
    CutsceneWriter writer(false);
    EXPECT_EQ(writer.Write(frames[0], awl::JoinPath(dir, "a")), kWekNoError);
    EXPECT_EQ(writer.Write(frames[1], awl::JoinPath(dir, "b")), kWekNoError);
    EXPECT_EQ(writer.Close(), kWekNoError);
    EXPECT_EQ(writer.Close(), kWekNoError);
    text = log.Text();
  }
  size_t warnings = 0;
  // Counts the occurrences by searching again from one past the last hit; two writes must give two
  // warnings, not one per writer.
  for (size_t at = text.find("A correct colorspace is needed."); at != std::string::npos;
       at = text.find("A correct colorspace is needed.", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u);
  EXPECT_TRUE(awl::IsFile(awl::JoinPath(dir, "a")));
  EXPECT_TRUE(awl::IsFile(awl::JoinPath(dir, "b")));
  awl::RemovePath(dir, true);
}

TEST(CutsceneCacheRoot, AnEmptyRootIsTheWorkingDirectory) {
  CutsceneCacheMgr2 cache("");
  EXPECT_EQ(cache.GetCacheDir(), awl::JoinPath(awl::CurrentDirectory(), "cscache2"));
  // This folder lies in the working directory, outside the fixture's clean-up, so the test removes
  // it itself.
  awl::RemovePath(cache.GetCacheDir(), false);
}

}  // namespace
}  // namespace wek
