/*
 * Checks when two samples count as the same decoded frame. Table rows start from a fresh matching
 * pair, alter it, and state the expected verdict and whether stderr carries the repeat-frame
 * warning. That warning is for pairs whose position matches but whose format or size differs; a
 * position mismatch stays silent.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Media/GL/TraceableGLVideoTexture.h"
#include "video_samples.h"

namespace olmrender {
namespace {

using olmrender_test::BlankFrame;
using olmrender_test::MakeSample;

struct Pair {
  std::shared_ptr<cvn::MediaSample> a, b;
};

// Two samples of one 100 x 50 NV12 frame position: serial 3, clip 1, 40 ms.
Pair SamePosition() {
  return {MakeSample(BlankFrame(100, 50, AV_PIX_FMT_NV12), {3, 1, 40.0}),
          MakeSample(BlankFrame(100, 50, AV_PIX_FMT_NV12), {3, 1, 40.0})};
}

// The time rows bracket the tolerance: 0.0005 ms apart still matches, 0.0015 ms does not, and the
// row 0.002 ms earlier shows that the difference counts in both directions.
TEST(IsSameSample, ComparesTheSourcePositionThenFormatAndSize) {
  const struct {
    const char* name;
    // Takes the pair by reference because a row may replace a whole sample, as the one without a
    // decoded frame does with p.a.
    std::function<void(Pair&)> change;
    bool same;
    bool warns;
  } cases[] = {
      {"same position, format and size", [](Pair&) {}, true, false},
      {"no serial id", [](Pair& p) { p.a->GetMeta()->auxInt2 = p.b->GetMeta()->auxInt2 = -1; }, false, false},
      {"no clip index", [](Pair& p) { p.a->GetMeta()->clipIndex = p.b->GetMeta()->clipIndex = -1; }, false, false},
      {"other serial id", [](Pair& p) { p.b->GetMeta()->auxInt2 = 4; }, false, false},
      {"other clip", [](Pair& p) { p.b->GetMeta()->clipIndex = 2; }, false, false},
      {"other identity", [](Pair& p) { p.b->GetMeta()->auxIndex = 1; }, false, false},
      {"other third key", [](Pair& p) { p.b->GetMeta()->auxInt0 = 1; }, false, false},
      {"time within 0.0005 ms", [](Pair& p) { p.b->GetMeta()->srcTimeMs += 0.0005; }, true, false},
      {"time 0.0015 ms apart", [](Pair& p) { p.b->GetMeta()->srcTimeMs += 0.0015; }, false, false},
      {"time 0.002 ms earlier", [](Pair& p) { p.b->GetMeta()->srcTimeMs -= 0.002; }, false, false},
      {"hardware-buffer frame",
       [](Pair& p) {
         // Both frames get the same value, so the formats agree and the refusal must come from the
         // format itself.
         p.a->GetFrame()->format = 200;
         p.b->GetFrame()->format = 200;
       },
       false, false},
      {"other size", [](Pair& p) { p.b->GetFrame()->width = 102; }, false, true},
      {"other format", [](Pair& p) { p.b->GetFrame()->format = AV_PIX_FMT_YUV420P; }, false, true},
      {"no decoded frame", [](Pair& p) { p.a = MakeSample(nullptr, {3, 1, 40.0}); }, false, false},
  };
  for (const auto& c : cases) {
    Pair p = SamePosition();
    c.change(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsSameSample(p.a, p.b), c.same) << c.name;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("a repeat frame has differnet format or size, frame ") != std::string::npos, c.warns)
        << c.name << ": " << log;
  }
}

TEST(IsSameSample, TheWarningNamesBothFramesInFixedPoint) {
  Pair p = SamePosition();
  p.b->GetFrame()->width = 64;
  p.b->GetFrame()->height = 32;
  testing::internal::CaptureStderr();
  IsSameSample(p.a, p.b);
  const std::string log = testing::internal::GetCapturedStderr();
  // Serial 3, clip 1 and the time with six decimals come first, then the size of a before that of
  // b.
  EXPECT_NE(log.find("frame 3, 1, 40.000000(size: 100x50, format: %d23vs size: 64x32, format: %d23)"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace olmrender
