// The cartoon facade's contract and the tables every back-end reads: flow
// weights, levels, edge threshold and the colour grade with its look-up.
#include <gtest/gtest.h>

#include <cmath>

#include "cartoon/cartoon_style.h"
#include "cartoon/cartoon_style_base.h"
#include "cartoon/cartoon_style_cpu.h"


TEST(CartoonFacade, SupportOpenAndCallsBeforeInitialisation) {
  EXPECT_TRUE(ulv::CartoonStyle::IsSupported(ulv::CPU));
  for (int type : {2, 3, 5, 0, 99}) EXPECT_FALSE(ulv::CartoonStyle::IsSupported(type)) << type;

  ulv::CartoonStyle style;
  cv::Mat out;
  EXPECT_EQ(style.GetPixelFormat(), ulv::BGR24);
  style.SetPixelFormat(ulv::BGRA32);  // no back-end yet: no effect
  EXPECT_EQ(style.GetPixelFormat(), ulv::BGR24);
  EXPECT_EQ(style.CartoonFrame(cv::Mat(8, 8, CV_8UC3), &out).code, -11);
  EXPECT_EQ(style.open(ulv::CUDA).code, -3);
  EXPECT_EQ(style.CartoonFrame(cv::Mat(8, 8, CV_8UC3), &out).code, -11);
  ASSERT_EQ(style.open(ulv::CPU).code, 0);
  EXPECT_NE(dynamic_cast<ulv::CartoonStyleCpu*>(style.Implementation()), nullptr);
  // A second open keeps the first back-end.
  EXPECT_EQ(style.open(ulv::VULKAN).code, 0);
  EXPECT_NE(dynamic_cast<ulv::CartoonStyleCpu*>(style.Implementation()), nullptr);
  style.SetPixelFormat(ulv::BGRA32);
  EXPECT_EQ(style.GetPixelFormat(), ulv::BGRA32);

  // An empty first frame answers eof without initialising; the next frame
  // initialises with its own size.
  EXPECT_EQ(style.CartoonFrame(cv::Mat(), &out).code, -21);
  EXPECT_EQ(style.Implementation()->width_, 0);
  EXPECT_EQ(style.CartoonFrame(cv::Mat(24, 40, CV_8UC4, cv::Scalar::all(90)), &out).code, -20);
  EXPECT_EQ(style.Implementation()->width_, 40);
  EXPECT_EQ(style.Implementation()->height_, 24);
}

TEST(CartoonFacade, BadCallsAnswerTheirCodes) {
  const cv::Mat frame(24, 40, CV_8UC4, cv::Scalar::all(90));
  cv::Mat out;
  const struct {
    const char* what;
    bool opened;
    cv::Mat src;
    cv::Mat* out;
    int expected;
  } cases[] = {
      {"not opened", false, frame, &out, -11},
      {"no output image", true, frame, nullptr, -10},
      {"no output image for an empty frame", true, cv::Mat(), nullptr, -10},
      {"empty first frame", true, cv::Mat(), &out, -21},
      {"a frame of another depth", true, cv::Mat(16, 16, CV_32FC2, cv::Scalar::all(1)), &out, -4},
  };
  for (const auto& c : cases) {
    ulv::CartoonStyle style;
    if (c.opened) ASSERT_EQ(style.open(ulv::CPU).code, 0);
    style.SetPixelFormat(ulv::BGRA32);
    EXPECT_EQ(style.CartoonFrame(c.src, c.out).code, c.expected) << c.what;
    if (c.opened && c.expected == -10) {
      EXPECT_EQ(style.Implementation()->width_, 0) << c.what << ": nothing initialised";
    }
  }
}

TEST(CartoonFacade, StageExceptionsBecomeStatus) {
  ulv::CartoonStyle style;
  ASSERT_EQ(style.open(ulv::CPU).code, 0);
  style.SetPixelFormat(ulv::BGRA32);
  cv::Mat out;
  // A frame that is not what the pixel format says makes OpenCV throw in the
  // analysis stage: the call answers -4 with the text, the caller goes on.
  const ulv::aError status = style.CartoonFrame(cv::Mat(16, 16, CV_32FC2, cv::Scalar::all(1)), &out);
  EXPECT_EQ(status.code, -4);
  EXPECT_FALSE(status.message.empty());
}

TEST(CartoonTables, FlowWeightsLevelsAndEdges) {
  ulv::CartoonStyleCpu style;
  ASSERT_EQ(style.Init(64, 32).code, 0);
  EXPECT_EQ(style.flow_weights_, (std::vector<int32_t>{256, 248, 225, 193, 155, 117, 83, 55, 34, 20}));

  const struct { int v, q; } levels[] = {{0, 0}, {25, 0}, {26, 51}, {76, 51}, {77, 102}, {127, 102},
                                         {128, 153}, {178, 153}, {179, 204}, {229, 204}, {230, 255}, {255, 255}};
  for (const auto& l : levels) EXPECT_EQ(style.level_table_[l.v], l.q) << l.v;

  const struct { int n, m, t; } edges[] = {{96, 99, 181}, {97, 100, 255}, {96, 100, 0}, {241, 248, 255},
                                           {240, 248, 0}, {0, 0, 255}, {255, 0, 255}};
  for (const auto& e : edges) EXPECT_EQ(style.edge_table_[e.n][e.m], e.t) << e.n << "," << e.m;
  int between = 0;
  for (int n = 0; n < 256; ++n)
    for (int m = 0; m < 256; ++m) between += style.edge_table_[n][m] > 0 && style.edge_table_[n][m] < 255;
  EXPECT_EQ(between, 80);

  // A second Init rebuilds the same tables.
  const auto first = style.edge_table_;
  ASSERT_EQ(style.Init(64, 32).code, 0);
  EXPECT_EQ(style.edge_table_, first);
}

TEST(CartoonTables, ColourTableAndLookUp) {
  ulv::CartoonStyleCpu style;
  ASSERT_EQ(style.Init(8, 8).code, 0);
  // The built-in texts hold the darkest and brightest corners of the grade.
  const struct { int a, b, c; uint8_t v0, v1, v2; } entries[] = {{0, 0, 0, 40, 22, 75}, {15, 15, 15, 251, 239, 214}};
  for (const auto& e : entries) {
    const auto& got = style.colour_table_[e.a * 256 + e.b * 16 + e.c];
    EXPECT_EQ(got[0], e.v0);
    EXPECT_EQ(got[1], e.v1);
    EXPECT_EQ(got[2], e.v2);
  }

  // Fractions 0, or the clamped top cell, give the entries exactly; a pixel
  // half way between two cells averages them.
  cv::Mat image(1, 4, CV_8UC3);
  image.at<cv::Vec3b>(0, 0) = {0, 0, 0};
  image.at<cv::Vec3b>(0, 1) = {128, 128, 128};
  image.at<cv::Vec3b>(0, 2) = {255, 255, 255};
  image.at<cv::Vec3b>(0, 3) = {8, 0, 0};
  style.ColorLookup(image);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(40, 22, 75));
  const auto& mid = style.colour_table_[8 * 256 + 8 * 16 + 8];
  EXPECT_EQ(image.at<cv::Vec3b>(0, 1), cv::Vec3b(mid[0], mid[1], mid[2]));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 2), cv::Vec3b(251, 239, 214));
  const auto& lo = style.colour_table_[0];
  const auto& hi = style.colour_table_[256];
  for (int k = 0; k < 3; ++k) EXPECT_EQ(image.at<cv::Vec3b>(0, 3)[k], (lo[k] * 8 + hi[k] * 8) * 256 >> 12) << k;
}
