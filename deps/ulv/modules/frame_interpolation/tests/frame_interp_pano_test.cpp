// Panoramas: a pan across the seam, and the pole views' geometry.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "frame_interpolation/frame_interp.h"
#include "moving_pattern.h"

namespace ulv {
namespace {

using testing::MovingPattern;
using testing::Psnr;

// PSNR over the columns within `band` of the seam, and over the others.
std::pair<double, double> SeamAndRest(const cv::Mat& frame, const cv::Mat& truth, int band) {
  const int w = frame.cols;
  cv::Mat seam, seamTruth;
  cv::hconcat(frame.colRange(w - band, w), frame.colRange(0, band), seam);
  cv::hconcat(truth.colRange(w - band, w), truth.colRange(0, band), seamTruth);
  const cv::Range rest(2 * band, w - 2 * band);
  return {Psnr(seam, seamTruth), Psnr(frame.colRange(rest), truth.colRange(rest))};
}

// A colour texture on the sphere (waves in 3-D through the unit directions)
// seen as an equirectangular panorama turned by `turn` pixels of longitude.
class SphereScene {
 public:
  explicit SphereScene(cv::Size size) : size_(size) {
    cv::RNG rng(11);
    for (auto& waves : waves_)
      for (int k = 0; k < 16; ++k) {
        cv::Vec3d dir(rng.gaussian(1), rng.gaussian(1), rng.gaussian(1));
        // 2 to 8 waves per unit length: at least 10 pixels a wave here.
        waves.push_back({dir * (rng.uniform(2.0, 8.0) / cv::norm(dir)), rng.uniform(0.0, 2 * CV_PI),
                         rng.uniform(6.0, 14.0)});
      }
  }
  cv::Mat Frame(double turn) const {
    cv::Mat frame(size_, CV_8UC3);
    for (int y = 0; y < size_.height; ++y)
      for (int x = 0; x < size_.width; ++x) {
        const double theta = 2 * CV_PI * (x + 0.5 - turn) / size_.width;
        const double phi = CV_PI * (y + 0.5) / size_.height;
        const cv::Vec3d d(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta));
        for (int c = 0; c < 3; ++c) {
          double v = 128;
          for (const Wave& w : waves_[c]) v += w.amplitude * std::sin(2 * CV_PI * w.k.dot(d) + w.phase);
          frame.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(v);
        }
      }
    return frame;
  }

 private:
  struct Wave {
    cv::Vec3d k;
    double phase, amplitude;
  };
  cv::Size size_;
  std::vector<Wave> waves_[3];
};

// The scene turns 6 pixels of longitude per frame at the doubled rate, so
// the pair's content crosses the left and right edges.
TEST(FrameInterpPano, APanAcrossTheSeamHasNoSeamArtefact) {
  const cv::Size size(512, 256);
  const SphereScene scene(size);
  const cv::Mat a = scene.Frame(0), truth = scene.Frame(6), b = scene.Frame(12);
  struct Case {
    const char* name;
    int32_t type;
  };
  for (const Case& c : {Case{"BGR", 0}, Case{"I420", 2}, Case{"NV12", 3}}) {
    SCOPED_TRACE(c.name);
    cv::Mat inA = a, inB = b, expected = truth;
    if (c.type != 0) {
      cv::cvtColor(a, inA, cv::COLOR_RGB2YUV_I420);
      cv::cvtColor(b, inB, cv::COLOR_RGB2YUV_I420);
    }
    if (c.type == 3) {
      cv::cvtColor(a, inA, cv::COLOR_RGB2YUV_YV12);
      cv::cvtColor(b, inB, cv::COLOR_RGB2YUV_YV12);
      // YV12 to NV12: V and U planes interleaved as U, V pairs.
      auto toNv12 = [](const cv::Mat& yv12) {
        cv::Mat nv12 = yv12.clone();
        const size_t luma = yv12.total() * 2 / 3, chroma = luma / 4;
        const uint8_t* src = yv12.ptr<uint8_t>();
        uint8_t* dst = nv12.ptr<uint8_t>();
        for (size_t i = 0; i < chroma; ++i) {
          dst[luma + 2 * i] = src[luma + chroma + i];
          dst[luma + 2 * i + 1] = src[luma + i];
        }
        return nv12;
      };
      inA = toNv12(inA);
      inB = toNv12(inB);
    }
    FrameInterp interp;
    std::vector<cv::Mat> out(5);
    interp.panoImageInterp(inA, inB, 1, out, c.type);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), inA.size());
    cv::Mat middle = out[0];
    if (c.type == 2) cv::cvtColor(out[0], middle, cv::COLOR_YUV2RGB_I420);
    if (c.type == 3) cv::cvtColor(out[0], middle, cv::COLOR_YUV2RGB_NV12);
    if (c.type != 0) {
      cv::Mat i420;
      cv::cvtColor(truth, i420, cv::COLOR_RGB2YUV_I420);
      cv::cvtColor(i420, expected, cv::COLOR_YUV2RGB_I420);
    }
    const auto [seam, rest] = SeamAndRest(middle, expected, 24);
    std::cout << c.name << " seam band " << seam << " dB, rest " << rest << " dB, whole "
              << Psnr(middle, expected) << " dB\n";
    EXPECT_GE(Psnr(middle, expected), 30.0);
    EXPECT_GE(seam, rest - 1.0);
  }

  // Without the wrap-around the same pair shows the seam.
  FrameInterp plain;
  plain.setFrame(a, b, 0);
  cv::Mat flat;
  plain.getInterpFrame(1, 0, flat);
  const auto [seam, rest] = SeamAndRest(flat, truth, 24);
  EXPECT_LT(seam, rest - 3.0);
}

TEST(FrameInterpPano, PoleViewsTurnAStripAroundThePoleAndBack) {
  // A 3840 x 1920 panorama's strips of 288 rows make views of 576 x 576.
  FrameInterp interp;
  cv::Mat square;
  interp.stripToSquare(cv::Mat(288, 3840, CV_8UC3, cv::Scalar::all(50)), square, false);
  EXPECT_EQ(square.size(), cv::Size(576, 576));

  const MovingPattern scene(cv::Size(1024, 76), 1024);
  const cv::Mat strip = scene.Frame(0, 0);
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "bottom pole" : "top pole");
    cv::Mat view, back;
    interp.stripToSquare(strip, view, reverse);
    ASSERT_EQ(view.size(), cv::Size(152, 152));
    interp.squareToStrip(view, back, strip.cols, reverse);
    ASSERT_EQ(back.size(), strip.size());
    // Away from the pole, where the view holds a column per strip column,
    // the round trip gives the strip back.
    const cv::Range far = reverse ? cv::Range(0, 38) : cv::Range(38, 76);
    EXPECT_GE(Psnr(back.rowRange(far), strip.rowRange(far)), 22.0);
  }
}

}  // namespace
}  // namespace ulv
