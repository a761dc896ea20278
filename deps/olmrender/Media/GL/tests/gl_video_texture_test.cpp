// The GL video texture on Mesa's GL: decoded frames rendered by the ffmpeg
// tool go through the queue into texture frames on the render thread.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Gfx/tests/gl_fixture.h"
#include "Media/GL/TraceableGLVideoTexture.h"
#include "Media/TextureFrame.h"
#include "video_samples.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace olmrender {
namespace {

using olmrender_test::BlankFrame;
using olmrender_test::MakeGroup;
using olmrender_test::MakeSample;
using olmrender_test::RenderedFrames;
using olmrender_test::SampleKey;

using Frames = std::vector<std::shared_ptr<AVFrame>>;

// The two lenses of a dual-fisheye camera, 100 x 50 each (lines padded to
// 128 bytes): two different test pictures per moment.
struct DualLens {
  Frames front, back;
};

DualLens Lenses(AVPixelFormat format, int count, int width = 100, int height = 50) {
  return {RenderedFrames("testsrc2", width, height, format, count),
          RenderedFrames("smptebars", width, height, format, count)};
}

std::shared_ptr<cvn::VideoSampleGroup> Moment(const DualLens& lenses, int i, double ptsMs, int serial = 1) {
  return MakeGroup({MakeSample(lenses.front[i], {serial, 0, ptsMs}), MakeSample(lenses.back[i], {serial, 0, ptsMs})});
}

std::vector<uint8_t> PlaneBytes(uint32_t texture, int width, int height, GLenum format, int channels) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * channels);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

std::vector<uint8_t> FramePlane(const AVFrame& frame, int plane, int width, int height, int channels) {
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane];
    out.insert(out.end(), row, row + width * channels);
  }
  return out;
}

std::vector<const TextureFrame*> FramesOf(const std::shared_ptr<MediaTextureGroup>& group) {
  std::vector<const TextureFrame*> frames;
  for (const auto& texture : group->GetMediaTextures()) frames.push_back(texture->GetFrameHolder().get());
  return frames;
}

class GLVideoTextureTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    video = std::make_unique<GLVideoTexture>(3);
  }
  void TearDown() override {
    video.reset();
    GfxTest::TearDown();
  }

  void Start(int mode = GLVideoTexture::MAILBOX) {
    video->SetQueueMode(mode);
    video->Init(env->appContext);
  }

  // One rendered frame as the renderer does it: take a ready group, draw it
  // (here: submit its draws and let the GPU finish them, unless `submit` is
  // false: a renderer that places no fences).
  std::shared_ptr<MediaTextureGroup> RenderOnce(int* code = nullptr, bool submit = true) {
    int status = -1;
    if (!video->PrepareAndCheckUpdate(&status)) {
      if (code) *code = status;
      return nullptr;
    }
    if (code) *code = status;
    auto group = video->Update();
    if (submit) {
      for (const auto& texture : group->GetMediaTextures()) texture->SubmitDraw();
    }
    gfx().CommitFrameNoPresent();
    glFinish();
    return group;
  }

  std::unique_ptr<GLVideoTexture> video;
};

TEST_F(GLVideoTextureTest, UploadsEachLensIntoItsOwnPlanes) {
  const struct {
    AVPixelFormat format;
    AVColorRange range;
    const char* formatName;
    GLenum plane0;
    int channels;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, "YUV", GL_RED, 1},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, "NV12", GL_RED, 1},
      {AV_PIX_FMT_YUV422P, AVCOL_RANGE_JPEG, "YUV", GL_RED, 1},
      {AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, "RGB", GL_RGB, 3},
  };
  Start();
  double pts = 0;
  for (const auto& c : cases) {
    const char* name = av_get_pix_fmt_name(c.format);
    DualLens lenses = Lenses(c.format, 1);
    for (const auto& f : {lenses.front[0], lenses.back[0]}) f->color_range = c.range;
    video->AddSampleGroup(Moment(lenses, 0, pts += 33.0));
    int code = -1;
    auto group = RenderOnce(&code);
    ASSERT_NE(group, nullptr) << name;
    EXPECT_EQ(code, 0) << name;
    const auto textures = group->GetMediaTextures();
    ASSERT_EQ(textures.size(), 2u) << name;
    for (size_t lens = 0; lens < 2; ++lens) {
      const AVFrame& source = lens == 0 ? *lenses.front[0] : *lenses.back[0];
      EXPECT_EQ(textures[lens]->GetFormatName(), c.formatName) << name;
      EXPECT_EQ(textures[lens]->GetWidth(), 100) << name;
      const auto& planes = textures[lens]->GetFrameHolder()->GetNativeTextures();
      EXPECT_EQ(PlaneBytes(planes[0]->GetNativeId(), 100, 50, c.plane0, c.channels),
                FramePlane(source, 0, 100, 50, c.channels))
          << name << " lens " << lens;
    }
  }
}

TEST_F(GLVideoTextureTest, MailboxWithAGroupOnScreenDropsTheOldestQueued) {
  Start(GLVideoTexture::MAILBOX);
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 6);
  video->AddSampleGroup(Moment(lenses, 0, 0));
  ASSERT_NE(RenderOnce(), nullptr);

  // Queue [QUEUED, QUEUED] and one on screen: the front goes.
  auto g1 = std::make_shared<MediaTextureGroup>(Moment(lenses, 1, 33));
  auto g2 = std::make_shared<MediaTextureGroup>(Moment(lenses, 2, 66));
  auto g3 = std::make_shared<MediaTextureGroup>(Moment(lenses, 3, 99));
  std::weak_ptr<MediaTextureGroup> w1 = g1;
  video->AddFrame(g1);
  g1.reset();
  video->AddFrame(g2);
  video->AddFrame(g3);
  EXPECT_TRUE(w1.expired());
  EXPECT_EQ(RenderOnce(), g2);

  // Queue [LOADED, QUEUED] and one on screen: the loaded front stays, the
  // queued one is replaced.
  ASSERT_TRUE(video->PrepareAndCheckUpdate(nullptr));
  auto g4 = std::make_shared<MediaTextureGroup>(Moment(lenses, 4, 132));
  auto g5 = std::make_shared<MediaTextureGroup>(Moment(lenses, 5, 165));
  std::weak_ptr<MediaTextureGroup> w4 = g4;
  video->AddFrame(g4);
  g4.reset();
  video->AddFrame(g5);
  EXPECT_TRUE(w4.expired());
  EXPECT_EQ(RenderOnce(), g3);
  EXPECT_EQ(RenderOnce(), g5);
  EXPECT_EQ(RenderOnce(), nullptr);
}

// Capacity 1 (a constructor value; SetQueueCapacity refuses it) and a
// loaded front alone: no queued group can go, so the new one is discarded.
TEST_F(GLVideoTextureTest, MailboxDiscardsTheNewGroupWhenOnlyALoadedOneCouldGo) {
  video = std::make_unique<GLVideoTexture>(1);
  Start(GLVideoTexture::MAILBOX);
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 2);
  auto loaded = std::make_shared<MediaTextureGroup>(Moment(lenses, 0, 0));
  video->AddFrame(loaded);
  ASSERT_TRUE(video->PrepareAndCheckUpdate(nullptr));
  auto late = std::make_shared<MediaTextureGroup>(Moment(lenses, 1, 33));
  std::weak_ptr<MediaTextureGroup> weakLate = late;
  video->AddFrame(late);
  late.reset();
  EXPECT_TRUE(weakLate.expired());
  EXPECT_EQ(RenderOnce(), loaded);
  EXPECT_EQ(RenderOnce(), nullptr);
}

TEST_F(GLVideoTextureTest, FifoBlocksTheProducerUntilTheRenderThreadTakesAGroup) {
  Start(GLVideoTexture::FIFO);
  DualLens lenses = Lenses(AV_PIX_FMT_YUV420P, 4);
  video->AddSampleGroup(Moment(lenses, 0, 0));
  ASSERT_NE(RenderOnce(), nullptr);
  video->AddSampleGroup(Moment(lenses, 1, 33));
  video->AddSampleGroup(Moment(lenses, 2, 66));

  auto third = std::make_shared<MediaTextureGroup>(Moment(lenses, 3, 99));
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    video->AddFrame(third);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(returned.load());
  ASSERT_NE(RenderOnce(), nullptr);
  producer.join();
  EXPECT_TRUE(returned.load());
  ASSERT_NE(RenderOnce(), nullptr);
  EXPECT_EQ(RenderOnce(), third);

  // A producer blocked on a full queue is released by Stop without queueing.
  video->AddSampleGroup(Moment(lenses, 0, 132));
  video->AddSampleGroup(Moment(lenses, 1, 165));
  auto late = std::make_shared<MediaTextureGroup>(Moment(lenses, 2, 198));
  std::weak_ptr<MediaTextureGroup> weakLate = late;
  std::thread blocked([this, group = std::move(late)]() mutable { video->AddFrame(std::move(group)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  video->Stop();
  blocked.join();
  EXPECT_TRUE(weakLate.expired());
}

TEST_F(GLVideoTextureTest, ARepeatedGroupSharesTheTexturesOnScreen) {
  Start();
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 4);
  video->AddSampleGroup(Moment(lenses, 0, 0));
  auto first = RenderOnce();
  ASSERT_NE(first, nullptr);
  // A GPU stage attached a frame to the first lens; the repeat carries it.
  auto staged = olmrender_test::BlankFrame(100, 50, AV_PIX_FMT_NV12);
  first->GetSampleGroup()->GetSamples()[0]->SetGpuFriendlyFrame(staged);

  // The same source position again, as a player repeating a frame hands it:
  // new samples of newly decoded copies.
  DualLens again = Lenses(AV_PIX_FMT_NV12, 1);
  video->AddSampleGroup(Moment(again, 0, 0));
  int code = -1;
  auto repeat = RenderOnce(&code);
  ASSERT_NE(repeat, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(repeat->GetMediaTextures(), first->GetMediaTextures());
  EXPECT_EQ(repeat->GetSampleGroup()->GetSamples()[0]->GetStageFrame(), staged);

  // The shared frames leave the screen once, with the next new group: the
  // group after it still needs new frames, the one after that takes them.
  const auto shared = FramesOf(first);
  first.reset();
  repeat.reset();
  video->AddSampleGroup(Moment(lenses, 1, 33));
  auto next = RenderOnce();
  ASSERT_NE(next, nullptr);
  video->AddSampleGroup(Moment(lenses, 2, 66));
  auto afterNext = RenderOnce();
  ASSERT_NE(afterNext, nullptr);
  for (const TextureFrame* frame : FramesOf(afterNext))
    EXPECT_EQ(std::count(shared.begin(), shared.end(), frame), 0);
  video->AddSampleGroup(Moment(lenses, 3, 99));
  auto third = RenderOnce();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(FramesOf(third), shared);
}

// A group in a transition carries cut-scene samples beside its main ones:
// they are loaded into their own frame texture, take part in the repeat
// test, and their frames are recycled with the main ones.
TEST_F(GLVideoTextureTest, CutsceneSamplesLoadRepeatAndRecycleWithTheMainOnes) {
  Start();
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 4);
  // Main picture of clip 0, transition picture of clip 1 (serial 2).
  auto transition = [&](int main, int cut, double ptsMs, double cutMs) {
    return MakeGroup({MakeSample(lenses.front[main], {1, 0, ptsMs})},
                     {MakeSample(lenses.back[cut], {2, 1, cutMs})});
  };
  video->AddSampleGroup(transition(0, 0, 0, 500));
  auto first = RenderOnce();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetFrameTextureCount(), 2u);
  const auto textures = first->GetMediaTextures();
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(first->GetFrameTexture(1)->GetTextureData(0).mediaTexture, textures[1]);
  EXPECT_EQ(PlaneBytes(textures[1]->GetFrameHolder()->GetNativeTextures()[0]->GetNativeId(), 100, 50, GL_RED, 1),
            FramePlane(*lenses.back[0], 0, 100, 50, 1));

  // Same main sample, another transition picture: not a repeat.
  video->AddSampleGroup(transition(0, 1, 0, 533));
  auto second = RenderOnce();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->GetMediaTextures(), textures);
  EXPECT_EQ(PlaneBytes(second->GetMediaTextures()[1]->GetFrameHolder()->GetNativeTextures()[0]->GetNativeId(), 100,
                       50, GL_RED, 1),
            FramePlane(*lenses.back[1], 0, 100, 50, 1));
  // Both the main and the transition sample again: the textures on screen.
  video->AddSampleGroup(transition(0, 1, 0, 533));
  auto repeat = RenderOnce();
  ASSERT_NE(repeat, nullptr);
  EXPECT_EQ(repeat->GetMediaTextures(), second->GetMediaTextures());

  // The first group's two frames come back for a later transition group.
  const auto firstFrames = FramesOf(first);
  first.reset();
  std::set<const TextureFrame*> later;
  for (int i = 2; i < 4; ++i) {
    video->AddSampleGroup(transition(i, i, 33.0 * i, 500 + 33.0 * i));
    auto group = RenderOnce();
    ASSERT_NE(group, nullptr) << i;
    for (const TextureFrame* frame : FramesOf(group)) later.insert(frame);
  }
  for (const TextureFrame* frame : firstFrames) EXPECT_EQ(later.count(frame), 1u);
}

// Steady playback: the frames of a group come back three groups later (one
// on screen, one whose draw completion is polled, then free), so no new GL
// textures are made after the third group.
TEST_F(GLVideoTextureTest, RecyclesFramesOnceTheirDrawsAreComplete) {
  Start();
  DualLens lenses = Lenses(AV_PIX_FMT_YUV420P, 12);
  std::vector<std::vector<const TextureFrame*>> used;
  for (int i = 0; i < 12; ++i) {
    video->AddSampleGroup(Moment(lenses, i, 33.0 * i));
    auto group = RenderOnce();
    ASSERT_NE(group, nullptr) << i;
    used.push_back(FramesOf(group));
  }
  std::set<const TextureFrame*> distinct;
  for (const auto& frames : used) distinct.insert(frames.begin(), frames.end());
  EXPECT_EQ(distinct.size(), 6u);
  for (int i = 3; i < 12; ++i) EXPECT_EQ(used[i], used[i - 3]) << i;
}

// Every group a new size: nothing fits a recycled frame, and the list of
// frames that left the screen is trimmed to twice the capacity.
TEST_F(GLVideoTextureTest, KeepsAtMostTwiceTheCapacityOfLeftFrames) {
  Start();
  std::vector<std::weak_ptr<TextureFrame>> all;
  for (int i = 0; i < 12; ++i) {
    Frames frames = RenderedFrames("testsrc2", 64 + 2 * i, 32, AV_PIX_FMT_NV12, 1);
    video->AddSampleGroup(MakeGroup({MakeSample(frames[0], {1, 0, 33.0 * i})}));
    auto group = RenderOnce();
    ASSERT_NE(group, nullptr) << i;
    all.push_back(group->GetMediaTextures()[0]->GetFrameHolder());
    group.reset();
    const auto alive = std::count_if(all.begin(), all.end(), [](const auto& w) { return !w.expired(); });
    // The trimmed list, the frame that just left the screen and the one on it.
    EXPECT_LE(alive, 2 * 3 + 2) << i;
  }
}

TEST_F(GLVideoTextureTest, DropsAGroupNoLoaderTakesAndKeepsTheOneOnScreen) {
  Start();
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 3);
  video->AddSampleGroup(Moment(lenses, 0, 0));
  auto shown = RenderOnce();
  ASSERT_NE(shown, nullptr);

  const struct {
    const char* name;
    std::shared_ptr<AVFrame> frame;
  } undecodable[] = {
      {"a 4:1:0 picture", BlankFrame(100, 50, AV_PIX_FMT_YUV410P)},
      {"a D3D11 surface", BlankFrame(100, 50, AV_PIX_FMT_D3D11)},
      {"no decoded frame", nullptr},
  };
  double pts = 33;
  for (const auto& c : undecodable) {
    // The bad sample beside a good lens.
    auto bad = MakeGroup({MakeSample(lenses.front[1], {1, 0, pts}), MakeSample(c.frame, {1, 0, pts})});
    pts += 33;
    video->AddSampleGroup(bad);
    testing::internal::CaptureStdout();
    int code = -1;
    EXPECT_EQ(RenderOnce(&code), nullptr) << c.name;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_NE(log.find("Drop one sample group because texture frames is invalid. ErrorCode is1"), std::string::npos)
        << c.name;
  }
  // The group on screen kept its planes.
  for (const auto& texture : shown->GetMediaTextures())
    EXPECT_TRUE(glIsTexture(texture->GetFrameHolder()->GetNativeTextures()[0]->GetNativeId()));

  // A good group behind a bad one is loaded in the same call.
  video->AddSampleGroup(MakeGroup({MakeSample(BlankFrame(100, 50, AV_PIX_FMT_YUV410P), {1, 0, pts})}));
  video->AddSampleGroup(Moment(lenses, 2, pts + 33));
  int code = -1;
  auto next = RenderOnce(&code);
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(code, 1);
}

TEST_F(GLVideoTextureTest, WarnsAboutTheFirstFiftyInvalidGroupsOnly) {
  video->SetQueueCapacity(60);
  Start();
  for (int i = 0; i < 51; ++i)
    video->AddSampleGroup(MakeGroup({MakeSample(BlankFrame(64, 32, AV_PIX_FMT_GRAY8), {1, 0, 33.0 * i})}));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int code = -1;
  EXPECT_FALSE(video->PrepareAndCheckUpdate(&code));
  const std::string info = testing::internal::GetCapturedStdout();
  const std::string warnings = testing::internal::GetCapturedStderr();
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(code, 1);
  EXPECT_EQ(count(info, "Drop one sample group"), 51u);
  EXPECT_EQ(count(warnings, "Warning: current textureFrames are empty."), 50u);
}

// Producers on their own threads against the render loop: FIFO loses
// nothing and keeps each producer's order; MAILBOX keeps the order of what
// it shows. The queue and the group on screen never exceed the capacity.
TEST_F(GLVideoTextureTest, ProducerThreadsAgainstTheRenderThread) {
  for (int mode : {GLVideoTexture::FIFO, GLVideoTexture::MAILBOX}) {
    video = std::make_unique<GLVideoTexture>(3);
    Start(mode);
    constexpr int kProducers = 3, kGroups = 20;
    Frames frames = RenderedFrames("testsrc2", 64, 32, AV_PIX_FMT_NV12, 1);
    std::atomic<int> added{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < kGroups; ++i) {
          video->AddSampleGroup(MakeGroup({MakeSample(frames[0], {p + 1, 0, static_cast<double>(i)})}));
          ++added;
        }
        ++finished;
      });
    }
    std::vector<std::vector<int>> shown(kProducers);
    int taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool done = finished == kProducers;
      auto group = RenderOnce();
      if (!group) {
        if (done) break;
        std::this_thread::yield();
        continue;
      }
      ++taken;
      // Queued ones only: the group on screen takes the third place.
      if (mode == GLVideoTexture::FIFO) EXPECT_LE(added - taken, 2);
      const auto meta = group->GetSampleGroup()->GetSamples()[0]->GetMeta();
      shown[meta->auxInt2 - 1].push_back(static_cast<int>(meta->srcTimeMs));
    }
    for (auto& t : producers) t.join();
    for (int p = 0; p < kProducers; ++p) {
      EXPECT_TRUE(std::is_sorted(shown[p].begin(), shown[p].end())) << mode;
      EXPECT_EQ(std::adjacent_find(shown[p].begin(), shown[p].end()), shown[p].end()) << mode;
      if (mode == GLVideoTexture::FIFO) EXPECT_EQ(shown[p].size(), static_cast<size_t>(kGroups));
    }
  }
}

// Frames whose GPU stage used an image-reader buffer wait for their draw on
// the pool before they can be reused. The pool's threads have no GL context,
// so the renderer here places no fences: the waits end at once.
TEST_F(GLVideoTextureTest, HardwareBufferFramesComeBackAfterTheirDrawWait) {
  Start();
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 10);
  std::set<const TextureFrame*> distinct;
  for (int i = 0; i < 10; ++i) {
    auto group = Moment(lenses, i, 33.0 * i);
    for (const auto& sample : group->GetSamples()) sample->SetGpuFriendlyFrame(BlankFrame(100, 50, 202));
    video->AddSampleGroup(group);
    auto shown = RenderOnce(nullptr, false);
    ASSERT_NE(shown, nullptr) << i;
    for (const TextureFrame* f : FramesOf(shown)) distinct.insert(f);
    // Lets the pool's wait end before the next group is prepared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // 6 when every wait ended in time; 20 when the frames never came back.
  EXPECT_LE(distinct.size(), 10u);
}

TEST_F(GLVideoTextureTest, ReleaseEndsTheQueue) {
  Start();
  DualLens lenses = Lenses(AV_PIX_FMT_NV12, 2);
  video->AddSampleGroup(Moment(lenses, 0, 0));
  ASSERT_NE(RenderOnce(), nullptr);
  video->AddSampleGroup(Moment(lenses, 1, 33));
  video->Release();
  EXPECT_FALSE(video->PrepareAndCheckUpdate(nullptr));
  video->AddSampleGroup(Moment(lenses, 1, 66));
  EXPECT_FALSE(video->PrepareAndCheckUpdate(nullptr));
}

}  // namespace
}  // namespace olmrender
