// One level plane: edge-replicated padding against OpenCV's replicated border,
// half-sample sub-planes against ramps whose half-sample values are known, the
// once-per-attachment marks, and the refusal of a precision it cannot refine.
#include "block_search/super_plane.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "block_search/level_frame.h"

namespace ulv::block_flow {
namespace {

// A plane attached to a zeroed buffer whose pitch exceeds the padded width.
struct AttachedPlane {
  // The plane works on memory that the buffer owns, so the buffer must not be reallocated while
  // the plane is in use. Tests may write into it in place.
  SuperPlane plane;
  cv::Mat buffer;
  // At half-sample precision four padded sub-planes are stacked vertically. A 20x14 plane with
  // padding 4 takes 4 * 22 = 88 rows of 28 + 5 = 33 bytes.
  AttachedPlane(int width, int height, int pel, int hPad, int vPad, int extraPitch = 5)
      : plane(width, height, pel, hPad, vPad),
        buffer(cv::Mat::zeros(pel * pel * (height + 2 * vPad), width + 2 * hPad + extraPitch,
                              CV_8U)) {
    plane.AttachBuffer(buffer.data, static_cast<int32_t>(buffer.step));
  }
  // Returns a view and not a copy, so writing through it changes the plane's own samples. The view
  // leaves out the extra pitch. The index must stay below pel * pel.
  cv::Mat subPlane(int i) const {
    return buffer(cv::Rect(0, i * plane.paddedHeight(), plane.paddedWidth(), plane.paddedHeight()));
  }
};

TEST(SuperPlane, PaddingReplicatesTheEdgesAndLeavesThePitchTail) {
  struct Case {
    int width, height, hPad, vPad;
  };
  // The 1x1 case spreads a single sample over a 9x9 area, and the last two cases pad in one
  // direction only.
  for (const Case c : {Case{7, 5, 3, 2}, Case{1, 1, 4, 4}, Case{9, 6, 0, 3}, Case{9, 6, 3, 0}}) {
    AttachedPlane p(c.width, c.height, 1, c.hPad, c.vPad);
    // Filling after the attachment keeps the same memory, and gives the pitch tail a value that
    // can be recognised later.
    p.buffer.setTo(0xEE);
    cv::Mat frame(c.height, c.width, CV_8U);
    cv::randu(frame, 0, 256);
    p.plane.FillFromSource(frame.data, static_cast<int32_t>(frame.step));
    p.plane.PadBorders();
    cv::Mat expected;
    cv::copyMakeBorder(frame, expected, c.vPad, c.vPad, c.hPad, c.hPad, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::countNonZero(p.subPlane(0) != expected), 0)
        << c.width << "x" << c.height << " padded " << c.hPad << ", " << c.vPad;
    // The width 5 is the default extraPitch of AttachedPlane and has to change with it.
    const cv::Mat tail = p.buffer(cv::Rect(p.plane.paddedWidth(), 0, 5, p.buffer.rows));
    EXPECT_EQ(cv::countNonZero(tail != 0xEE), 0) << "bytes past the padded width were written";
  }
}

// On a ramp s(x, y) = 4x + 6y every filter set gives the exact values half a
// sample to the right, below and both, away from the plane's edges.
TEST(SuperPlane, SubPlanesHoldTheHalfSampleShiftsOfARamp) {
  // The largest ramp value is 4 * 19 + 6 * 13 = 154, so nothing wraps in a byte. Both slopes are
  // even, so half a sample adds a whole 2 or 3 and no rounding enters.
  const int width = 20, height = 14, pad = 4;
  for (int code : {kSubPelBilinear, kSubPelCubic, kSubPelSixTap}) {
    AttachedPlane p(width, height, 2, pad, pad);
    p.plane.SetSubPelFilter(code);
    cv::Mat ramp(height, width, CV_8U);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ramp.at<uint8_t>(y, x) = static_cast<uint8_t>(4 * x + 6 * y);
    p.plane.FillFromSource(ramp.data, static_cast<int32_t>(ramp.step));
    p.plane.PadBorders();
    p.plane.BuildSubPelPlanes();
    // The sub-plane order is whole samples, half right, half down, then both.
    const int shifts[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
      const cv::Mat sub = p.subPlane(k);
      // The padding repeats the edge, so the ramp goes flat there, and the three-sample margin
      // keeps filter reads away from it. At x = y = 3 the last sub-plane must hold 12 + 18 + 2 + 3
      // = 35.
      for (int y = 3; y < height - 3; ++y)
        for (int x = 3; x < width - 3; ++x)
          ASSERT_EQ(sub.at<uint8_t>(y + pad, x + pad), 4 * x + 6 * y + 2 * shifts[k][0] + 3 * shifts[k][1])
              << "filter " << code << " sub-plane " << k << " at " << x << ", " << y;
    }
  }
}

TEST(SuperPlane, StepsRunOncePerAttachment) {
  AttachedPlane p(8, 6, 2, 2, 2);
  const cv::Mat first(6, 8, CV_8U, cv::Scalar(10)), second(6, 8, CV_8U, cv::Scalar(20));
  p.plane.FillFromSource(first.data, 8);
  p.plane.FillFromSource(second.data, 8);
  // With padding 2, (2, 2) is the first visible sample.
  EXPECT_EQ(p.subPlane(0).at<uint8_t>(2, 2), 10) << "a second fill replaced the first";
  p.plane.PadBorders();
  // This corner lies in the padding, where the first pass wrote 10. A second pass that really ran
  // would overwrite the 99.
  p.subPlane(0).at<uint8_t>(0, 0) = 99;
  p.plane.PadBorders();
  EXPECT_EQ(p.subPlane(0).at<uint8_t>(0, 0), 99) << "padded twice";
  p.plane.BuildSubPelPlanes();
  EXPECT_TRUE(p.plane.filled() && p.plane.padded() && p.plane.refined());
  // Attaching clears the three marks even when the buffer is the same one, which is what lets the
  // next fill through.
  p.plane.AttachBuffer(p.buffer.data, static_cast<int32_t>(p.buffer.step));
  EXPECT_FALSE(p.plane.filled() || p.plane.padded() || p.plane.refined());
  p.plane.FillFromSource(second.data, 8);
  EXPECT_EQ(p.subPlane(0).at<uint8_t>(2, 2), 20);
}

// The step is marked as done even though the plane was neither filled nor padded, and the buffer
// keeps its contents.
TEST(SuperPlane, WholeSamplePlanesHaveNothingToRefine) {
  AttachedPlane p(8, 6, 1, 2, 2);
  p.buffer.setTo(0x33);
  const cv::Mat before = p.buffer.clone();
  p.plane.BuildSubPelPlanes();
  EXPECT_TRUE(p.plane.refined());
  EXPECT_EQ(cv::countNonZero(p.buffer != before), 0);
}

TEST(SuperPlane, RefusesPrecisionsWithoutSubPlanes) {
  // The value -2 squares to 4 just as 2 does, so a check on the number of sub-planes alone would
  // let it pass.
  for (int pel : {0, 3, 4, -2}) EXPECT_THROW(SuperPlane(8, 8, pel, 2, 2), std::invalid_argument) << pel;
  EXPECT_NO_THROW(SuperPlane(8, 8, 1, 2, 2));
  EXPECT_NO_THROW(SuperPlane(8, 8, 2, 2, 2));
}

// A reduction leaves intermediate values right of the target; its padding
// replaces them with the replicated edge.
TEST(SuperPlane, DownscaledTargetIsPaddedLikeAnyOther) {
  AttachedPlane source(16, 12, 1, 4, 4, 0);
  cv::Mat frame(12, 16, CV_8U);
  cv::randu(frame, 0, 256);
  source.plane.FillFromSource(frame.data, 16);
  SuperPlane target(8, 6, 1, 4, 4);
  // The target's padded width is only 16, but its rows are 24 bytes wide like the source's, which
  // leaves room for the intermediate values.
  cv::Mat buffer = cv::Mat::zeros(14, source.plane.paddedWidth(), CV_8U);
  target.AttachBuffer(buffer.data, static_cast<int32_t>(buffer.step));
  source.plane.DownscaleInto(target);
  EXPECT_TRUE(target.filled());
  // The copy is taken before padding, so the comparison also shows that padding leaves the visible
  // 8x6 samples alone.
  const cv::Mat reduced = buffer(cv::Rect(4, 4, 8, 6)).clone();
  target.PadBorders();
  cv::Mat expected;
  cv::copyMakeBorder(reduced, expected, 4, 4, 4, 4, cv::BORDER_REPLICATE);
  EXPECT_EQ(cv::countNonZero(buffer(cv::Rect(0, 0, 16, 14)) != expected), 0);
  // The target is still marked as filled, so the second reduction must return without writing and
  // the zeros must remain.
  buffer.setTo(0);
  source.plane.DownscaleInto(target);
  EXPECT_EQ(cv::countNonZero(buffer), 0) << "a filled target was reduced into again";
}

TEST(CopyPlaneRect, CopiesOnlyTheRectangle) {
  cv::Mat src(4, 10, CV_8U), dst(4, 12, CV_8U, cv::Scalar(1));
  cv::randu(src, 0, 256);
  // A width of zero, and on the next line a height of zero, must copy nothing.
  CopyPlaneRect(dst.data, 12, src.data, 10, 0, 4);
  CopyPlaneRect(dst.data, 12, src.data, 10, 6, 0);
  EXPECT_EQ(cv::countNonZero(dst != 1), 0);
  CopyPlaneRect(dst.data, 12, src.data, 10, 6, 1);
  EXPECT_EQ(cv::countNonZero(dst.row(0).colRange(0, 6) != src.row(0).colRange(0, 6)), 0);
  EXPECT_EQ(cv::countNonZero(dst.row(0).colRange(6, 12) != 1), 0);
  EXPECT_EQ(cv::countNonZero(dst.rowRange(1, 4) != 1), 0);
}

TEST(LevelFrame, BuildsThePlanesItsMaskNames) {
  LevelFrame lumaOnly(17, 9, 2, 5, 3, kPlaneY, 2, 2);
  EXPECT_NE(lumaOnly.plane(0), nullptr);
  EXPECT_EQ(lumaOnly.plane(1), nullptr);
  EXPECT_EQ(lumaOnly.plane(2), nullptr);
  // Four sub-planes of 9 + 2 * 3 = 15 rows, each 17 + 2 * 5 = 27 bytes wide.
  cv::Mat buffer = cv::Mat::zeros(4 * 15, 27, CV_8U);
  // The mask names chroma planes that this frame does not have. Attaching and padding must skip
  // them, along with their null buffers.
  lumaOnly.attach(kPlanesYUV, buffer.data, 27, nullptr, 0, nullptr, 0);
  lumaOnly.pad(kPlanesYUV);
  EXPECT_TRUE(lumaOnly.plane(0)->padded());

  // Chroma sizes and paddings are halved and rounded down: 17x9 becomes 8x4, and paddings 5 and 3
  // become 2 and 1.
  LevelFrame yuv(17, 9, 1, 5, 3, kPlanesYUV, 2, 2);
  for (int i : {1, 2}) {
    EXPECT_EQ(yuv.plane(i)->width(), 8);
    EXPECT_EQ(yuv.plane(i)->height(), 4);
    EXPECT_EQ(yuv.plane(i)->horizontalPadding(), 2);
    EXPECT_EQ(yuv.plane(i)->verticalPadding(), 1);
  }
}

TEST(LevelFrame, ResetStateRedoesTheSteps) {
  LevelFrame frame(8, 6, 1, 2, 2, kPlaneY, 1, 1);
  cv::Mat buffer = cv::Mat::zeros(10, 12, CV_8U);
  frame.attach(kPlaneY, buffer.data, 12, nullptr, 0, nullptr, 0);
  const cv::Mat a(6, 8, CV_8U, cv::Scalar(5)), b(6, 8, CV_8U, cv::Scalar(6));
  frame.copySource(a.data, 8, kPlaneY);
  frame.pad(kPlaneY);
  // The reset clears the marks but keeps the attached buffer, so the second copy and padding run
  // without a new attach. The buffer is exactly the padded plane, 12x10, so each byte must turn
  // from 5 to 6.
  frame.resetState();
  frame.copySource(b.data, 8, kPlaneY);
  frame.pad(kPlaneY);
  EXPECT_EQ(cv::countNonZero(buffer != 6), 0);
}

}  // namespace
}  // namespace ulv::block_flow
