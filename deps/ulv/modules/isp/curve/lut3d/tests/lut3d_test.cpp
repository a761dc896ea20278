// The colour table's interpolation, merge and application: against ffmpeg's
// tetrahedral lut3d on the same table and picture, and the identity corners.
#include <gtest/gtest.h>

#include <cstdio>

#include "isp/curve/lut3d/lut3d.h"
#include "lut3d_test_support.h"

using namespace lut3d_test;

namespace {

// Column x puts each value 0..255 in channel 0, while the other two wrap at 256 with different
// slopes, so the pixels spread over many grid cells. At x = 100, y = 50 the pixel is (100, 182,
// 71).
cv::Mat Picture() {
  cv::Mat m(96, 256, CV_8UC3);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(x, (x * 7 + y * 5) % 256, (y * 11 + x / 3) % 256);
  return m;
}

// The same table as a ".cube" file (red fastest), for a table whose nodes
// lie on ffmpeg's grid: step 17 gives 16 nodes at 0, 17, ..., 255.
std::string WriteCube(const ColourMap& map, int n, int step) {
  // The node values are the already rounded bytes of `map` divided by 255, so ffmpeg works from
  // the same nodes as the binary table. No clamp is needed for n = 16 and step = 17, as the last
  // coordinate is 15 * 17 = 255.
  std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
  char line[96];
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const auto v = map(r * step, g * step, b * step);
        std::snprintf(line, sizeof(line), "%.9f %.9f %.9f\n", v[0] / 255.0, v[1] / 255.0, v[2] / 255.0);
        text += line;
      }
  const std::string path = media::ScratchPath("table", "cube");
  media::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

// Runs the picture through ffmpeg as raw rgb24, where channel 0 is red and so matches the first
// argument of the map. The cube file is deleted here, so a caller hands over a path it no longer
// needs.
cv::Mat FfmpegLut3d(const cv::Mat& rgb, const std::string& cube) {
  const std::string in = media::ScratchPath("lut-in", "rgb"), out = media::ScratchPath("lut-out", "rgb");
  // Copies the pixels as one block, which needs a matrix without gaps between rows; a freshly
  // allocated one such as Picture() returns qualifies.
  media::WriteBytes(in, std::vector<uint8_t>(rgb.data, rgb.data + rgb.total() * 3));
  const std::string size = std::to_string(rgb.cols) + "x" + std::to_string(rgb.rows);
  EXPECT_EQ(media::Run("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -i " + in +
                       " -vf lut3d=file=" + cube + ":interp=tetrahedral -f rawvideo -pix_fmt rgb24 " + out),
            0);
  std::vector<uint8_t> bytes = media::ReadBytes(out);
  EXPECT_EQ(bytes.size(), rgb.total() * 3);
  // EXPECT_EQ does not stop the function, so after a failed ffmpeg run the buffer is brought to
  // full size here; the matrix below would otherwise read past its end.
  bytes.resize(rgb.total() * 3);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(cube.c_str());
  // The matrix only borrows the vector's memory, so it must be cloned before `bytes` is destroyed.
  return cv::Mat(rgb.size(), CV_8UC3, bytes.data()).clone();
}

// Goes through a real file, so tests using it cover the loader too. The check is an EXPECT because
// ASSERT macros work only in functions returning void.
ulv::LUT3d Load(int range, int step, const ColourMap& map) {
  const std::string path = WriteTable(16, range, step, Nodes(range, step, map));
  ulv::LUT3d lut;
  EXPECT_EQ(lut.LoadFromFile(path).code, 0);
  std::remove(path.c_str());
  return lut;
}

ulv::LUT3d Identity(int range, int step) {
  ulv::LUT3d lut(range, step);
  lut.SetIdentity();
  return lut;
}

}  // namespace

TEST(Lut3dApply, WithinOneLevelOfFfmpegTetrahedral) {
  const ulv::LUT3d lut = Load(256, 17, Grade);
  // (256 + 15) / 17 + 1 = 16 nodes, the last at 255, so ffmpeg's evenly spaced grid over 0..1 has
  // the same node positions.
  ASSERT_EQ(lut.Size(), 16);
  const cv::Mat input = Picture();
  cv::Mat ours(input.size(), CV_8UC3);
  ASSERT_EQ(lut.Apply(input, ours).code, 0);
  const cv::Mat oracle = FfmpegLut3d(input, WriteCube(Grade, 16, 17));
  // The infinity norm is the largest difference of a single channel, so one bad pixel is enough to
  // fail; one level is allowed for rounding.
  const double diff = cv::norm(ours, oracle, cv::NORM_INF);
  std::printf("table 16^3 against ffmpeg lut3d: max %g levels off\n", diff);
  EXPECT_LE(diff, 1.0);
  // The grade moves most pixels far: the comparison is not of two identities.
  EXPECT_GT(cv::norm(input, oracle, cv::NORM_INF), 40.0);
}

TEST(Lut3dApply, IdentityTablesGiveTheInputInPlace) {
  const cv::Mat input = Picture();
  for (int step : {1, 8, 15, 17}) {
    const ulv::LUT3d lut = Identity(256, step);
    // Source and destination are the same matrix below, so the reference must be a separate copy
    // or it would change along with the result.
    cv::Mat image = input.clone();
    ASSERT_EQ(lut.Apply(image, image).code, 0) << step;
    // A grid node above 255 is clamped, so only the top cell may bend, by at most one level.
    EXPECT_LE(cv::norm(image, input, cv::NORM_INF), step == 1 || 255 % step == 0 ? 0.0 : 1.0) << step;
  }
}

TEST(Lut3dApply, RefusesWhatItCannotMap) {
  const ulv::LUT3d lut = Identity(256, 16);
  // `dst` is filled with 1 and `src` with 9, so a refused call that had written anyway would show
  // in the final norm.
  cv::Mat src(4, 4, CV_8UC3, cv::Scalar::all(9)), dst(4, 4, CV_8UC3, cv::Scalar::all(1));
  cv::Mat four(4, 4, CV_8UC4), small(3, 4, CV_8UC3), wide(4, 4, CV_16UC3), none;
  EXPECT_EQ(ulv::LUT3d().Apply(src, dst).code, -10);
  EXPECT_EQ(lut.Apply(four, dst).code, -10);
  EXPECT_EQ(lut.Apply(wide, dst).code, -10);
  EXPECT_EQ(lut.Apply(src, small).code, -10);
  // An unallocated destination is refused and not created: the caller has to supply a matrix of
  // the right size and type.
  EXPECT_EQ(lut.Apply(src, none).code, -10);
  EXPECT_EQ(lut.Apply(src, four).code, -10);
  EXPECT_EQ(cv::norm(dst, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), cv::NORM_INF), 0.0);
}

TEST(Lut3dInterpolate, CornersFractionsAndTopCell) {
  const ulv::LUT3d grade = Load(256, 16, Grade);
  ASSERT_EQ(grade.Size(), 17);
  // Nodes come back exactly.
  for (int c : {0, 16, 128, 240}) {
    const auto v = grade.Interpolate(c, c, c);
    const auto g = Grade(c, c, c);
    EXPECT_EQ(v[0], g[0]);
    EXPECT_EQ(v[1], g[1]);
    EXPECT_EQ(v[2], g[2]);
  }
  // 255 lies between nodes 15 and 16 with fraction 15: identity gives 254.
  const ulv::LUT3d id = Identity(256, 16);
  // Node 16 would be 256 but is stored as 255, so the result is 240 + (255 - 240) * 15 / 16 =
  // 254.06, cut to 254.
  EXPECT_EQ(id.Interpolate(255, 255, 255)[0], 254);
  // 37 lies 5/16 of the way from node 32 to node 48, and 32 + 16 * 5 / 16 gives it back exactly.
  EXPECT_EQ(id.Interpolate(100, 37, 201)[1], 37);
}

TEST(Lut3dMerge, IdentityWithItselfClampsTheTopNodeAndOthersStay) {
  const ulv::LUT3d id = Identity(256, 16);
  const ulv::LUT3d merged = id.MergeParallel(id, 1.0f);
  ASSERT_EQ(merged.Size(), 17);
  for (int i0 = 0; i0 < 17; ++i0)
    for (int i1 = 0; i1 < 17; ++i1)
      for (int i2 = 0; i2 < 17; ++i2) {
        const uint8_t* n = merged.Table().ptr<uint8_t>(i0 * 17 + i1) + 3 * i2;
        const int idx[3] = {i0, i1, i2};
        // The top node's coordinate is held to 255, where the other table interpolates to 254. At
        // strength 1 that value replaces the stored 255; lower nodes fall on grid points and stay
        // exact.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(n[k], idx[k] == 16 ? 254 : idx[k] * 16) << i0 << i1 << i2;
      }
}

TEST(Lut3dMerge, StrengthBlendsTowardsTheOtherTable) {
  const ulv::LUT3d id = Identity(256, 16);
  const ulv::LUT3d grade = Load(256, 16, Grade);
  const ulv::LUT3d none = id.MergeParallel(grade, 0.0f);
  const ulv::LUT3d half = id.MergeParallel(grade, 0.5f);
  // Node (3, 5, 7): row 3 * 17 + 5 = 56, column 7, three bytes per node. Its coordinate is (48,
  // 80, 112), the colour handed to Grade below.
  const uint8_t* a = id.Table().ptr<uint8_t>(3 * 17 + 5) + 3 * 7;
  const uint8_t* n = none.Table().ptr<uint8_t>(3 * 17 + 5) + 3 * 7;
  const uint8_t* h = half.Table().ptr<uint8_t>(3 * 17 + 5) + 3 * 7;
  const auto g = Grade(48, 80, 112);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(n[k], a[k]);
    // Half a level covers an average ending in .5 being rounded either way.
    EXPECT_NEAR(h[k], (a[k] + g[k]) / 2.0, 0.5 + 1e-6);
  }
}

TEST(Lut3dMerge, DifferentNodeCountsGiveAnEmptyTableThatApplyRefuses) {
  // Step 8 gives 33 nodes per axis against 17, so the two tables cannot be paired node by node.
  const ulv::LUT3d merged = Identity(256, 16).MergeParallel(Identity(256, 8), 0.5f);
  EXPECT_TRUE(merged.Empty());
  cv::Mat image(2, 2, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(merged.Apply(image, image).code, -10);
}
