// The overlays of the render frame insert filter against blends computed
// here per pixel in double precision: the watermark within ±1, the
// dash-board exactly, on RGBA and I420 frames.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "collector_filter.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using testing_render::CollectorFilter;
using testing_render::PlainFrameMapper;
using testing_render::SampleOf;

constexpr int kW = 64, kH = 48;

// The fixed seed gives the same bytes on every run, so a failing comparison can be repeated.
cv::Mat Random(int rows, int cols, int type, uint64_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  // The upper bound is exclusive, so 256 yields the full range from 0 to 255.
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// p' = p (255 - a) / 255 + w a / 255, rounded.
uint8_t Blend(double p, double w, double a) {
  // For p = 200, w = 100, a = 128 this is 99.61 + 50.20 = 149.80, which rounds to 150.
  return static_cast<uint8_t>(std::clamp(std::round(p * (255 - a) / 255 + w * a / 255), 0.0, 255.0));
}

// Largest difference between the plane and the CPU blend inside rect, and
// whether anything outside it changed.
struct PlaneCheck {
  int worst = 0;
  bool outsideChanged = false;
};
// Both w and a are single-channel and as large as rect. The last two arguments pick one channel of
// an interleaved picture, so the same check serves RGBA and separate planes.
PlaneCheck CheckPlane(const cv::Mat& before, const cv::Mat& after, const cv::Mat& w, const cv::Mat& a, cv::Rect rect,
                      int channel = 0, int channels = 1) {
  PlaneCheck check;
  for (int j = 0; j < before.rows; ++j) {
    for (int i = 0; i < before.cols; ++i) {
      // Steps over whole pixels: channel 2 of 4 at column 5 is byte 5 * 4 + 2 = 22.
      const int p = before.ptr<uint8_t>(j)[i * channels + channel];
      const int got = after.ptr<uint8_t>(j)[i * channels + channel];
      if (!rect.contains({i, j})) {
        // Outside the rectangle no tolerance applies; a single changed byte counts.
        check.outsideChanged |= p != got;
        continue;
      }
      // Overlay coordinates start at the rectangle's corner, not at the picture's.
      const int wx = i - rect.x, wy = j - rect.y;
      const int expected = Blend(p, w.ptr<uint8_t>(wy)[wx], a.ptr<uint8_t>(wy)[wx]);
      check.worst = std::max(check.worst, std::abs(expected - got));
    }
  }
  return check;
}

TEST(OverlayBlend, BlendPlaneFollowsTheRoundedBlend) {
  // Random takes rows before columns while cv::Rect takes width before height, so 13, 21 here
  // matches 21, 13 below. The odd sizes show that a single plane needs no even rectangle.
  const cv::Mat plane = Random(kH, kW, CV_8UC1, 1), w = Random(13, 21, CV_8UC1, 2), a = Random(13, 21, CV_8UC1, 3);
  cv::Mat blended = plane.clone();
  const cv::Rect rect(10, 6, 21, 13);
  RenderFrameInsertFilter::BlendPlane(blended, w, a, rect);
  const PlaneCheck check = CheckPlane(plane, blended, w, a, rect);
  EXPECT_LE(check.worst, 1);
  EXPECT_FALSE(check.outsideChanged);

  struct Row {
    uint8_t p, w, a, expected;
  };
  // These rows must match exactly, without the tolerance of 1 used above. Alpha 0 keeps the plane,
  // alpha 255 gives the overlay, and white over white stays at 255 without wrapping round.
  for (const Row row : {Row{200, 100, 128, 150}, Row{77, 3, 0, 77}, Row{77, 3, 255, 3}, Row{255, 255, 200, 255}}) {
    cv::Mat p(2, 2, CV_8UC1, cv::Scalar(row.p));
    RenderFrameInsertFilter::BlendPlane(p, cv::Mat(2, 2, CV_8UC1, cv::Scalar(row.w)), cv::Mat(2, 2, CV_8UC1, cv::Scalar(row.a)),
                                cv::Rect(0, 0, 2, 2));
    EXPECT_EQ(p.at<uint8_t>(1, 1), row.expected) << int(row.p) << " " << int(row.w) << " " << int(row.a);
  }
}

TEST(OverlayBlend, MixRGBADataComposesThePremultipliedBoard) {
  struct Row {
    uint8_t frame, board, alpha, expected;
  };
  // The board's colour is already multiplied by its alpha, so it is added as it stands: 50 + 100 *
  // 127 / 255 is 99.8 and the fraction is cut off to give 99. Alpha 0 leaves the pixel alone even
  // though the board holds 7, and 200 + 230 is capped at 255.
  for (const Row row : {Row{100, 50, 128, 99}, Row{100, 7, 0, 100}, Row{100, 50, 255, 50}, Row{250, 200, 20, 255}}) {
    // The frame's own alpha of 33 has to come through unchanged whatever the board's alpha is.
    cv::Mat m(1, 2, CV_8UC4, cv::Scalar(row.frame, row.frame, row.frame, 33));
    std::vector<uint8_t> board(8);
    for (int i = 0; i < 2; ++i) board[4 * i] = board[4 * i + 1] = board[4 * i + 2] = row.board, board[4 * i + 3] = row.alpha;
    RenderFrameInsertFilter::MixRGBAData(m, board);
    // Looks at the second pixel, so the step from one pixel to the next is tested too.
    EXPECT_EQ(m.at<cv::Vec4b>(0, 1), cv::Vec4b(row.expected, row.expected, row.expected, 33)) << int(row.alpha);
  }
  // A 2x2 picture needs 16 board bytes and gets 12. The whole board is then ignored; not even the
  // pixels it does cover are blended.
  cv::Mat m(2, 2, CV_8UC4, cv::Scalar::all(9));
  const cv::Mat before = m.clone();
  RenderFrameInsertFilter::MixRGBAData(m, std::vector<uint8_t>(4 * 4 - 4, 255));  // one pixel short
  EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0);
}

class OverlayFilterTest : public ::testing::Test {
 protected:
  // Connects whichever collector the fixture holds at that moment, so a test that loops must
  // replace the collector before calling this. A failed ASSERT in here leaves only this function,
  // not the test that called it.
  void Make(int colorType) {
    filter = std::make_shared<RenderFrameInsertFilter>(false, kW, kH, 1);
    filter->SetNextFiler(collector);
    filter->SetFrameMapper(std::make_shared<PlainFrameMapper>(colorType));
    ASSERT_EQ(filter->Start(), kWekNoError);
    ASSERT_EQ(filter->FilterClipStart(0), kWekNoError);
  }
  std::shared_ptr<WaterMarkInfo> Watermark(cv::Rect rect, uint64_t seed) {
    auto info = std::make_shared<WaterMarkInfo>();
    info->rect = {rect.x, rect.y, rect.width, rect.height};
    // The size follows the rectangle, so the filter has no scaling to do and the result can be
    // checked pixel by pixel.
    cv::Mat image = Random(rect.height, rect.width, CV_8UC4, seed);
    // fully transparent and fully opaque columns among the random alphas
    image.col(0).forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
    image.col(1).forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    // Copying a cv::Mat shares its pixels, so tests clone the image before they hand it to the
    // filter.
    info->mat = std::make_shared<cv::Mat>(image);
    return info;
  }
  // Pushes one unit with the overlay flag and returns the frame that came out.
  std::shared_ptr<AVFrame> Pass(const std::shared_ptr<OutputUnit>& unit) {
    // The filter draws overlays only on units that carry this flag.
    unit->filterMark = true;
    EXPECT_EQ(filter->Filter(unit), kWekNoError);
    // Closing the clip first makes sure that the unit has reached the collector before it is read.
    // Just one unit is expected, so a collector serves for one call.
    EXPECT_EQ(filter->FilterClipEnd(0), kWekNoError);
    EXPECT_EQ(collector->Units().size(), 1u);
    return collector->Units().empty() ? nullptr : collector->Units()[0]->GetSample()->GetFrame();
  }

  std::shared_ptr<CollectorFilter> collector = std::make_shared<CollectorFilter>();
  std::shared_ptr<RenderFrameInsertFilter> filter;
};

TEST_F(OverlayFilterTest, I420PreparationMakesTheRectangleEven) {
  const cv::Mat image = Random(30, 40, CV_8UC4, 4);
  // Type 0 keeps the odd 101x51 rectangle. Type 1 cuts it to 100x50, because its chroma planes are
  // half as large and must come out as a whole 50x25.
  for (const int type : {0, 1}) {
    SCOPED_TRACE(type);
    Make(type);
    auto info = std::make_shared<WaterMarkInfo>();
    info->rect = {4, 2, 101, 51};
    info->mat = std::make_shared<cv::Mat>(image);
    // The filter writes the evened size back into the caller's info, which is where the checks
    // below read it. It also scales the 40x30 image to the rectangle.
    filter->SetWaterMarkInfo(info);
    if (type == 0) {
      EXPECT_EQ(info->rect.width, 101);
      EXPECT_EQ(info->rect.height, 51);
      ASSERT_EQ(filter->GetRgbaWaterMarkChannels().size(), 4u);
      // Channel 3 is the alpha, scaled along with the colours.
      EXPECT_EQ(filter->GetRgbaWaterMarkChannels()[3].size(), cv::Size(101, 51));
    } else {
      EXPECT_EQ(info->rect.width, 100);
      EXPECT_EQ(info->rect.height, 50);
      const auto& yuv = filter->GetYuvWaterMarkChannels();
      ASSERT_NE(yuv, nullptr);
      EXPECT_EQ(yuv->y->size(), cv::Size(100, 50));
      for (const auto& half : {yuv->u, yuv->v, yuv->alphaHalf}) EXPECT_EQ(half->size(), cv::Size(50, 25));
    }
  }
}

TEST_F(OverlayFilterTest, UnusableWatermarksDrawNothing) {
  struct Row {
    const char* name;
    WaterMarkInfo::Rect rect;
    int type;  // of the image
  };
  // The first rectangle ends at 70x60 and so leaves the 64x48 frame, the second image has no alpha
  // channel, and the third rectangle starts left of the frame. Each one is dropped as a whole, not
  // clipped to the part that fits.
  for (const Row& row : {Row{"outside", {50, 40, 20, 20}, CV_8UC4}, Row{"three channels", {0, 0, 8, 8}, CV_8UC3},
                         Row{"negative", {-4, 0, 8, 8}, CV_8UC4}}) {
    SCOPED_TRACE(row.name);
    // Pass expects exactly one unit, so every row gets an empty collector.
    collector = std::make_shared<CollectorFilter>();
    Make(0);
    auto info = std::make_shared<WaterMarkInfo>();
    info->rect = row.rect;
    info->mat = std::make_shared<cv::Mat>(Random(8, 8, row.type, 5));
    filter->SetWaterMarkInfo(info);
    const cv::Mat frame = Random(kH, kW, CV_8UC4, 6);
    const auto out = Pass(std::make_shared<OutputUnit>(SampleOf(frame), false));
    ASSERT_NE(out, nullptr);
    // An unusable watermark is no error: the frame still comes out, equal in all four channels.
    EXPECT_EQ(cv::norm(PlainFrameMapper(0).MapAVFrame2CVMat(out), frame, cv::NORM_INF), 0);
  }
}

TEST_F(OverlayFilterTest, RgbaWatermarkMatchesTheCpuBlend) {
  Make(0);
  const cv::Rect rect(10, 6, 20, 14);
  auto info = Watermark(rect, 7);
  // The expected blend is worked out from this copy, so it holds even if the filter changes the
  // image it was given.
  const cv::Mat image = info->mat->clone();
  filter->SetWaterMarkInfo(info);
  const cv::Mat frame = Random(kH, kW, CV_8UC4, 8);
  const auto out = Pass(std::make_shared<OutputUnit>(SampleOf(frame), false));
  ASSERT_NE(out, nullptr);
  const cv::Mat got = PlainFrameMapper(0).MapAVFrame2CVMat(out);
  std::vector<cv::Mat> w;
  cv::split(image, w);
  // Only the colours are blended, each weighted with the watermark's alpha in w[3]. The frame's
  // own alpha is compared separately below and must not change.
  for (int c = 0; c < 3; ++c) {
    const PlaneCheck check = CheckPlane(frame, got, w[c], w[3], rect, c, 4);
    EXPECT_LE(check.worst, 1) << c;
    EXPECT_FALSE(check.outsideChanged) << c;
  }
  cv::Mat frameAlpha, gotAlpha;
  cv::extractChannel(frame, frameAlpha, 3);
  cv::extractChannel(got, gotAlpha, 3);
  EXPECT_EQ(cv::norm(frameAlpha, gotAlpha, cv::NORM_INF), 0);
  // alpha 0 keeps the frame, alpha 255 shows the watermark
  EXPECT_EQ(got.at<cv::Vec4b>(rect.y + 3, rect.x), frame.at<cv::Vec4b>(rect.y + 3, rect.x));
  // Column 1 of the watermark was made fully opaque, so here the match has to be exact, without
  // the tolerance of 1.
  const cv::Vec4b opaque = got.at<cv::Vec4b>(rect.y + 3, rect.x + 1), mark = image.at<cv::Vec4b>(3, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(opaque[c], mark[c]);
}

TEST_F(OverlayFilterTest, I420WatermarkBlendsEveryPlane) {
  Make(1);
  // All four values are even, so the chroma rectangle is exactly half of it: 4, 3, 12, 8.
  const cv::Rect rect(8, 6, 24, 16);
  auto info = Watermark(rect, 9);
  const cv::Mat image = info->mat->clone();
  filter->SetWaterMarkInfo(info);
  const cv::Mat rgba = Random(kH, kW, CV_8UC4, 10);
  cv::Mat i420;
  cv::cvtColor(rgba, i420, cv::COLOR_RGBA2YUV_I420);
  PlainFrameMapper mapper(1);
  auto sample = std::make_shared<cvn::MediaSample>(mapper.MapCVMat2AVFrame(i420));
  const auto out = Pass(std::make_shared<OutputUnit>(sample, false));
  ASSERT_NE(out, nullptr);
  const cv::Mat got = mapper.MapAVFrame2CVMat(out);
  cv::Mat y0, u0, v0, y1, u1, v1, wi420, wy, wu, wv;
  // Frame, result and watermark are split by the same helper, so the comparison runs plane by
  // plane.
  RenderFrameInsertFilter::SplitI420(i420, y0, u0, v0);
  RenderFrameInsertFilter::SplitI420(got, y1, u1, v1);
  cv::cvtColor(image, wi420, cv::COLOR_RGBA2YUV_I420);
  RenderFrameInsertFilter::SplitI420(wi420, wy, wu, wv);
  cv::Mat alpha, alphaHalf;
  cv::extractChannel(image, alpha, 3);
  // A chroma sample covers four pixels, so its alpha has to be scaled down as well. The size and
  // the linear filter must match the filter's own for the blend to stay within 1.
  cv::resize(alpha, alphaHalf, cv::Size(rect.width / 2, rect.height / 2), 0, 0, cv::INTER_LINEAR);
  const cv::Rect half(rect.x / 2, rect.y / 2, rect.width / 2, rect.height / 2);
  // Luma uses the full alpha and rectangle; both chroma planes share the halved ones.
  for (const auto& [before, after, w, a, r] :
       {std::tuple{y0, y1, wy, alpha, rect}, std::tuple{u0, u1, wu, alphaHalf, half}, std::tuple{v0, v1, wv, alphaHalf, half}}) {
    const PlaneCheck check = CheckPlane(before, after, w, a, r);
    EXPECT_LE(check.worst, 1);
    EXPECT_FALSE(check.outsideChanged);
  }
}

TEST_F(OverlayFilterTest, WatermarkLiesOverTheDashBoard) {
  Make(0);
  // The callback fills a board the size of the whole frame, 64 * 48 * 4 bytes, and returns true to
  // have it drawn.
  filter->SetDashBoardCallback([](double, double, double, std::vector<uint8_t>& board) {
    board.assign(kW * kH * 4, 0);
    for (size_t i = 0; i < board.size(); i += 4) board[i] = 40, board[i + 3] = 255;  // opaque dark red
    return true;
  });
  auto info = std::make_shared<WaterMarkInfo>();
  info->rect = {4, 4, 8, 8};
  // Opaque green without any red, so a trace of the board's red under it would show.
  info->mat = std::make_shared<cv::Mat>(8, 8, CV_8UC4, cv::Scalar(0, 200, 0, 255));
  filter->SetWaterMarkInfo(info);
  const auto out = Pass(std::make_shared<OutputUnit>(SampleOf(Random(kH, kW, CV_8UC4, 11)), false));
  ASSERT_NE(out, nullptr);
  const cv::Mat got = PlainFrameMapper(0).MapAVFrame2CVMat(out);
  // The point 6, 6 lies in the watermark, which covers 4 to 11 both ways. Red is 0 there and not
  // 40, so the watermark was drawn after the board. The point 20, 20 lies outside and shows the
  // board alone.
  EXPECT_EQ(got.at<cv::Vec4b>(6, 6)[1], 200);
  EXPECT_EQ(got.at<cv::Vec4b>(6, 6)[0], 0);
  EXPECT_EQ(got.at<cv::Vec4b>(20, 20)[0], 40);
  EXPECT_EQ(got.at<cv::Vec4b>(20, 20)[1], 0);
}

TEST_F(OverlayFilterTest, NoOverlayWithoutTheFlagOrForOtherColourTypes) {
  bool called = false;
  // Two reasons for leaving a frame alone: colour type 2 with the flag set, then colour type 0
  // without it.
  for (const int type : {2, 0}) {
    collector = std::make_shared<CollectorFilter>();
    Make(type);
    filter->SetDashBoardCallback([&](double, double, double, std::vector<uint8_t>& board) {
      called = true;
      // An opaque white board would change nearly every pixel if it were drawn.
      board.assign(kW * kH * 4, 255);
      return true;
    });
    const cv::Mat frame = Random(kH, kW, CV_8UC4, 12);
    auto unit = std::make_shared<OutputUnit>(SampleOf(frame), false);
    const auto original = unit->GetSample()->GetFrame();
    if (type == 2) {
      // Compares the frame pointers, so even an identical copy would fail. The callback is still
      // asked for the board, although nothing is drawn with it.
      EXPECT_EQ(Pass(unit), original);  // flag set, colour type 2: untouched
      EXPECT_TRUE(called);
    } else {
      // The round with type 2 left this true, so it has to be cleared before the next check.
      called = false;
      // Calls the filter directly, because Pass would set the flag.
      ASSERT_EQ(filter->Filter(unit), kWekNoError);  // no overlay flag
      ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
      EXPECT_FALSE(called);
      EXPECT_EQ(collector->Units().at(0)->GetSample()->GetFrame(), original);
    }
  }
}

}  // namespace
}  // namespace wek
