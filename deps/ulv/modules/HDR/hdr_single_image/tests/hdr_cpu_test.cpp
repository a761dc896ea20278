// The CPU back-end on whole frames, through the facade as its callers use it.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "hdr_single_image/singleImageHdr.h"
#include "hdr_single_image/singleImageHdrCpu.h"
#include "hdr_test_scene.h"
#include "llog/testing/log_capture.h"

namespace {

cv::Mat Grey(const cv::Mat& bgr) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, bgr.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

// Each call builds a new facade, so no state passes from one version, format or frame to the next.
// The format is set after open and before the first frame. The EXPECTs do not stop a failed
// set-up; the caller sees the frame call's own code.
ulv::aError RunCpu(int version, int format, const cv::Mat& src, cv::Mat& dst, bool video = false) {
  ulv::singleImageHdr hdr;
  EXPECT_EQ(hdr.open(ulv::CPU, version).code, 0);
  EXPECT_EQ(hdr.setPixelFormat(format).code, 0);
  return video ? hdr.hdrVideoFrame(src, dst) : hdr.hdrImage(src, dst);
}

TEST(HdrCpu, InitRefusesSizesBelowOne) {
  for (int version : {1, 2}) {
    ulv::singleImageHdrCpu cpu(version);
    EXPECT_EQ(cpu.init(0, 5).code, -10);
    EXPECT_EQ(cpu.init(5, -1).code, -10);
    // The same object accepts a valid size after two refusals. A 1x1 frame has two equal sides, so
    // both become 480.
    EXPECT_EQ(cpu.init(1, 1).code, 0);
    EXPECT_EQ(cv::Size(cpu.proc_width_, cpu.proc_height_), cv::Size(480, 480));
  }
}

TEST(HdrCpu, EachPixelFormatComesBackInItsOwnShape) {
  const cv::Mat bgr = hdr_test::Scene(320, 180);
  const cv::Mat bgra = hdr_test::WithAlpha(bgr);
  cv::Mat i420;
  // I420 is one channel with the colour planes stored below the grey, so 320x180 becomes a Mat of
  // 320x270. The output has to match that size, not the picture's.
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    // Shared by the three formats on purpose of shape: it arrives holding the previous result, so
    // each run has to give it a new type or size.
    cv::Mat out;
    ASSERT_EQ(RunCpu(version, ulv::BGR24, bgr, out).code, 0);
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.size(), bgr.size());
    ASSERT_EQ(RunCpu(version, ulv::BGRA32, bgra, out).code, 0);
    // Asserted before the split, since out_planes[3] exists only for a four-channel result.
    ASSERT_EQ(out.type(), CV_8UC4);
    std::vector<cv::Mat> in_planes, out_planes;
    cv::split(bgra, in_planes);
    cv::split(out, out_planes);
    EXPECT_EQ(cv::norm(in_planes[3], out_planes[3], cv::NORM_INF), 0.0);
    ASSERT_EQ(RunCpu(version, ulv::YUV420, i420, out).code, 0);
    EXPECT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.size(), i420.size());
  }
}

TEST(HdrCpu, LiftsShadowsAndKeepsWhiteAndBlack) {
  const cv::Mat scene = hdr_test::Scene(480, 270);
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    cv::Mat out;
    ASSERT_EQ(RunCpu(version, ulv::BGR24, scene, out).code, 0);
    // Version 1 lifts the deepest shadows; version 2 holds pixels below
    // grey 64 near their level and lifts the dim ones.
    const cv::Rect dark(0, 210, 110, 60);
    const cv::Rect dim(130, 170, 60, 30);
    const double dark_lift = cv::mean(Grey(out)(dark))[0] - cv::mean(Grey(scene)(dark))[0];
    const double dim_lift = cv::mean(Grey(out)(dim))[0] - cv::mean(Grey(scene)(dim))[0];
    // Each version is judged on the region it is meant to lift, by more than 5 grey levels on
    // average.
    EXPECT_GT(version == 1 ? dark_lift : dim_lift, 5.0);
    // Applies to both versions: the deepest shadows may lose at most half a level on average.
    EXPECT_GT(dark_lift, -0.5);
    // A frame of one level: black stays black (no division by its zero
    // mean or level blows up), white stays white.
    for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
      cv::Mat flat(90, 160, CV_8UC3, cv::Scalar::all(level));
      ASSERT_EQ(RunCpu(version, ulv::BGR24, flat, out).code, 0);
      // Version 1 has to return a flat frame exactly, while version 2 may move a channel by up to
      // 21 levels. At 255 that can only be a drop.
      EXPECT_LE(cv::norm(out, flat, cv::NORM_INF), version == 1 ? 0.0 : 21.0) << int(level);
    }
  }
}

TEST(HdrCpu, VersionOneScalesTheChannelsOfAPixelAlike) {
  const cv::Mat scene = hdr_test::Scene(320, 180);
  cv::Mat out;
  ASSERT_EQ(RunCpu(1, ulv::BGR24, scene, out).code, 0);
  // One gain per pixel: a channel twice another stays about twice it.
  int checked = 0;
  for (int y = 0; y < scene.rows; y += 7) {
    for (int x = 0; x < scene.cols; x += 7) {
      const cv::Vec3b in = scene.at<cv::Vec3b>(y, x);
      const cv::Vec3b o = out.at<cv::Vec3b>(y, x);
      // Small inputs are left out because rounding distorts their ratio, and outputs at 255
      // because clipping may have cut one channel and not the other.
      if (in[0] < 40 || in[2] < 40 || o[0] == 255 || o[2] == 255) continue;
      // The tolerance is 5 percent of the ratio plus a rounding term: for inputs 100 and 50 the
      // ratio is 2 and the allowance 0.1 + 0.04 = 0.14.
      EXPECT_NEAR(static_cast<double>(o[0]) / o[2], static_cast<double>(in[0]) / in[2],
                  0.05 * in[0] / in[2] + 2.0 / in[2]);
      ++checked;
    }
  }
  // The grid has 26 * 46 = 1196 points; this keeps the test from passing because the filter
  // skipped nearly all of them.
  EXPECT_GT(checked, 100);
}

TEST(HdrCpu, VideoFramesAnswerAtOnceLikeStills) {
  const cv::Mat scene = hdr_test::Scene(200, 120);
  for (int version : {1, 2}) {
    cv::Mat still, frame;
    ASSERT_EQ(RunCpu(version, ulv::BGR24, scene, still).code, 0);
    // The facade is new, so this is its first frame: the result must come from this very call,
    // with no earlier frame to take it from.
    ASSERT_EQ(RunCpu(version, ulv::BGR24, scene, frame, true).code, 0);
    EXPECT_EQ(cv::norm(still, frame, cv::NORM_INF), 0.0);
  }
}

TEST(HdrCpu, EmptyInputOnAnInitialisedBackEnd) {
  ulv::singleImageHdrCpu v1(1), v2(2);
  ASSERT_EQ(v1.init(64, 32).code, 0);
  ASSERT_EQ(v2.init(64, 32).code, 0);
  // A small dst that fits neither input nor back-end size, so a refused call that reallocated it
  // would show.
  cv::Mat dst(3, 3, CV_8U, cv::Scalar(9));
  {
    llog::testing::LogCapture log;
    EXPECT_EQ(v1.hdrImage(cv::Mat(), dst).code, -21);
    // Both versions answer -21, but only version 2 logs a message.
    EXPECT_FALSE(log.Contains("input empty"));
  }
  {
    llog::testing::LogCapture log;
    EXPECT_EQ(v2.hdrImage(cv::Mat(), dst).code, -21);
    EXPECT_TRUE(log.Contains("input empty"));
  }
  EXPECT_EQ(dst.size(), cv::Size(3, 3));
}

}  // namespace

namespace {

// A frame so long and thin that its short side would scale to nothing.
TEST(HdrCpu, ThinStripsKeepAProcessingSideOfTwo) {
  // The short sides scale to 2 * 480 / 1000 = 0.96, 3 * 480 / 2000 = 0.72 and 480 / 961 = 0.4995,
  // all of which would truncate to 0.
  for (const cv::Size size : {cv::Size(1000, 2), cv::Size(3, 2000), cv::Size(961, 1)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const cv::Mat strip = hdr_test::Scene(size.width, size.height);
    for (int version : {1, 2}) {
      cv::Mat out;
      ASSERT_EQ(RunCpu(version, ulv::BGR24, strip, out).code, 0);
      EXPECT_EQ(out.size(), strip.size());
    }
  }
}

}  // namespace

namespace {

// The colour passes against the formulas written out over the back-end's own
// processing-size results, enlarged by OpenCV's bilinear resize.
TEST(HdrCpu, ColourPassesFollowTheEnlargedMaps) {
  const cv::Mat scene = hdr_test::Scene(333, 187);
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    ulv::singleImageHdrCpu cpu(version);
    ASSERT_EQ(cpu.setPixelFormat(ulv::BGR24).code, 0);
    ASSERT_EQ(cpu.init(scene.cols, scene.rows).code, 0);
    cv::Mat out;
    ASSERT_EQ(cpu.hdrImage(scene, out).code, 0);
    cv::Mat grey, lum;
    // These members hold the maps of the last frame at processing size, so they are read after
    // hdrImage and resized to the scene before any pixel is compared.
    cv::resize(cpu.gray_images_[0], grey, scene.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(cpu.enhance_map_, lum, scene.size(), 0, 0, cv::INTER_LINEAR);
    int mismatches = 0;
    for (int y = 0; y < scene.rows; ++y)
      for (int x = 0; x < scene.cols; ++x) {
        const cv::Vec3b in = scene.at<cv::Vec3b>(y, x);
        const double g = grey.at<uint8_t>(y, x);
        const double l = lum.at<float>(y, x);
        double expect[3];
        if (version == 1) {
          // The + 1 keeps a grey of 0 from dividing by zero. With l = 99, g = 49 and a channel of
          // 60 the result is 100 * 60 / 50 = 120.
          for (int c = 0; c < 3; ++c)
            expect[c] = std::min(255.0, std::max(0.0, std::floor((l + 1) * (in[c] / (g + 1)))));
        } else {
          const double h = std::trunc(l);
          double gain = (h + 1) / (g + 1);
          if (gain > 1) {
            const int t = (in[0] + in[1] + in[2]) / 3;
            double least = gain;
            for (int c = 0; c < 3; ++c) {
              // A channel far from the pixel's mean allows less gain, which limits the brightening
              // of strong colours. For 200, 100, 60 the mean is 120; with gain 2 the first channel
              // has w = 1 - 80 / 127 = 0.37 and allows 1.37, the least of the three, so the whole
              // pixel gets 1.37.
              const double w = 1 - std::min(std::abs(in[c] - t) / 127.0, 1.0);
              least = std::min(least, w * gain + 1 - w);
            }
            gain = least;
          } else if (h > 230) {
            // Fades a darkening gain towards 1 as h nears 255. At h = 240, q is 0.6 and q * q is
            // 0.36, so a gain of 0.9 becomes 0.964; at 255 the pixel is unchanged.
            const double q = (255 - h) / 25;
            gain = q * q * gain + 1 - q * q;
          }
          // If a channel would pass 255, all three shrink by the same factor, which keeps the
          // colour where clipping one channel would shift it.
          const double largest = std::max({in[0] * gain, in[1] * gain, in[2] * gain});
          const double scale = largest > 255 ? 255 / largest : 1;
          for (int c = 0; c < 3; ++c) expect[c] = std::min(255.0, std::floor(in[c] * gain * scale + 0.5));
        }
        const cv::Vec3b o = out.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c) {
          // Single against double precision may move a value across an integer.
          EXPECT_NEAR(o[c], expect[c], 1.0) << x << "," << y;
          if (o[c] != expect[c]) ++mismatches;
        }
      }
    // Below 186 of the 186,813 channel values may differ at all. A constant error of one level
    // would pass the tolerance above but fail here.
    EXPECT_LT(mismatches, scene.total() * 3 / 1000);
    // The reflectance the version-1 pass read is kept in the back-end's map.
    if (version == 1) {
      // The map is read at the scene's own row and column, so it has the frame's coordinates,
      // unlike enhance_map_.
      const cv::Vec3f r = cpu.reflect_map_.at<cv::Vec3f>(100, 200);
      const cv::Vec3b in = scene.at<cv::Vec3b>(100, 200);
      EXPECT_FLOAT_EQ(r[2], in[2] / (grey.at<uint8_t>(100, 200) + 1.0f));
    }
  }
}

}  // namespace
