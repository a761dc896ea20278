// The sequence source on Mesa's GL over frames that FFmpeg decoded from a
// recording: groups queue, load into textures, and every update tells the
// callback or a living listener which group left and which arrived.
#include "Source/sequence_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Base/MediaTexture.h"
#include "Base/FrameTextureData.h"
#include "Base/MediaTextureGroup.h"
#include "Gfx/tests/gl_fixture.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaAsset.h"
#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderFrameOutput.h"
#include "test_media.h"

namespace olmrender {
namespace {

using cvn::VideoSampleGroup;
using Group = std::shared_ptr<VideoSampleGroup>;

// One group per decoded frame of a small H.264 recording (4:2:0, as a camera writes).
std::vector<Group> DecodedGroups(int count) {
  // The clip has eight frames, so callers can ask for at most eight groups.
  const std::string clip = cvn::mp4repair::testing::Media(
      "-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 8 -c:v libx264 -pix_fmt yuv420p -g 4", "mp4");
  auto asset = std::make_shared<cvn::MediaAsset>(clip, 0);
  EXPECT_EQ(asset->Load(), nullptr);
  auto reader = std::make_shared<cvn::MediaAssetReader>(asset);
  auto video = std::make_shared<cvn::MediaAssetReaderFrameOutput>(
      asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO), cvn::OutputSettings{});
  reader->AddOutput(video);
  EXPECT_EQ(reader->StartReading(), nullptr);
  std::vector<Group> groups;
  // A read error or a null frame at the end of the stream stops the loop early. The count check
  // after it then reports the shortfall, using EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  while (static_cast<int>(groups.size()) < count) {
    cvn::MediaSamplePtr frame;
    if (video->NextSample(frame) != nullptr || !frame) break;
    groups.push_back(std::make_shared<VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{frame}));
  }
  EXPECT_EQ(static_cast<int>(groups.size()), count);
  return groups;
}

// Groups compare by shared pointer, so equality means the very same group object came through the
// source, not one with equal pictures.
struct Notification {
  SequenceSource* source;
  Group previous, current;
  bool operator==(const Notification& o) const {
    return source == o.source && previous == o.previous && current == o.current;
  }
};

// Holding shared pointers keeps each reported group alive, so a later group cannot reuse its
// address and match by accident.
class Recorder : public SequenceSourceListener {
 public:
  void OnSourceUpdated(SequenceSource* source, const Group& previous, const Group& current) override {
    seen.push_back({source, previous, current});
  }
  std::vector<Notification> seen;
};

// Owns one source for the test and ties it to the GL environment of GfxTest. Tests choose mode,
// capacity and listeners themselves, then call Prepare before adding groups.
class SequenceSourceTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    source.appContext = env->appContext;
  }
  void TearDown() override {
    // The source is a member and is destroyed only after TearDown, so it is reset here while the
    // base fixture's environment still stands.
    source.Reset();
    GfxTest::TearDown();
  }
  // One rendered frame: the group taken when one is ready.
  Group Frame() {
    // A true result means a group is loaded and waiting; Update then makes it the current one.
    // Null means nothing was ready, which lets tests drain the queue with a while loop.
    if (!source.PrepareAndCheckUpdate(nullptr)) return nullptr;
    source.Update();
    return source.GetTextureGroup()->GetSampleGroup();
  }
  SequenceSource source;
};

TEST_F(SequenceSourceTest, UpdatesCarryTheGroupThatLeftAndTheOneThatArrived) {
  const std::vector<Group> groups = DecodedGroups(3);
  auto recorder = std::make_shared<Recorder>();
  source.SetListener(recorder);
  EXPECT_EQ(source.GetListener(), recorder);
  source.Prepare();
  // With an empty queue there is no update, and no texture group exists until the first one.
  EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
  EXPECT_EQ(source.GetTextureGroup(), nullptr);

  for (const Group& g : groups) {
    source.AddSampleGroup(g);
    EXPECT_EQ(Frame(), g);
    const std::shared_ptr<MediaTextureGroup> textures = source.GetTextureGroup();
    // ASSERT rather than EXPECT, since the lines below index element 0.
    ASSERT_EQ(textures->GetMediaTextures().size(), 1u);
    EXPECT_EQ(textures->GetMediaTextures()[0]->GetWidth(), 64);
    EXPECT_EQ(textures->GetMediaTextures()[0]->GetHeight(), 32);
    EXPECT_EQ(textures->GetMediaTextures()[0]->GetFormatName(), "YUV");
    // Nothing new queued: the group stays on screen.
    EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
    // The same texture group object is kept, so an idle frame does not rebuild it.
    EXPECT_EQ(source.GetTextureGroup(), textures);
  }
  // Each group that arrives is the one that leaves in the next entry, and the first update has
  // null as its previous group. The idle checks in the loop add no entries.
  const std::vector<Notification> expected = {
      {&source, nullptr, groups[0]}, {&source, groups[0], groups[1]}, {&source, groups[1], groups[2]}};
  EXPECT_EQ(recorder->seen, expected);

  // Two lenses recorded as two pictures: one frame texture of two sub images.
  const Group dual = std::make_shared<VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{groups[0]->GetSamples()[0], groups[1]->GetSamples()[0]});
  // Two samples in one group share a single frame texture, whose sub images are numbered from 1,
  // not 0.
  source.AddSampleGroup(dual);
  EXPECT_EQ(Frame(), dual);
  const std::shared_ptr<MediaTextureGroup> textures = source.GetTextureGroup();
  ASSERT_EQ(textures->GetFrameTextureCount(), 1u);
  ASSERT_EQ(textures->GetFrameTexture(0)->GetTextureDataCount(), 2u);
  EXPECT_EQ(textures->GetFrameTexture(0)->GetTextureData(0).subImage, 1);
  EXPECT_EQ(textures->GetFrameTexture(0)->GetTextureData(1).subImage, 2);
  EXPECT_EQ(recorder->seen.back(), (Notification{&source, groups[2], dual}));

  source.Reset();
  EXPECT_EQ(source.GetTextureGroup(), nullptr);
}

TEST_F(SequenceSourceTest, CallbackGoesFirstAndADeadListenerIsSkipped) {
  const std::vector<Group> groups = DecodedGroups(3);
  auto recorder = std::make_shared<Recorder>();
  // The source does not keep its listener alive: recorder is the only owner, which is what lets
  // the reset further down end the listener.
  source.SetListener(recorder);
  std::vector<Notification> called;
  source.SetUpdateCallback([&](SequenceSource* s, const Group& previous, const Group& current) {
    called.push_back({s, previous, current});
  });
  source.Prepare();
  source.AddSampleGroup(groups[0]);
  EXPECT_EQ(Frame(), groups[0]);
  EXPECT_EQ(called, (std::vector<Notification>{{&source, nullptr, groups[0]}}));
  // While a callback is set it takes the notification alone, and the listener hears nothing.
  EXPECT_TRUE(recorder->seen.empty());

  // Without the callback the listener hears; once it is gone, nobody does.
  source.SetUpdateCallback(nullptr);
  source.AddSampleGroup(groups[1]);
  EXPECT_EQ(Frame(), groups[1]);
  EXPECT_EQ(recorder->seen, (std::vector<Notification>{{&source, groups[0], groups[1]}}));
  recorder.reset();
  EXPECT_EQ(source.GetListener(), nullptr);
  source.AddSampleGroup(groups[2]);
  EXPECT_EQ(Frame(), groups[2]);
  // The count is still 1 because the callback was cleared before the second and third groups, so
  // neither of those updates reached it.
  EXPECT_EQ(called.size(), 1u);

  // NotifyUpdate on its own follows the same order.
  source.SetUpdateCallback([&](SequenceSource* s, const Group& previous, const Group& current) {
    called.push_back({s, previous, current});
  });
  // Called directly, NotifyUpdate passes on the two groups it is given; neither has to be the one
  // on screen.
  source.NotifyUpdate(groups[2], groups[0]);
  EXPECT_EQ(called.back(), (Notification{&source, groups[2], groups[0]}));
}

// Without a mode the queue is a mailbox of three: a producer ahead of the
// renderer loses its oldest groups. In FIFO mode every group arrives, the
// producer waiting while the queue is full.
TEST_F(SequenceSourceTest, MailboxDropsTheOldestFifoKeepsEveryGroup) {
  const std::vector<Group> groups = DecodedGroups(6);
  source.Prepare();
  // All six are added before any frame is taken, so groups 0, 1 and 2 are pushed out and 3, 4 and
  // 5 remain in order.
  for (const Group& g : groups) source.AddSampleGroup(g);
  std::vector<Group> shown;
  while (Group g = Frame()) shown.push_back(g);
  EXPECT_EQ(shown, (std::vector<Group>{groups[3], groups[4], groups[5]}));
  source.Reset();

  SequenceSource fifo;
  // The fixture sets the context only on its own source, so this one needs it by hand.
  fifo.appContext = env->appContext;
  fifo.SetQueueMode(1);
  fifo.Prepare();
  // AddSampleGroup can block in this mode, so it runs on its own thread while loading and Update
  // stay on the test's thread, where the GL context is.
  std::thread producer([&] {
    for (const Group& g : groups) fifo.AddSampleGroup(g);
  });
  shown.clear();
  // The time limit turns a lost group into a failed comparison instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown.size() < groups.size() && std::chrono::steady_clock::now() < deadline) {
    if (fifo.PrepareAndCheckUpdate(nullptr)) {
      fifo.Update();
      shown.push_back(fifo.GetTextureGroup()->GetSampleGroup());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Stop comes before join: if the loop ran out of time, the producer may still be waiting for
  // room and join would never return.
  fifo.Stop();
  producer.join();
  EXPECT_EQ(shown, groups);
  fifo.Reset();
}

TEST_F(SequenceSourceTest, StopReleasesAProducerWaitingOnAFullQueue) {
  const std::vector<Group> groups = DecodedGroups(5);
  source.SetQueueMode(1);
  source.SetQueueCapacity(4);
  source.Prepare();
  for (int i = 0; i < 4; ++i) source.AddSampleGroup(groups[size_t(i)]);
  // The async policy forces a separate thread; a deferred call would not run until it was waited
  // for and wait_for would report that instead of a timeout.
  auto blocked = std::async(std::launch::async, [&] { source.AddSampleGroup(groups[4]); });
  // A timeout here is the expected result: four groups fill the capacity of 4 and the fifth call
  // is still waiting.
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  source.Stop();
  EXPECT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<Group> shown;
  while (Group g = Frame()) shown.push_back(g);
  // Stop lets the call return without queueing its group, yet the four already queued can still be
  // taken.
  EXPECT_EQ(shown, (std::vector<Group>{groups[0], groups[1], groups[2], groups[3]}));
}

TEST_F(SequenceSourceTest, AGroupNoLoaderTakesIsDroppedWithItsCode) {
  const std::vector<Group> groups = DecodedGroups(1);
  source.Prepare();
  source.AddSampleGroup(groups[0]);
  EXPECT_EQ(Frame(), groups[0]);
  // A pixel format none of the texture loaders uploads.
  auto odd = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(8, 8, AV_PIX_FMT_GRAY16LE, 1));
  source.AddSampleGroup(std::make_shared<VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{odd}));
  // Starts at 0, so the 1 checked below must have been written by the call.
  int status = 0;
  EXPECT_FALSE(source.PrepareAndCheckUpdate(&status));
  EXPECT_EQ(status, 1);
  // A failed load leaves the earlier group current instead of clearing the picture.
  EXPECT_EQ(source.GetTextureGroup()->GetSampleGroup(), groups[0]);
}

}  // namespace
}  // namespace olmrender
