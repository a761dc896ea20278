// The HDR-pro filter on llvmpipe with a tiny grid network written by the
// test and guide tables of known values, against the same arithmetic on the
// CPU: the network's grid on the 256 x 256 reduction, the guide of every
// pixel and the trilinear look-up of its coefficients. Without a model the
// filter says so and still draws.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include <opencv2/imgproc.hpp>

#include "Engine/Render/AppContext.h"
#include "Filters/ColorAdjustment/HDRProFilter.h"
#include "Gfx/Gfx.h"
#include "Media/Graphics.h"
#include "filter_draw_fixture.h"
#include "gl_fixture.h"
#include "llog/testing/log_capture.h"
#include "tiny_hdrnet_model.h"
#include "util/binary_file.h"

using namespace olmrender;

namespace {

// The process id keeps parallel runs apart, while tests in one process share the folder. The
// trailing slash matters: callers append file names directly.
std::string TempDir() {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/hdr-pro-" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

// The six guide tables, chosen so that guides spread over the grid's levels.
struct GuideTables {
  // Guide reads this by columns: output channel c takes entries c, 3 + c and 6 + c.
  std::vector<float> ccm = {0.9f, 0.05f, 0.05f, 0.1f, 0.8f, 0.1f, 0.05f, 0.15f, 0.8f};
  std::vector<float> bias = {0.01f, -0.02f, 0.0f};
  std::vector<float> shifts, slopes;
  std::vector<float> weights = {0.4f, 0.35f, 0.25f};
  std::vector<float> mixing = {0.02f};
  GuideTables() : shifts(48), slopes(48) {
    // Sixteen knots per channel, at 0, 1/16 and so on to 15/16. The first slope is 0.9 and later
    // ones bend the curve slightly up or down, more for higher channels: for c = 1, k = 1 gives
    // 0.10 and k = 2 gives -0.06.
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 16; ++k) {
        shifts[c * 16 + k] = k / 16.0f;
        slopes[c * 16 + k] = k == 0 ? 0.9f : (k % 2 ? 0.05f : -0.03f) * (c + 1);
      }
  }
  // Without the mixing bias five of the six files are written, which gives the failure test its
  // incomplete folder.
  void Write(const std::string& folder, bool withMixingBias = true) const {
    ezo::util::WriteBinaryFile(folder + "ccm_float32_3x3.bin", ccm.data(), 9);
    ezo::util::WriteBinaryFile(folder + "ccm_bias_float32_3.bin", bias.data(), 3);
    ezo::util::WriteBinaryFile(folder + "shifts_float32_1x1x3x16.bin", shifts.data(), 48);
    ezo::util::WriteBinaryFile(folder + "slopes_float32_1x1x1x3x16.bin", slopes.data(), 48);
    ezo::util::WriteBinaryFile(folder + "mixing_weight_float32_1x1x3x1.bin", weights.data(), 3);
    if (withMixingBias) ezo::util::WriteBinaryFile(folder + "mixing_bias_float32_1.bin", mixing.data(), 1);
  }
  // Mixes the colour through the matrix, bends each channel by its sum of hinges, then adds the
  // weighted channels to the mixing bias. For black, n is (0.01, -0.02, 0); only the first hinge
  // of channel 0 opens, giving 0.9 * 0.01 = 0.009, so the guide is 0.02 + 0.4 * 0.009 = 0.0236.
  float Guide(const float p[3]) const {
    float n[3];
    for (int c = 0; c < 3; ++c) n[c] = ccm[c] * p[0] + ccm[3 + c] * p[1] + ccm[6 + c] * p[2] + bias[c];
    float guide = mixing[0];
    for (int c = 0; c < 3; ++c) {
      float g = 0.0f;
      for (int k = 0; k < 16; ++k) g += slopes[c * 16 + k] * std::max(n[c] - shifts[c * 16 + k], 0.0f);
      guide += g * weights[c];
    }
    return guide;
  }
};

// Texel (x, y, z) of channel `ch` of the grid: 16 x 16 x 8 texels of four.
const float* Texel(const std::vector<float>& grid, int ch, int x, int y, int z) {
  // Clamping repeats the border texels, so Trilinear may ask for index -1 or one past the end.
  x = std::clamp(x, 0, 15);
  y = std::clamp(y, 0, 15);
  z = std::clamp(z, 0, 7);
  return &grid[((((static_cast<size_t>(ch) * 8 + z) * 16 + y) * 16 + x) * 4)];
}

// Texel centres lie at half steps, hence the -0.5: u = 0.5 gives fx = 7.5, an even blend of texels
// 7 and 8. Near a border fx goes below zero: a guide of 0.0236 gives fz of about -0.31, so z0 is
// -1 and both levels clamp to 0.
std::array<float, 4> Trilinear(const std::vector<float>& grid, int ch, float u, float v, float w) {
  const float fx = u * 16 - 0.5f, fy = v * 16 - 0.5f, fz = w * 8 - 0.5f;
  // floor and not a plain cast, which would turn -0.31 into 0 and make the blend fraction
  // negative.
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy)),
            z0 = static_cast<int>(std::floor(fz));
  const float ax = fx - x0, ay = fy - y0, az = fz - z0;
  std::array<float, 4> out{};
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        // The eight corner weights sum to 1, so a constant grid comes back unchanged.
        const float weight = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay) * (dz ? az : 1 - az);
        const float* t = Texel(grid, ch, x0 + dx, y0 + dy, z0 + dz);
        for (int k = 0; k < 4; ++k) out[static_cast<size_t>(k)] += weight * t[k];
      }
  return out;
}

// The filter's output for an RGBA frame, on the CPU.
std::vector<uint8_t> CpuHdrPro(const cv::Mat& rgba, const ezo_test::TinyHdrnet& net, const GuideTables& tables) {
  // The network input is 256 x 256 whatever the frame's size; a 96 x 64 frame is enlarged.
  cv::Mat small;
  cv::resize(rgba, small, cv::Size(256, 256), 0, 0, cv::INTER_NEAREST);
  // One full plane per channel, red first, scaled to 0..1; alpha is not passed to the network.
  std::vector<float> planar(3 * 256 * 256);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) planar[(c * 256 + y) * 256 + x] = small.at<cv::Vec4b>(y, x)[c] / 255.0f;
  const std::vector<float> grid = net.Expected(planar);
  std::vector<uint8_t> out(rgba.total() * 4);
  for (int y = 0; y < rgba.rows; ++y)
    for (int x = 0; x < rgba.cols; ++x) {
      const cv::Vec4b px = rgba.at<cv::Vec4b>(y, x);
      const float p[3] = {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f};
      const float guide = tables.Guide(p);
      // Positions are taken at pixel centres and span the full frame, so the grid stretches over
      // any frame size.
      const float u = (x + 0.5f) / rgba.cols, v = (y + 0.5f) / rgba.rows;
      uint8_t* o = &out[(static_cast<size_t>(y) * rgba.cols + x) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        // The guide is the depth coordinate, so pixels at nearly the same place but of different
        // brightness can get different coefficients.
        const std::array<float, 4> a = Trilinear(grid, ch, u, v, guide);
        // Three colour factors and an offset, applied to the full-size pixel and not to the
        // reduced one.
        const float value = a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + a[3];
        // Clamped before the cast, since a value above 1 would otherwise wrap round in eight bits.
        o[ch] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
      }
      o[3] = 255;
    }
  return out;
}

// Red ramps across, green ramps down and blue repeats diagonally. Both sides must be at least 2,
// because the ramps divide by size minus one.
cv::Mat Frame(int width, int height) {
  cv::Mat rgba(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(255 * x / (width - 1)),
                                            static_cast<uint8_t>(255 * y / (height - 1)),
                                            static_cast<uint8_t>((x * 5 + y * 3) % 256), 255);
  return rgba;
}

class HDRProFilterTest : public filter_test::FilterDrawTest {};

}  // namespace

TEST_F(HDRProFilterTest, TheGridOfTheTinyNetworkIsAppliedAsOnTheCpu) {
  const ezo_test::TinyHdrnet net;
  const GuideTables tables;
  const std::string folder = TempDir();
  tables.Write(folder);
  const std::string model = folder + "grid.onnx";
  // The temporary stream closes at the end of this statement, so the model is completely on disk
  // before SetPaths opens it.
  std::ofstream(model, std::ios::binary) << net.Serialized();

  const cv::Mat frame = Frame(96, 64);
  const std::vector<uint8_t> expected = CpuHdrPro(frame, net, tables);
  // Both copy modes are held to the same expected picture.
  for (CopyMode mode : {CopyMode::DOUBLEBUFFER_COPY, CopyMode::DIRECTLY_COPY}) {
    SCOPED_TRACE(static_cast<int>(mode));
    HDRProFilter filter(mode);
    EXPECT_STREQ(filter.GetClassName(), "HDRProFilter");
    EXPECT_STREQ(filter.GetNickName(), "HDRPro");
    ASSERT_TRUE(filter.SetPaths(model, folder));
    filter.SetAppContext(env->appContext);
    const kestrel_test::Target input = Input(frame);
    // The second pass draws the same input with the same filter, so a result that depends on it
    // being the first frame shows up.
    for (int k = 0; k < 2; ++k) {
      const std::vector<uint8_t> drawn = Draw(filter, input);
      ASSERT_EQ(drawn.size(), expected.size());
      int worst = 0;
      double se = 0;
      for (size_t i = 0; i < drawn.size(); ++i) {
        const int d = std::abs(int(drawn[i]) - int(expected[i]));
        worst = std::max(worst, d);
        se += d * d;
      }
      // Identical pictures would divide by zero, so they are reported as 99 dB. The figure is only
      // printed; the worst difference decides.
      const double psnr = se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / drawn.size()));
      std::printf("HDR-pro against the CPU: worst %d, %.2f dB\n", worst, psnr);
      EXPECT_LE(worst, 2) << "frame " << k;
      // The grid changes the frame, differently across it.
      std::vector<uint8_t> source(frame.data, frame.data + drawn.size());
      // Guards against a match that proves little: the output must differ from the input by more
      // than 20 levels somewhere and hold over 100 distinct byte values, so neither a plain copy
      // nor a flat picture passes.
      EXPECT_GT(cv::norm(cv::Mat(drawn), cv::Mat(source), cv::NORM_INF), 20.0);
      EXPECT_GT(std::set<uint8_t>(drawn.begin(), drawn.end()).size(), 100u);
    }
  }
}

// Fails first on the model, then on a table, draws in that state, and finally succeeds on the same
// filter object, so a refused SetPaths must not block a later one.
TEST_F(HDRProFilterTest, WithoutAModelOrATableTheFilterSaysSoAndStillDraws) {
  const std::string folder = TempDir() + "incomplete/";
  std::filesystem::create_directories(folder);
  GuideTables().Write(folder, false);
  const std::string model = folder + "grid.onnx";
  std::ofstream(model, std::ios::binary) << ezo_test::TinyHdrnet().Serialized();
  HDRProFilter filter;
  {
    // Each capture lives in its own block, so each refusal is checked against its own messages.
    llog::testing::LogCapture log;
    EXPECT_FALSE(filter.SetPaths(folder + "absent.onnx", folder));
    EXPECT_NE(log.Text().find("MNNPipeline open failed. << gridModelFile:" + folder + "absent.onnx"), std::string::npos);
    EXPECT_NE(log.Text().find("Init MNN failed."), std::string::npos);
  }
  {
    llog::testing::LogCapture log;
    testing::internal::CaptureStdout();
    // The model is present this time, so the refusal comes from the one table that was not
    // written.
    EXPECT_FALSE(filter.SetPaths(model, folder));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(log.Text().find("Load Guide Bin File failed. path:" + folder + "mixing_bias_float32_1.bin"),
              std::string::npos);
  }
  filter.SetAppContext(env->appContext);
  const kestrel_test::Target input = Input(Frame(32, 16));
  llog::testing::LogCapture log;
  const std::vector<uint8_t> drawn = Draw(filter, input);
  // Only the size of the read-back is checked, 32 * 16 * 4 = 2048 bytes; no pixel values are
  // expected.
  EXPECT_EQ(drawn.size(), 32u * 16 * 4);
  EXPECT_NE(log.Text().find("HDRProHandle Init failed."), std::string::npos);
  // The table arrives: the next SetPaths reads all six again.
  GuideTables().Write(folder);
  EXPECT_TRUE(filter.SetPaths(model, folder));
}
