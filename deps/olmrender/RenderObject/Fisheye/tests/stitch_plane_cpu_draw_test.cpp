// The CPU stitch draw spreads its rows over OpenCV's threads: the picture
// must not depend on how many there are; and a reduced draw's kept box
// fetches draw what its direct draw does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core/utility.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "RenderObject/Fisheye/StitchPlaneCpuDraw.h"

namespace olmrender {
namespace {

using FramePtr = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;

FramePtr NewFrame(int width, int height, AVPixelFormat format) {
  FramePtr f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->width = width;
  f->height = height;
  f->format = format;
  if (av_frame_get_buffer(f.get(), 32) < 0) return FramePtr(nullptr, [](AVFrame*) {});
  return f;
}

// Both lenses side by side, textured differently per frame `k`.
FramePtr Lenses(int k) {
  FramePtr f = NewFrame(128, 64, AV_PIX_FMT_YUV420P);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? 64 : 128, h = p ? 32 : 64;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>((x * (7 + p) + y * (3 + k) + 31 * k) & 0xff);
  }
  return f;
}

// A smooth map of `channels` values a texel.
std::vector<float> SmoothMap(int width, int height, int channels, float base, float spread) {
  std::vector<float> m(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        m[(static_cast<size_t>(y) * width + x) * channels + c] =
            base + spread * std::sin(0.3f * x + 0.7f * y + 1.3f * c);
  return m;
}

struct Maps {
  std::vector<float> uv = SmoothMap(40, 20, 4, 0.5f, 0.35f);
  std::vector<float> alpha = SmoothMap(40, 20, 1, 0.5f, 0.6f);
  std::vector<float> left = SmoothMap(40, 20, 4, 1.0f, 0.1f);
  std::vector<float> right = SmoothMap(40, 20, 4, 1.05f, -0.15f);
};

StitchPlaneCpuDraw::Inputs InputsOf(const Maps& maps, const AVFrame& image, const glm::mat4& rotation,
                                    float box = 0.0f) {
  StitchPlaneCpuDraw::Inputs in;
  in.boxX = box;
  in.boxY = box;
  in.image = &image;
  in.rotation = rotation;
  in.colour = glm::mat4(1.0f);
  in.chromaOffset = 0.5f;
  in.uv = {maps.uv.data(), 40, 20, 4, 1.0f};
  in.alpha = {maps.alpha.data(), 40, 20, 1, 1.0f};
  in.leftFusion = {maps.left.data(), 40, 20, 4, 1.0f};
  in.rightFusion = {maps.right.data(), 40, 20, 4, 1.0f};
  return in;
}

// The RGBA bytes of a frame, row after row without padding.
std::vector<uint8_t> Bytes(const AVFrame& out) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < out.height; ++y)
    bytes.insert(bytes.end(), out.data[0] + y * out.linesize[0], out.data[0] + y * out.linesize[0] + 4 * out.width);
  return bytes;
}

// The frames of a run drawn with `threads` OpenCV threads (0: none): the
// first frame directly, the second building the kept fetches, the third
// from them, then a further turn directly.
std::vector<std::vector<uint8_t>> DrawRun(int threads, const glm::mat4& rotation) {
  const int previous = cv::getNumThreads();
  cv::setNumThreads(threads);
  const Maps maps;
  const glm::mat4 further = glm::rotate(glm::mat4(1.0f), -0.3f, glm::vec3(0, 1, 0)) * rotation;
  const glm::mat4 turns[] = {rotation, rotation, rotation, further};
  StitchPlaneCpuDraw draw;
  std::vector<std::vector<uint8_t>> pictures;
  for (int k = 0; k < 4; ++k) {
    FramePtr image = Lenses(k);
    FramePtr out = NewFrame(190, 96, AV_PIX_FMT_RGBA);
    EXPECT_TRUE(draw.Draw(InputsOf(maps, *image, turns[k]), *out));
    pictures.push_back(Bytes(*out));
  }
  cv::setNumThreads(previous);
  return pictures;
}

TEST(StitchPlaneCpuDraw, TheSameBytesOnOneThreadAndOnMany) {
  const struct {
    const char* name;
    glm::mat4 rotation;
  } cases[] = {{"turned about y", glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0))},
               {"tilted", glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(1, 0, 0.3f))}};
  for (const auto& c : cases) {
    const auto serial = DrawRun(0, c.rotation);
    // The frames show their own lenses.
    EXPECT_FALSE(serial[0] == serial[1]) << c.name;
    for (const int threads : {3, 8}) {
      const auto parallel = DrawRun(threads, c.rotation);
      ASSERT_EQ(parallel.size(), serial.size());
      for (size_t k = 0; k < serial.size(); ++k)
        EXPECT_TRUE(parallel[k] == serial[k]) << c.name << ", frame " << k << ", " << threads << " threads";
    }
  }
}

// Frames of a reduced draw: the first drawn directly, the second keeping its
// box fetches, the later ones from them (a box too wide to keep is drawn
// directly throughout); each must be what a draw of that frame alone gives.
TEST(StitchPlaneCpuDraw, KeptBoxFetchesDrawWhatTheDirectDrawDraws) {
  const struct {
    const char* name;
    float box;
  } cases[] = {{"a box of 4 texels", 4.0f}, {"a box of 2.5 texels", 2.5f}, {"a box too wide to keep", 9.0f}};
  const Maps maps;
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0));
  for (const auto& c : cases) {
    StitchPlaneCpuDraw run;
    for (int k = 0; k < 4; ++k) {
      FramePtr image = Lenses(k);
      // Wider than two of the draw's tiles.
      FramePtr kept = NewFrame(160, 24, AV_PIX_FMT_RGBA);
      FramePtr alone = NewFrame(160, 24, AV_PIX_FMT_RGBA);
      ASSERT_TRUE(run.Draw(InputsOf(maps, *image, turn, c.box), *kept)) << c.name;
      StitchPlaneCpuDraw single;
      ASSERT_TRUE(single.Draw(InputsOf(maps, *image, turn, c.box), *alone)) << c.name;
      EXPECT_TRUE(Bytes(*kept) == Bytes(*alone)) << c.name << ", frame " << k;
    }
  }
}

// Both lenses side by side: the luma textured differently per frame `k`,
// the chroma one colour over each lens (it too per frame). A draw from kept
// fetches takes each 2 x 2 block's chroma at the middle of its lens points,
// the direct draw at each point: over such lenses both read the same.
FramePtr FlatChromaLenses(int k) {
  FramePtr f = NewFrame(128, 64, AV_PIX_FMT_YUV420P);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x * 7 + y * (3 + k) + ((x * y) >> 3) + 31 * k) & 0xff);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x)
        f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(x < 32 ? 60 + 40 * p + 9 * k : 200 - 50 * p - 7 * k);
  return f;
}

// Frames drawn from kept fetches (from the second of a run with the same
// maps on) must be the bytes a draw of that frame alone gives: over widths
// on either side of the eight-pixel groups, a few heights, unreduced and
// reduced, with and without fusion gains and colour adjustment. The gains
// and the adjustment vary along the row, so a run of pixels given another
// column's fetches, gains or adjustment shows. The one liberty: a blended
// pixel mixes its two lenses in another order in each draw, which can move
// one of its bytes by one level, in a byte of some thousands here.
TEST(StitchPlaneCpuDraw, KeptFetchesDrawWhatTheDirectDrawDraws) {
  Maps maps;
  // The left lens's points on the left half of the frame, the right lens's
  // on the right half, away from the middle.
  for (size_t i = 0; i < maps.uv.size(); i += 4) {
    maps.uv[i] = 0.25f + 0.5f * (maps.uv[i] - 0.5f);
    maps.uv[i + 2] = 0.75f + 0.5f * (maps.uv[i + 2] - 0.5f);
  }
  const std::vector<float> adjust = SmoothMap(40, 20, 1, 0.9f, 0.15f);
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0));
  const struct {
    const char* name;
    bool fusion;
    bool adjusted;
  } variants[] = {{"plain", false, false}, {"fused", true, false}, {"fused and adjusted", true, true}};
  for (const float box : {0.0f, 2.5f, 4.0f}) {
    for (const auto& v : variants) {
      for (const int width : {1, 7, 9, 15, 17, 63, 65, 190}) {
        for (const int height : {1, 2, 3, 9}) {
          StitchPlaneCpuDraw run;
          for (int k = 0; k < 4; ++k) {
            FramePtr image = FlatChromaLenses(k);
            StitchPlaneCpuDraw::Inputs in = InputsOf(maps, *image, turn, box);
            in.chromaOffset = 0.0f;  // with the identity colour: the colour is the fetch
            if (!v.fusion) {
              in.leftFusion = {};
              in.rightFusion = {};
            }
            if (v.adjusted) {
              in.colorAdjust = {adjust.data(), 40, 20, 1, 1.0f};
              in.colorAdjustEnabled = true;
            }
            FramePtr kept = NewFrame(width, height, AV_PIX_FMT_RGBA);
            FramePtr alone = NewFrame(width, height, AV_PIX_FMT_RGBA);
            ASSERT_TRUE(run.Draw(in, *kept));
            StitchPlaneCpuDraw single;
            ASSERT_TRUE(single.Draw(in, *alone));
            const std::vector<uint8_t> a = Bytes(*kept), b = Bytes(*alone);
            size_t apart = 0;
            int worst = 0;
            for (size_t i = 0; i < a.size(); ++i) {
              apart += a[i] != b[i];
              worst = std::max(worst, std::abs(a[i] - b[i]));
            }
            EXPECT_TRUE(worst <= 1 && apart <= a.size() / 200)
                << v.name << ", box " << box << ", " << width << " x " << height << ", frame " << k << ": " << apart
                << " of " << a.size() << " bytes apart, by up to " << worst;
          }
        }
      }
    }
  }
}

// A lens colour adjustment of one half, without fusion gains, halves every
// pixel of a direct draw and of draws from kept fetches, reduced or not.
TEST(StitchPlaneCpuDraw, TheColourAdjustmentReachesEveryDraw) {
  const Maps maps;
  const std::vector<float> half(static_cast<size_t>(40) * 20, 0.5f);
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0));
  for (const float box : {0.0f, 4.0f}) {
    StitchPlaneCpuDraw plain, adjusted;
    for (int k = 0; k < 3; ++k) {
      FramePtr image = Lenses(k);
      StitchPlaneCpuDraw::Inputs in = InputsOf(maps, *image, turn, box);
      in.leftFusion = {};
      in.rightFusion = {};
      FramePtr full = NewFrame(32, 16, AV_PIX_FMT_RGBA);
      ASSERT_TRUE(plain.Draw(in, *full));
      in.colorAdjust = {half.data(), 40, 20, 1, 1.0f};
      in.colorAdjustEnabled = true;
      FramePtr halved = NewFrame(32, 16, AV_PIX_FMT_RGBA);
      ASSERT_TRUE(adjusted.Draw(in, *halved));
      const std::vector<uint8_t> a = Bytes(*full), b = Bytes(*halved);
      int worst = 0;
      for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(2 * b[i] - a[i]));
      EXPECT_LE(worst, 2) << "box " << box << ", frame " << k;
    }
  }
}

// The program reads the alpha, fusion and colour-adjust maps at the uv map's
// size, the fisheye alpha map at its own: a map of another size is left to
// the program; an absent map, an unread colour-adjust map and a fisheye
// alpha map of any size are drawn.
TEST(StitchPlaneCpuDraw, TakesTheMapsTheProgramReadsAtTheUvMapsSize) {
  const Maps maps;
  const std::vector<float> small1 = SmoothMap(20, 10, 1, 0.5f, 0.4f);
  const std::vector<float> small4 = SmoothMap(20, 10, 4, 1.0f, 0.1f);
  using Change = void (*)(StitchPlaneCpuDraw::Inputs&, const float*, const float*);
  const struct {
    const char* name;
    Change change;
    bool drawn;
  } cases[] = {
      {"maps of the uv map's size", [](StitchPlaneCpuDraw::Inputs&, const float*, const float*) {}, true},
      {"an alpha map of half its size",
       [](StitchPlaneCpuDraw::Inputs& in, const float* one, const float*) { in.alpha = {one, 20, 10, 1, 1.0f}; },
       false},
      {"a left fusion map of half its size",
       [](StitchPlaneCpuDraw::Inputs& in, const float*, const float* four) {
         in.leftFusion = {four, 20, 10, 4, 1.0f};
       },
       false},
      {"a right fusion map of half its size",
       [](StitchPlaneCpuDraw::Inputs& in, const float*, const float* four) {
         in.rightFusion = {four, 20, 10, 4, 1.0f};
       },
       false},
      {"a colour-adjust map of half its size, read",
       [](StitchPlaneCpuDraw::Inputs& in, const float* one, const float*) {
         in.colorAdjust = {one, 20, 10, 1, 1.0f};
         in.colorAdjustEnabled = true;
       },
       false},
      {"a colour-adjust map of half its size, unread",
       [](StitchPlaneCpuDraw::Inputs& in, const float* one, const float*) {
         in.colorAdjust = {one, 20, 10, 1, 1.0f};
       },
       true},
      {"a fisheye alpha map of half its size",
       [](StitchPlaneCpuDraw::Inputs& in, const float* one, const float*) {
         in.fisheyeAlpha = {one, 20, 10, 1, 1.0f};
       },
       true},
      {"no alpha and no fusion maps",
       [](StitchPlaneCpuDraw::Inputs& in, const float*, const float*) {
         in.alpha = {};
         in.leftFusion = {};
         in.rightFusion = {};
       },
       true},
  };
  FramePtr image = Lenses(0);
  for (const auto& c : cases) {
    StitchPlaneCpuDraw::Inputs in = InputsOf(maps, *image, glm::mat4(1.0f));
    c.change(in, small1.data(), small4.data());
    FramePtr out = NewFrame(32, 16, AV_PIX_FMT_RGBA);
    std::memset(out->data[0], 7, static_cast<size_t>(out->linesize[0]) * out->height);
    const std::vector<uint8_t> before = Bytes(*out);
    StitchPlaneCpuDraw draw;
    EXPECT_EQ(StitchPlaneCpuDraw::CanDraw(in, *out), c.drawn) << c.name;
    EXPECT_EQ(draw.Draw(in, *out), c.drawn) << c.name;
    // A refused draw touches nothing.
    if (!c.drawn) EXPECT_TRUE(Bytes(*out) == before) << c.name;
  }
}

}  // namespace
}  // namespace olmrender
