/*
 * Carries RGBA matrices to the GPU and back so that tests can compare a filter's picture with one
 * computed on the CPU. Run attaches the filter, uploads the input and hands over to Render, which
 * draws into a new target and reads it back through ReadMat. Render alone draws again with
 * whatever the filter already holds. Each test has a scratch asset folder from SetUp to TearDown,
 * which WriteAsset fills.
 */
#include "filter_gl_fixture.h"

#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Render/AppContext.h"
#include "Filters/FilterAssets.h"
#include "test_media.h"

namespace filter_test {

namespace media = cvn::mp4repair::testing;

void FilterGlTest::SetUp() {
  // The base fixture comes up first and goes down last, so the asset folder lives inside its
  // lifetime.
  GfxTest::SetUp();
  assetDir = media::ScratchPath("filter-assets", "");
  media::Run("mkdir -p '" + assetDir + "'");
  olmrender::SetFilterAssetsDir(assetDir);
}

void FilterGlTest::TearDown() {
  // The asset path is changed before the folder it named is deleted.
  olmrender::SetFilterAssetsDir("");
  media::Run("rm -rf '" + assetDir + "'");
  GfxTest::TearDown();
}

Kestrel::Id FilterGlTest::Upload(const cv::Mat& rgba) {
  // The texture is filled from one block of total * 4 bytes, so a matrix with padded rows, such as
  // a region of a larger one, is refused.
  CV_Assert(rgba.type() == CV_8UC4 && rgba.isContinuous());
  const int32_t bytes = static_cast<int32_t>(rgba.total() * 4);
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::FromPixelData2D(rgba.cols, rgba.rows, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  setup.Sampler.WrapU = setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Sizes[0][0] = bytes;
  return gfx().CreateTextureResource(setup, rgba.data, bytes);
}

cv::Mat FilterGlTest::ReadMat(const kestrel_test::Target& target) {
  const std::vector<uint8_t> bytes = Read(target);
  // The Mat only wraps the local vector, which dies on return; clone gives the caller its own
  // pixels.
  return cv::Mat(target.height, target.width, CV_8UC4, const_cast<uint8_t*>(bytes.data())).clone();
}

cv::Mat FilterGlTest::Render(olmrender::FilterObject& filter, int w, int h, const Kestrel::Color& clear) {
  const kestrel_test::Target t = MakeTarget(w, h);
  Kestrel::RenderPassItem out;
  out.pass = t.pass;
  filter.Render({0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)}, {&out}, Kestrel::PassAction::Clear(clear));
  return ReadMat(t);
}

cv::Mat FilterGlTest::Run(olmrender::FilterObject& filter, const cv::Mat& input, int w, int h,
                          const Kestrel::Color& clear) {
  filter.SetAppContext(env->appContext);
  filter.UpdateTextures({Upload(input)}, {});
  // A width or height of zero or less takes the input's, each on its own.
  return Render(filter, w > 0 ? w : input.cols, h > 0 ? h : input.rows, clear);
}

void FilterGlTest::WriteAsset(const std::string& name, const cv::Mat& rgba) const {
  cv::Mat bgra;
  // imwrite expects blue first; without the swap red and blue would trade places in the file.
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  CV_Assert(cv::imwrite(assetDir + "/" + name, bgra));
}

cv::Mat RampAcross() {
  cv::Mat m(256, 256, CV_8UC4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(x, x, x, 255);
  return m;
}

cv::Mat RampUp() {
  cv::Mat m(256, 256, CV_8UC4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(y, y, y, 255);
  return m;
}

cv::Mat Picture(int w, int h, int alpha) {
  cv::Mat m(h, w, CV_8UC4);
  // The divisors are kept at 1 or more, so a picture one pixel wide or high does not divide by
  // zero.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(x * 255 / std::max(1, w - 1)),
                                        static_cast<uint8_t>(y * 255 / std::max(1, h - 1)),
                                        static_cast<uint8_t>((x * 7 + y * 13) % 256), static_cast<uint8_t>(alpha));
  return m;
}

double MaxDiff(const cv::Mat& a, const cv::Mat& b, bool withAlpha) {
  std::vector<cv::Mat> ca, cb;
  cv::split(a, ca);
  cv::split(b, cb);
  double worst = 0;
  // NORM_INF is the largest absolute difference, so a single bad pixel decides the result.
  for (int c = 0; c < (withAlpha ? 4 : 3); ++c) worst = std::max(worst, cv::norm(ca[c], cb[c], cv::NORM_INF));
  return worst;
}

}  // namespace filter_test
