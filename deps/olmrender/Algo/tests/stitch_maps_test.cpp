// The map conventions: side-by-side conversion, merge and split round trips,
// the alpha image, and the YUV conversion against OpenCV's.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Algo/StitchMaps.h"

using namespace olmrender;

namespace {

// A map whose coordinates grow with column and row, so that swapped axes or shifted pixels show
// up. Different seeds keep the two lenses apart: seed 0.3 at row 1, column 1 of a 100 by 200 map
// gives (0.0065, 0.0115).
cv::Mat RampMap(int rows, int cols, float seed) {
  cv::Mat map(rows, cols, CV_32FC2);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      map.at<cv::Vec2f>(r, c) = {(c + seed) / cols, (r + 0.5f * seed) / rows};
    }
  }
  return map;
}

// Four floats per pixel, two from each lens, hence 16 bytes. The buffer is sized from the left map
// alone, so the right one must have the same size. It is filled before being moved into the
// read-only reference.
std::shared_ptr<ImageCPUData> Merged(const cv::Mat& left, const cv::Mat& right) {
  awl::WritableBufferRef buffer(left.rows * left.cols * 16);
  MergeUVMap(left, right, reinterpret_cast<float*>(buffer.MutableData()));
  return std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), left.cols,
                                        left.rows, kMapFormatFloat4, STITCH_UV_MAP);
}

double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

}  // namespace

TEST(StitchMaps, SideBySideConversionOfSinglePixels) {
  struct Case {
    cv::Vec2f in;
    bool isLeft;
    cv::Vec2f out;
  };
  // The left lens maps x to x / 2 and the right lens to 0.5 + x / 2, with y unchanged; x = 1 thus
  // becomes 0.5 on the left and 1 on the right.
  const std::vector<Case> cases = {{{1.0f, 0.25f}, true, {0.5f, 0.25f}},
                                   {{1.0f, 0.25f}, false, {1.0f, 0.25f}},
                                   {{0.0f, 0.0f}, true, {0.0f, 0.0f}},
                                   {{0.0f, 0.0f}, false, {0.5f, 0.0f}}};
  for (const auto& c : cases) {
    const cv::Mat in(1, 1, CV_32FC2, cv::Scalar(c.in[0], c.in[1]));
    const cv::Mat out = ConvertTo2FisheyeMergedMap(in, c.isLeft);
    EXPECT_EQ(out.at<cv::Vec2f>(0, 0), c.out) << c.in << " left " << c.isLeft;
    // The conversion must return a new map and leave its input alone.
    EXPECT_EQ(in.at<cv::Vec2f>(0, 0), c.in);
  }
}

TEST(StitchMaps, SplitOfOneMergedPixel) {
  const cv::Mat left(1, 1, CV_32FC2, cv::Scalar(0.25f, 0.4f));
  const cv::Mat right(1, 1, CV_32FC2, cv::Scalar(0.75f, 0.6f));
  const auto merged = Merged(left, right);
  cv::Mat l, r;
  // With true the side-by-side packing is undone: 0.25 * 2 = 0.5 on the left and (0.75 - 0.5) * 2
  // = 0.5 on the right. With false the stored coordinates come back as they are.
  MergedMap::SplitToLensMaps(*merged, true, l, r);
  EXPECT_EQ(l.at<cv::Vec2f>(0, 0), cv::Vec2f(0.5f, 0.4f));
  EXPECT_EQ(r.at<cv::Vec2f>(0, 0), cv::Vec2f(0.5f, 0.6f));
  MergedMap::SplitToLensMaps(*merged, false, l, r);
  EXPECT_EQ(l.at<cv::Vec2f>(0, 0), cv::Vec2f(0.25f, 0.4f));
  EXPECT_EQ(r.at<cv::Vec2f>(0, 0), cv::Vec2f(0.75f, 0.6f));
}

TEST(StitchMaps, RoundTripsAndSizes) {
  const cv::Mat left = RampMap(100, 200, 0.3f);
  const cv::Mat right = RampMap(100, 200, 0.7f);
  const auto merged = Merged(left, right);
  EXPECT_EQ(merged->DataSize(), 320000);

  // Allocated beforehand in the final size and type, so that the split can write into them; the
  // pointer check below depends on it.
  cv::Mat l(100, 200, CV_32FC2), r(100, 200, CV_32FC2);
  const uchar* lData = l.data;
  MergedMap::SplitToLensMaps(*merged, false, l, r);
  EXPECT_EQ(l.data, lData);  // storage reused
  EXPECT_EQ(MaxDiff(l, left), 0.0);
  EXPECT_EQ(MaxDiff(r, right), 0.0);

  const auto sideBySide =
      Merged(ConvertTo2FisheyeMergedMap(left, true), ConvertTo2FisheyeMergedMap(right, false));
  MergedMap::SplitToLensMaps(*sideBySide, true, l, r);
  // Halving, shifting and undoing both may round, so this trip gets a small tolerance where the
  // plain one must be exact.
  EXPECT_LT(MaxDiff(l, left), 1e-6);
  EXPECT_LT(MaxDiff(r, right), 1e-6);

  cv::Mat alpha(100, 200, CV_32FC1);
  cv::randu(alpha, 0.0f, 1.0f);
  const auto alphaImage = StitchAlphaMapFrom(alpha);
  EXPECT_EQ(alphaImage->DataSize(), 80000);
  EXPECT_EQ(alphaImage->GetUsage(), STITCH_ALPHA_MAP);
  EXPECT_EQ(alphaImage->GetColorFormat(), kMapFormatFloat1);
  const cv::Mat back(100, 200, CV_32FC1, const_cast<uint8_t*>(alphaImage->Data()));
  EXPECT_EQ(MaxDiff(back, alpha), 0.0);
}

TEST(StitchMaps, AlphaOfARegionCopiesItsRowsOnly) {
  cv::Mat whole(10, 10, CV_32FC1);
  cv::randu(whole, 0.0f, 1.0f);
  // The region shares the memory of the 10-column image, so its rows of 5 floats lie 10 floats
  // apart. Copying 80 bytes in one run would pick up neighbouring columns.
  const cv::Mat region = whole(cv::Rect(2, 3, 5, 4));
  const auto image = StitchAlphaMapFrom(region);
  ASSERT_EQ(image->DataSize(), 5 * 4 * 4);
  const cv::Mat back(4, 5, CV_32FC1, const_cast<uint8_t*>(image->Data()));
  EXPECT_EQ(MaxDiff(back, region), 0.0);
}

TEST(StitchMaps, YuvToBgrAgreesWithOpenCv) {
  cv::Mat bgr(64, 96, CV_8UC3);
  cv::randu(bgr, 0, 255);
  // I420 keeps one chroma sample per 2 by 2 pixels. Smoothing the noise keeps colour differences
  // within such a block small, so the round trip through subsampled chroma stays meaningful.
  cv::GaussianBlur(bgr, bgr, {7, 7}, 2.0);
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = 96, h = 64;
  const cv::Mat y = i420.rowRange(0, h);
  // The planes lie one after another: 6144 bytes of Y, then 1536 of U and 1536 of V.
  const cv::Mat u(h / 2, w / 2, CV_8UC1, i420.ptr(h));
  const cv::Mat v(h / 2, w / 2, CV_8UC1, i420.ptr(h) + w * h / 4);
  cv::Mat uv(h / 2, w / 2, CV_8UC2);
  cv::merge(std::vector<cv::Mat>{u, v}, uv);
  // Views the interleaved pairs as single bytes, 96 to a row, without copying; uv must outlive it.
  const cv::Mat nv12uv(h / 2, w, CV_8UC1, uv.data);

  cv::Mat expected;
  cv::cvtColor(i420, expected, cv::COLOR_YUV2BGR_I420);
  const cv::Mat fromI420 = YUV2BGR({y, u.clone(), v.clone()}, false);
  const cv::Mat fromNv12 = YUV2BGR({y, nv12uv}, false);
  ASSERT_EQ(fromI420.size(), bgr.size());
  EXPECT_LE(cv::norm(fromI420, expected, cv::NORM_INF), 4.0);
  EXPECT_LE(cv::norm(fromNv12, expected, cv::NORM_INF), 4.0);
  // The NV12 full-range road goes through I420 and must land on the same pixels.
  const cv::Mat full = YUV2BGR({y, u.clone(), v.clone()}, true);
  // The two inputs are compared with each other here, not with OpenCV's limited-range result.
  EXPECT_LE(cv::norm(full, YUV2BGR({y, nv12uv}, true), cv::NORM_INF), 1.0);
}

TEST(StitchMapsDeath, WrongMapTypesEndTheProgram) {
  const cv::Mat wrong(2, 2, CV_32FC1);
  // The statement runs in a child process, and its error output is matched against the pattern as
  // a regular expression. The message must therefore quote the failed condition, and its
  // parentheses are escaped.
  EXPECT_DEATH(ConvertTo2FisheyeMergedMap(wrong, true), "map.type\\(\\) == CV_32FC2");
  EXPECT_DEATH(StitchAlphaMapFrom(cv::Mat(2, 2, CV_32FC2)), "alphaMap.type\\(\\) == CV_32FC1");
  float dst[16];
  EXPECT_DEATH(MergeUVMap(wrong, wrong, dst), "leftUVMap.type\\(\\) == CV_32FC2");
}

