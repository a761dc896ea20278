// The queue of the GL video texture without a GL context: what AddFrame
// keeps, drops and blocks on before the render thread takes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Base/MediaTextureGroup.h"
#include "Media/GL/TraceableGLVideoTexture.h"
#include "video_samples.h"

namespace olmrender {
namespace {

using olmrender_test::BlankFrame;
using olmrender_test::MakeGroup;
using olmrender_test::MakeSample;

// A group of one lens; `format` 200 is a hardware-buffer frame.
std::shared_ptr<MediaTextureGroup> Group(int pts, int format = AV_PIX_FMT_NV12) {
  return std::make_shared<MediaTextureGroup>(
      MakeGroup({MakeSample(BlankFrame(64, 32, format), {1, 0, static_cast<double>(pts)})}));
}

// A list that owns the groups alone (an initializer list would keep copies).
template <typename... G>
std::vector<std::shared_ptr<MediaTextureGroup>> Groups(G&&... groups) {
  std::vector<std::shared_ptr<MediaTextureGroup>> list;
  (list.push_back(std::forward<G>(groups)), ...);
  return list;
}

// Adds the groups, keeping only weak references: a group the queue dropped
// is gone at once. Returns which ones are still queued.
std::vector<bool> AddAll(GLVideoTexture& texture, std::vector<std::shared_ptr<MediaTextureGroup>> groups) {
  std::vector<std::weak_ptr<MediaTextureGroup>> held;
  for (auto& group : groups) {
    held.push_back(group);
    texture.AddFrame(group);
    group.reset();
  }
  std::vector<bool> queued;
  for (const auto& weak : held) queued.push_back(!weak.expired());
  return queued;
}

TEST(GLVideoTextureQueue, MailboxKeepsTheNewestWithinTheCapacity) {
  const int hw = 200;
  const struct {
    const char* name;
    int capacity;
    std::vector<int> formats;
    std::vector<bool> queued;
  } cases[] = {
      {"capacity 3", 3, {AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12}, {false, true, true, true}},
      {"capacity 2 acts as 3", 2, {AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12}, {true, true, true}},
      {"capacity 2, hardware buffers only", 2, {hw, hw, hw}, {false, true, true}},
      {"capacity 2, media-codec frames only", 2, {AV_PIX_FMT_MEDIACODEC, 201, 202}, {false, true, true}},
      {"capacity 2, one queued software frame", 2, {AV_PIX_FMT_NV12, hw, hw}, {true, true, true}},
      {"capacity 2, a new software frame", 2, {hw, hw, AV_PIX_FMT_NV12}, {true, true, true}},
  };
  for (const auto& c : cases) {
    GLVideoTexture texture(c.capacity);
    std::vector<std::shared_ptr<MediaTextureGroup>> groups;
    for (size_t i = 0; i < c.formats.size(); ++i) groups.push_back(Group(static_cast<int>(i), c.formats[i]));
    EXPECT_EQ(AddAll(texture, std::move(groups)), c.queued) << c.name;
  }
}

TEST(GLVideoTextureQueue, CapacityChangesOnlyAboveOne) {
  const struct {
    int capacity;
    size_t kept;
  } cases[] = {{5, 5}, {2, 2}, {1, 3}, {0, 3}, {-4, 3}};
  for (const auto& c : cases) {
    GLVideoTexture texture(3);
    texture.SetQueueCapacity(c.capacity);
    std::vector<std::shared_ptr<MediaTextureGroup>> groups;
    // Hardware buffers: capacity 2 is kept as 2 only for them.
    for (int i = 0; i < 8; ++i) groups.push_back(Group(i, 200));
    const std::vector<bool> queued = AddAll(texture, std::move(groups));
    EXPECT_EQ(static_cast<size_t>(std::count(queued.begin(), queued.end(), true)), c.kept) << c.capacity;
    // The newest stay.
    EXPECT_TRUE(queued.back()) << c.capacity;
  }
}

TEST(GLVideoTextureQueue, IgnoresGroupsWithoutSamples) {
  GLVideoTexture texture(3);
  texture.AddSampleGroup(nullptr);
  texture.AddFrame(nullptr);
  auto cutsceneOnly = std::make_shared<MediaTextureGroup>(
      MakeGroup({}, {MakeSample(BlankFrame(64, 32, AV_PIX_FMT_NV12), {1, 0, 0})}));
  EXPECT_EQ(AddAll(texture, Groups(std::move(cutsceneOnly), Group(1))), (std::vector<bool>{false, true}));
}

TEST(GLVideoTextureQueue, StopRefusesFurtherGroups) {
  for (int mode : {GLVideoTexture::MAILBOX, GLVideoTexture::FIFO}) {
    GLVideoTexture texture(3);
    texture.SetQueueMode(mode);
    texture.Stop();
    EXPECT_EQ(AddAll(texture, Groups(Group(0))), std::vector<bool>{false}) << mode;
  }
}

// FIFO with nothing on screen: three groups fill capacity 3; producers of
// further groups wait until Stop (or Release, which stops first), which
// returns them without queueing.
TEST(GLVideoTextureQueue, FifoProducersWaitUntilStop) {
  const struct {
    const char* name;
    void (GLVideoTexture::*release)();
  } cases[] = {{"Stop", &GLVideoTexture::Stop}, {"Release", &GLVideoTexture::Release}};
  for (const auto& c : cases) {
    GLVideoTexture texture(3);
    texture.SetQueueMode(GLVideoTexture::FIFO);
    EXPECT_EQ(AddAll(texture, Groups(Group(0), Group(1), Group(2))), (std::vector<bool>{true, true, true})) << c.name;

    std::atomic<int> returned{0};
    std::vector<std::weak_ptr<MediaTextureGroup>> blocked;
    std::vector<std::thread> producers;
    for (int i = 0; i < 3; ++i) {
      auto group = Group(10 + i);
      blocked.push_back(group);
      producers.emplace_back([&texture, &returned, group]() mutable {
        texture.AddFrame(group);
        group.reset();
        ++returned;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(returned.load(), 0) << c.name;
    (texture.*c.release)();
    for (auto& p : producers) p.join();
    EXPECT_EQ(returned.load(), 3) << c.name;
    for (const auto& weak : blocked) EXPECT_TRUE(weak.expired()) << c.name;
  }
}

TEST(GLVideoTextureQueueDeathTest, UpdateWithoutALoadedGroupIsAContractFault) {
  GLVideoTexture texture(3);
  texture.AddFrame(Group(0));
  EXPECT_DEATH(texture.Update(), "!queue_.empty\\(\\) && std::get<2>\\(queue_.front\\(\\)\\) == FrameLoadingState::LOADED");
}

}  // namespace
}  // namespace olmrender
