/*
 * Compares interpolated frames with a scene whose content is known at each moment, and checks how
 * unusable input is turned down. Pan supplies both the pair and the true frame in between, and a
 * PSNR threshold decides whether the two agree. The stateful path is setFrame() followed by
 * getInterpFrame(), which computes the flows on its first request and keeps them until the next
 * pair. The other entries take both frames in a single call. Refusals are observed through the
 * captured log text together with an output that stays empty.
 */
#include "frame_interpolation/frame_interp.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "log_capture.h"
#include "moving_pattern.h"

namespace ulv {
namespace {

using block_flow::testing::LogOf;
using testing::MovingPattern;
using testing::Psnr;

// Frames of a pattern moving 16 pixels right and 8 down between a and b.
struct Pan {
  // At() truncates to whole pixels, so the motion has to divide evenly at the moments in use. With
  // 16 and 8, each eighth of the way is exact: t = 0.375 gives 6 right and 3 down. A motion of 10
  // would give 3.75, cut to 3, and the truth would be off by a fraction of a pixel.
  static constexpr int kDx = 16, kDy = 8;
  explicit Pan(cv::Size frame = {256, 160}) : size(frame), scene(frame) {}
  const cv::Size size;
  const MovingPattern scene;
  cv::Mat At(double t) const {
    return scene.Frame(static_cast<int>(kDx * t), static_cast<int>(kDy * t));
  }
  // Compared away from the borders, where one of the frames saw the content.
  static double Inner(const cv::Mat& frame, const cv::Mat& truth) {
    // The margins of 24 columns and 16 rows exceed the motion of 16 and 8, so content that entered
    // or left between the two frames stays out of the score. A 256 x 160 frame is compared over
    // 208 x 128. The rectangle must fit, so an empty or smaller frame would throw here.
    const cv::Rect r(24, 16, frame.cols - 48, frame.rows - 32);
    return Psnr(frame(r), truth(r));
  }
};

TEST(FrameInterp, FramesAtTheFractionsOfTheirIndex) {
  const Pan pan;
  // Frame `index` of `count` lies at (index + 1) / (count + 1) between the pair: index 2 of 3 is
  // at 3 / 4.
  struct Case {
    int32_t count, index;
    double t;
  };
  for (int32_t method : {FrameInterp::kBlockFlow, FrameInterp::kDisFlow}) {
    FrameInterp interp;
    interp.setFlowMethod(method);
    interp.setFrame(pan.At(0), pan.At(1), 0);
    for (const Case& c : {Case{1, 0, 0.5}, Case{3, 0, 0.25}, Case{3, 1, 0.5}, Case{3, 2, 0.75}}) {
      SCOPED_TRACE(std::to_string(method) + ": " + std::to_string(c.index) + " of " + std::to_string(c.count));
      cv::Mat out;
      interp.getInterpFrame(c.count, c.index, out);
      ASSERT_EQ(out.size(), pan.size);
      EXPECT_GE(Pan::Inner(out, pan.At(c.t)), method == FrameInterp::kBlockFlow ? 40.0 : 30.0);
      // An eighth later the scene is 2 pixels right and 1 down of the requested moment. Demanding
      // a poor match there shows that the frame sits at its own fraction and that the threshold
      // above can tell such a small shift.
      EXPECT_LT(Pan::Inner(out, pan.At(c.t + 0.125)), 25.0);
    }
  }
}

TEST(FrameInterp, FlowsAreComputedOncePerPair) {
  const Pan pan;
  FrameInterp interp;
  interp.setFrame(pan.At(0), pan.At(1), 0);
  EXPECT_FALSE(interp.flowsReady());
  cv::Mat out;
  interp.getInterpFrame(3, 0, out);
  ASSERT_TRUE(interp.flowsReady());
  // A deep copy, because a matrix sharing the buffer would change along with it. The pointer check
  // below catches a new allocation, the norm a rewrite in place.
  const cv::Mat flow = interp.flowAB().clone();
  const uchar* storage = interp.flowAB().data;
  interp.getInterpFrame(3, 2, out);
  EXPECT_EQ(interp.flowAB().data, storage);
  EXPECT_EQ(cv::norm(interp.flowAB(), flow, cv::NORM_INF), 0.0);
  // Row 80, column 128 is the centre of the 256 x 160 frame, far from the borders. Channel 0 is
  // the horizontal motion and channel 1 the vertical one; the backward flow has the opposite sign.
  EXPECT_NEAR(flow.at<cv::Vec2f>(80, 128)[0], Pan::kDx, 0.01);
  EXPECT_NEAR(interp.flowBA().at<cv::Vec2f>(80, 128)[1], -Pan::kDy, 0.01);

  // The swapped pair reverses the motion, so a flow left over from the first pair would be wrong
  // by 32 columns.
  interp.setFrame(pan.At(1), pan.At(0), 0);
  EXPECT_FALSE(interp.flowsReady());
  interp.getInterpFrame(1, 0, out);
  EXPECT_NEAR(interp.flowAB().at<cv::Vec2f>(80, 128)[0], -Pan::kDx, 0.01);
}

TEST(FrameInterp, ImageTypesKeepTheirLayout) {
  const Pan pan;
  cv::Mat i420A, i420B, rgbaA, rgbaB;
  cv::cvtColor(pan.At(0), i420A, cv::COLOR_BGR2YUV_I420);
  cv::cvtColor(pan.At(1), i420B, cv::COLOR_BGR2YUV_I420);
  cv::cvtColor(pan.At(0), rgbaA, cv::COLOR_BGR2BGRA);
  cv::cvtColor(pan.At(1), rgbaB, cv::COLOR_BGR2BGRA);
  struct Case {
    const char* name;
    int32_t type;
    cv::Mat a, b;
  };
  // The I420 matrix has 240 rows for a picture of 160; its first 160 rows are the luma plane and
  // serve as the gray image.
  for (const Case& c : {Case{"I420", 2, i420A, i420B}, Case{"RGBA", 4, rgbaA, rgbaB},
                        Case{"gray", 1, i420A.rowRange(0, 160), i420B.rowRange(0, 160)}}) {
    SCOPED_TRACE(c.name);
    FrameInterp interp;
    interp.setFrame(c.a, c.b, c.type);
    cv::Mat out;
    interp.getInterpFrame(1, 0, out);
    EXPECT_EQ(out.size(), c.a.size());
    EXPECT_EQ(out.type(), c.a.type());
    cv::Mat bgr;
    if (c.type == 2) cv::cvtColor(out, bgr, cv::COLOR_YUV2BGR_I420);
    if (c.type == 4) cv::cvtColor(out, bgr, cv::COLOR_BGRA2BGR);
    // Gray is not converted back, so for it just the size and type are checked.
    if (!bgr.empty()) EXPECT_GE(Pan::Inner(bgr, pan.At(0.5)), 30.0);
  }
}

TEST(FrameInterp, RefusedTypesGiveNoFrame) {
  const Pan pan;
  FrameInterp interp;
  interp.setFrame(pan.At(0), pan.At(1), 0);
  const cv::Mat other(pan.size, CV_8UC3, cv::Scalar::all(3));
  // Keep -1 last: the type read back after the loop is that of the final refused call.
  for (int32_t type : {3, 5, -1}) {
    const std::string log = LogOf([&] { interp.setFrame(other, other, type); });
    EXPECT_NE(log.find("FrameInterp::setFrame() : invalid image format\n"), std::string::npos);
  }
  // The refused type is the pair's type now: no frame of the previous pair
  // is given for it.
  EXPECT_EQ(interp.imageType(), -1);
  cv::Mat out;
  interp.getInterpFrame(1, 0, out);
  EXPECT_TRUE(out.empty());
  interp.setFrame(pan.At(0), pan.At(1), 0);
  interp.getInterpFrame(1, 0, out);
  EXPECT_GE(Pan::Inner(out, pan.At(0.5)), 40.0);

  std::vector<cv::Mat> frames;
  EXPECT_NE(LogOf([&] { interp.frameInterpolation(other, other, 1.0f, 1, frames, 3); })
                .find("FrameInterp::frameInterpolation(): unsupported format."),
            std::string::npos);
  // Type 5 rather than 3, since the panorama entry accepts 3 as NV12.
  EXPECT_NE(LogOf([&] { interp.panoImageInterp(other, other, 1, frames, 5); })
                .find("FrameInterp::panoImageInterp(): imageType is unsupported."),
            std::string::npos);
  EXPECT_TRUE(frames.empty());
}

// Frames the conversions or the flow cannot take are refused with a message
// and leave the output as it was; none of them throws.
TEST(FrameInterp, BadInputIsRefusedNotThrown) {
  const Pan pan;
  const cv::Mat bgr = pan.At(0);
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const cv::Mat twoChannel(pan.size, CV_8UC2, cv::Scalar::all(5));
  // Each entry breaks one condition. "types" pairs three channels with one at equal size; 239 rows
  // cannot be split into luma and half as much chroma; 255 columns cannot be halved for the chroma
  // planes.
  struct Pair {
    const char* name;
    cv::Mat a, b;
    int32_t type;
  } pairs[] = {
      {"empty", cv::Mat(), cv::Mat(), 0},
      {"one empty", bgr, cv::Mat(), 0},
      {"sizes", bgr, bgr.colRange(0, 128), 0},
      {"types", bgr, i420.rowRange(0, 160), 1},
      {"I420 rows", i420.rowRange(0, 239), i420.rowRange(0, 239), 2},
      {"I420 width", i420.colRange(0, 255), i420.colRange(0, 255), 2},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    FrameInterp interp;
    // A valid pair goes in first, so the empty output below also proves that a refused pair does
    // not leave the previous one in use.
    interp.setFrame(pan.At(0), pan.At(1), 0);
    EXPECT_NE(LogOf([&] { interp.setFrame(p.a, p.b, p.type); }).find("FrameInterp::setFrame() : invalid image\n"),
              std::string::npos);
    cv::Mat out;
    interp.getInterpFrame(1, 0, out);
    EXPECT_TRUE(out.empty());

    std::vector<cv::Mat> frames;
    EXPECT_NE(LogOf([&] { interp.frameInterpolation(p.a, p.b, 1.0f, 2, frames, p.type); })
                  .find("FrameInterp::frameInterpolation(): invalid input."),
              std::string::npos);
    EXPECT_NE(LogOf([&] { interp.panoImageInterp(p.a, p.b, 2, frames, p.type); }).find("pano interp input error"),
              std::string::npos);
    EXPECT_TRUE(frames.empty());
  }

  FrameInterp interp;
  // 0.001 would shrink 256 x 160 to less than one pixel. NaN fails every ordered comparison, so a
  // plain `scale <= 0` test would let it pass.
  for (float scale : {0.0f, -1.0f, 0.001f, std::nanf("")}) {
    std::vector<cv::Mat> frames;
    EXPECT_NE(LogOf([&] { interp.frameInterpolation(bgr, pan.At(1), scale, 2, frames, 0); })
                  .find("FrameInterp::frameInterpolation(): invalid input."),
              std::string::npos)
        << scale;
    EXPECT_TRUE(frames.empty());
  }
  std::vector<cv::Mat> frames;
  interp.frameInterpolation(twoChannel, twoChannel, 1.0f, 1, frames, 0);
  EXPECT_TRUE(frames.empty());

  interp.setFrame(pan.At(0), pan.At(1), 0);
  // Valid indices run from 0 to count - 1, so {2, 2} is one past the end.
  for (const std::pair<int, int>& c : {std::pair{0, 0}, std::pair{-1, 0}, std::pair{2, 2}, std::pair{2, -1}}) {
    const int count = c.first, index = c.second;
    cv::Mat out;
    EXPECT_NE(LogOf([&] { interp.getInterpFrame(count, index, out); }).find("does not exist"), std::string::npos);
    EXPECT_TRUE(out.empty()) << count << " " << index;
  }
}

TEST(FrameInterp, HalvingMakesOneThreeOrSevenFrames) {
  const Pan pan;
  const cv::Mat a = pan.At(0), b = pan.At(1);
  // 0 is refused even though it equals 2^0 - 1.
  for (int32_t count : {0, 2, 5, 8}) {
    FrameInterp interp;
    std::vector<cv::Mat> out;
    EXPECT_NE(LogOf([&] { interp.GetInterpolationFrames(a, b, out, count); })
                  .find("ulv: iterp frame number must be 2^n - 1 and less than 7"),
              std::string::npos)
        << count;
    EXPECT_TRUE(out.empty());
  }
  for (int32_t count : {1, 3, 7}) {
    FrameInterp interp;
    std::vector<cv::Mat> out;
    interp.GetInterpolationFrames(a, b, out, count);
    ASSERT_EQ(out.size(), static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
      EXPECT_GE(Pan::Inner(out[k], pan.At((k + 1.0) / (count + 1))), 30.0) << k << " of " << count;
  }
}

TEST(FrameInterp, MiddleFrameRefusesFramesItCannotBlend) {
  const Pan pan;
  FrameInterp interp;
  cv::Mat out;
  const cv::Mat gray(pan.size, CV_8UC1, cv::Scalar(9));
  EXPECT_NE(LogOf([&] { interp.InterpTwoFrame(gray, gray, out); }).find(" ulv: interp frame input must be 3 channel"),
            std::string::npos);
  EXPECT_NE(LogOf([&] { interp.InterpTwoFrame(pan.At(0), pan.At(1).colRange(0, 128), out); })
                .find(" ulv: interp frame input error"),
            std::string::npos);
  EXPECT_TRUE(out.empty());
}

// One forward flow, splatted: frames at the fractions of their index, also
// when the flow is computed on frames reduced to half their size.
TEST(FrameInterp, RunsFromOneForwardFlow) {
  // Twice the default size: at scale 0.5 the flow works on 256 x 160, where the motion is 8 and 4
  // pixels, while the results are still compared at full size.
  const Pan pan(cv::Size(512, 320));
  for (float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    FrameInterp interp;
    std::vector<cv::Mat> out;
    interp.frameInterpolation(pan.At(0), pan.At(1), scale, 3, out, 0);
    ASSERT_EQ(out.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_GE(Pan::Inner(out[k], pan.At((k + 1) / 4.0)), 30.0) << k;
  }
}

TEST(FrameInterp, InverseMapsFillTheHolesASplatLeaves) {
  // Everything moves 3 columns right: columns 0..2 receive no pixel.
  const cv::Mat flow(6, 10, CV_32FC2, cv::Scalar(3.0f, 0.0f));
  cv::Mat mapX, mapY;
  FrameInterp::splatInverseMaps(flow, mapX, mapY);
  for (int r = 0; r < 6; ++r) {
    // The map holds, for each output pixel, the position to read in the source: column 5 reads
    // column 2. Whole-pixel motion makes exact equality valid.
    for (int c = 3; c < 10; ++c) {
      EXPECT_EQ(mapX.at<float>(r, c), c - 3.0f);
      EXPECT_EQ(mapY.at<float>(r, c), static_cast<float>(r));
    }
    // The holes sample at the left edge, which the remap replicates.
    for (int c = 0; c < 3; ++c) {
      // Continuing the motion into the holes would give -3 at column 0, so this range requires
      // values close to the neighbouring column 3, which reads column 0.
      EXPECT_GE(mapX.at<float>(r, c), -1.0f) << r << "," << c;
      EXPECT_LE(mapX.at<float>(r, c), 0.0f) << r << "," << c;
    }
  }
}

}  // namespace
}  // namespace ulv
