// The acceleration buffers and their queue on llvmpipe: copies from a pass
// or a render-target texture (scaled, mirrored), read-back, CPU upload, the
// refused platform kinds, and the frames a one- and a two-buffer ring hand
// back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "Algo/AccelerationBuffer.h"
#include "Algo/AcclerationBufferQueue.h"
#include "Engine/Render/AppContext.h"
#include "Media/Graphics.h"
#include "gl_fixture.h"

using namespace Kestrel;
using olmrender::AccelerationBuffer;
using olmrender::AcclerationBufferQueue;
using olmrender::BufferUsage;

namespace {

constexpr int kReadBack = BufferUsage::CPU_READ | BufferUsage::GPU_RENDER;
constexpr int kStreamed = BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING;

// Row r, column c: red 40 r, green 30 c.
std::vector<uint8_t> Grid(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      uint8_t* px = &p[(static_cast<size_t>(r) * w + c) * 4];
      px[0] = static_cast<uint8_t>(40 * r);
      px[1] = static_cast<uint8_t>(30 * c);
      px[2] = 0;
      px[3] = 255;
    }
  return p;
}

class AccelerationBufferTest : public kestrel_test::GfxTest {
 protected:
  Kestrel::AppContext* context() { return env->appContext; }
  void Fill(const kestrel_test::Target& t, float red) {
    gfx().BeginPassWithAction(t.pass, PassAction::Clear(Color{red, 0.5f, 0.0f, 1.0f}));
    gfx().EndPass();
  }
  // The grid drawn into a render target of its size.
  kestrel_test::Target GridTarget(int w, int h) {
    TextureSetup setup = TextureSetup::FromPixelData2D(w, h, 1, PixelFormat::RGBA8, TextureSetup());
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = TextureFilterMode::Nearest;
    const std::vector<uint8_t> pixels = Grid(w, h);
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Sizes[0][0] = static_cast<int32_t>(pixels.size());
    const Id tex = gfx().CreateTextureResource(setup, pixels.data(), static_cast<int32_t>(pixels.size()));
    const kestrel_test::Target t = MakeTarget(w, h);
    olmrender::Graphics graphics(context());
    gfx().BeginPassWithAction(t.pass, PassAction::Clear(Color{0, 0, 0, 0}));
    graphics.DrawQuad(tex, {});
    gfx().EndPass();
    return t;
  }
  static std::vector<uint8_t> Download(AccelerationBuffer& buffer) {
    std::vector<uint8_t> pixels(static_cast<size_t>(buffer.GetWidth()) * buffer.GetHeight() * 4);
    EXPECT_TRUE(buffer.DownloadData(pixels.data(), static_cast<int>(pixels.size())));
    return pixels;
  }
};

TEST_F(AccelerationBufferTest, CopiesFromAPassOrARenderTargetAndReadsBack) {
  const int w = 4, h = 3;
  const kestrel_test::Target grid = GridTarget(w, h);
  ASSERT_EQ(Read(grid), Grid(w, h));

  AccelerationBuffer buffer(w, h, kReadBack, 13);
  ASSERT_TRUE(buffer.Init(context()));
  EXPECT_TRUE(buffer.Init(context())) << "a second Init keeps the buffer";
  EXPECT_EQ(buffer.GetWidth(), w);
  EXPECT_EQ(buffer.GetHeight(), h);
  EXPECT_GT(buffer.GetGLID(), 0);
  EXPECT_TRUE(buffer.GetKestrelID().IsValid());
  EXPECT_TRUE(buffer.GetPassID().IsValid());

  // Through the pass, and through the render-target texture alone.
  EXPECT_TRUE(buffer.CopyFromTexture(grid.texture, grid.pass, true));
  EXPECT_EQ(Download(buffer), Grid(w, h));
  AccelerationBuffer fromTexture(w, h, kReadBack, 13, AccelerationBuffer::OPENGL);
  ASSERT_TRUE(fromTexture.Init(context()));
  EXPECT_TRUE(fromTexture.CopyFromTexture(grid.texture, Id(), true));
  EXPECT_EQ(Download(fromTexture), Grid(w, h));

  // Mirrored rows: the target rectangle's y0 above its y1.
  EXPECT_TRUE(buffer.CopyFromPass(grid.texture, grid.pass, true, 0, 0, w, h, 0, h, w, 0));
  const std::vector<uint8_t> mirrored = Download(buffer);
  const std::vector<uint8_t> expected = Grid(w, h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w * 4; ++c)
      EXPECT_EQ(mirrored[r * w * 4 + c], expected[(h - 1 - r) * w * 4 + c]) << r << "," << c;

  // Back into a pass.
  const kestrel_test::Target out = MakeTarget(w, h);
  Fill(out, 1.0f);
  EXPECT_TRUE(buffer.CopyFromTexture(grid.texture, grid.pass, false));
  EXPECT_TRUE(buffer.CopyToPass(out.texture, out.pass, true));
  EXPECT_EQ(Read(out), Grid(w, h));

  // A larger source scales into the buffer: a constant colour stays.
  const kestrel_test::Target big = MakeTarget(16, 12);
  Fill(big, 0.25f);
  EXPECT_TRUE(buffer.CopyFromTexture(big.texture, big.pass, true));
  const std::vector<uint8_t> scaled = Download(buffer);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_NEAR(scaled[i * 4], 64, 1);
    EXPECT_NEAR(scaled[i * 4 + 1], 128, 1);
  }
}

TEST_F(AccelerationBufferTest, AStreamedTextureTakesCpuPixels) {
  const int w = 4, h = 2;
  AccelerationBuffer buffer(w, h, kStreamed, 13);
  ASSERT_TRUE(buffer.Init(context()));
  EXPECT_FALSE(buffer.GetPassID().IsValid());
  const std::vector<uint8_t> pixels = Grid(w, h);
  EXPECT_TRUE(buffer.UploadData(pixels.data(), static_cast<int>(pixels.size())));
  const kestrel_test::Target out = MakeTarget(w, h);
  olmrender::Graphics graphics(context());
  gfx().BeginPassWithAction(out.pass, PassAction::Clear(Color{0, 0, 0, 0}));
  graphics.DrawQuad(buffer.GetKestrelID(), {});
  gfx().EndPass();
  EXPECT_EQ(Read(out), pixels);
}

TEST_F(AccelerationBufferTest, ThePlatformKindsBuildAndRefuseToInitialise) {
  for (int type : {AccelerationBuffer::CVPIXELBUFFER, AccelerationBuffer::AHARDWAREBUFFER}) {
    SCOPED_TRACE(type);
    AccelerationBuffer buffer(8, 8, kReadBack, 13, type);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(buffer.Init(context()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("No Implementation.") != std::string::npos, type == AccelerationBuffer::CVPIXELBUFFER);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    EXPECT_FALSE(buffer.DownloadData(pixels.data(), static_cast<int>(pixels.size())));
    EXPECT_FALSE(buffer.UploadData(pixels.data(), static_cast<int>(pixels.size())));
  }
  // Such a queue fails to initialise and says which type.
  AcclerationBufferQueue queue(2);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(queue.Init(8, 8, kReadBack, AccelerationBuffer::AHARDWAREBUFFER, context(), 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("AccelerationBuffer init failed. BufferType:2"),
            std::string::npos);
  EXPECT_EQ(queue.GetFreeCount(), 0);
}

TEST(AccelerationBufferDeathTest, ATypeNoKindHasStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int type : {0, 4}) EXPECT_DEATH(AccelerationBuffer(8, 8, kReadBack, 13, type), "Check failed \\(false\\)");
}

// Per frame, as the filter handles do: Blit while a buffer is free, take the
// filled one back, read it, release it. One buffer hands back each frame's
// own copy; two hand back the first frame twice, then the previous frame.
TEST_F(AccelerationBufferTest, TheRingHandsBackTheFramesInOrder) {
  const int w = 8, h = 4;
  const std::array<float, 4> reds{0.2f, 0.4f, 0.6f, 0.8f};
  const struct {
    int capacity;
    bool flip;
    std::array<int, 4> expected;  // index of the frame each frame gets back
  } cases[] = {{1, false, {0, 1, 2, 3}}, {2, false, {0, 0, 1, 2}}, {2, true, {0, 0, 1, 2}}};
  const kestrel_test::Target frame = MakeTarget(w, h);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    AcclerationBufferQueue queue(c.capacity);
    ASSERT_TRUE(queue.Init(w, h, kReadBack, 0, context(), 0));
    EXPECT_EQ(queue.GetCapacity(), c.capacity);
    EXPECT_EQ(queue.GetFreeCount(), c.capacity);
    EXPECT_EQ(queue.AcquireFilled(), nullptr);
    int tag = 0;
    for (size_t i = 0; i < reds.size(); ++i) {
      Fill(frame, reds[i]);
      while (queue.GetFreeCount() > 0) ASSERT_TRUE(queue.Blit(frame.texture, frame.pass, gfx(), c.flip, &tag));
      EXPECT_FALSE(queue.Blit(frame.texture, frame.pass, gfx(), c.flip, nullptr)) << "no buffer is free";
      const std::shared_ptr<olmrender::BufferItem> item = queue.AcquireFilled();
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->userData, &tag);
      const std::vector<uint8_t> pixels = Download(*item->buffer);
      EXPECT_NEAR(pixels[0], reds[c.expected[i]] * 255, 1) << "frame " << i;
      EXPECT_NEAR(pixels[pixels.size() - 4], reds[c.expected[i]] * 255, 1) << "frame " << i;
      EXPECT_TRUE(queue.Release(item));
    }
    // Reset returns the filled buffers without waiting.
    if (c.capacity == 2) {
      EXPECT_EQ(queue.GetFreeCount(), 1);
      queue.Reset();
      EXPECT_EQ(queue.GetFreeCount(), 2);
      EXPECT_EQ(queue.AcquireFilled(), nullptr);
    }
  }

  // One copy in a two-buffer ring is not handed back yet.
  {
    AcclerationBufferQueue ring(2);
    ASSERT_TRUE(ring.Init(w, h, kReadBack, 0, context(), 0));
    ASSERT_TRUE(ring.Blit(frame.texture, frame.pass, gfx(), false, nullptr));
    EXPECT_EQ(ring.AcquireFilled(), nullptr);
    EXPECT_EQ(ring.GetFreeCount(), 1);
  }

  // The source size is the source pass's: a pass twice as tall is scaled
  // down, each buffer row the mean of two grid rows (red 40 r).
  {
    const kestrel_test::Target tall = GridTarget(w, 6);
    AcclerationBufferQueue ring(1);
    ASSERT_TRUE(ring.Init(w, 3, kReadBack, 0, context(), 0));
    ASSERT_TRUE(ring.Blit(tall.texture, tall.pass, gfx(), false, nullptr));
    const auto item = ring.AcquireFilled();
    ASSERT_NE(item, nullptr);
    const std::vector<uint8_t> pixels = Download(*item->buffer);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(pixels[r * w * 4], 80 * r + 20, 2) << r;
  }

  // A flipped copy mirrors the rows.
  const kestrel_test::Target grid = GridTarget(w, h);
  AcclerationBufferQueue queue(1);
  ASSERT_TRUE(queue.Init(w, h, kReadBack, AccelerationBuffer::OPENGL, context(), 0));
  ASSERT_TRUE(queue.Blit(grid.texture, Id(), gfx(), true, nullptr));
  const auto item = queue.AcquireFilled();
  ASSERT_NE(item, nullptr);
  const std::vector<uint8_t> flipped = Download(*item->buffer);
  const std::vector<uint8_t> expected = Grid(w, h);
  EXPECT_EQ(flipped[0], expected[(h - 1) * w * 4]);
  EXPECT_EQ(flipped[(h - 1) * w * 4], expected[0]);
}

// Padding modes draw the source into the buffer instead of blitting it: a
// source as wide as the buffer comes through unchanged.
TEST_F(AccelerationBufferTest, PaddingModesDrawTheSource) {
  const int w = 4, h = 2;
  const kestrel_test::Target grid = GridTarget(w, h);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    AcclerationBufferQueue queue(1);
    ASSERT_TRUE(queue.Init(w, h, kReadBack, 0, context(), mode));
    ASSERT_TRUE(queue.Blit(grid.texture, grid.pass, gfx(), false, nullptr));
    const auto item = queue.AcquireFilled();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Download(*item->buffer), Grid(w, h));
  }
}

}  // namespace
