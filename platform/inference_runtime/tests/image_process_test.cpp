// Image bytes into tensors: formats, mean and normal, sampling to the
// tensor's size, and the two layouts of a tensor.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MNN/ImageProcess.hpp"

namespace {

using MNN::Tensor;
using MNN::CV::ImageProcess;

// Reads the buffer in storage order, without converting the layout, so the tests can see how the
// values lie in memory.
std::vector<float> Values(const Tensor& t) { return std::vector<float>(t.host<float>(), t.host<float>() + t.elementSize()); }

// The tensor is as large as the image, so sampling lands exactly on each source pixel and only
// channel order and scaling are tested.
TEST(InferenceImageProcess, FormatsMeanAndNormalPerChannel) {
  // Two pixels, B G R A: (10, 20, 30, 40) and (50, 60, 70, 80).
  const uint8_t bgra[] = {10, 20, 30, 40, 50, 60, 70, 80};
  struct Case {
    MNN::CV::ImageFormat dest;
    int channels;
    std::vector<float> planar;  // channels first, before mean and normal
  };
  // Each list holds both pixels' values for one channel, then the next: RGBA starts with the reds
  // 30 and 70.
  for (const Case& c : {Case{MNN::CV::RGBA, 4, {30, 70, 20, 60, 10, 50, 40, 80}},
                        Case{MNN::CV::BGR, 3, {10, 50, 20, 60, 30, 70}},
                        Case{MNN::CV::RGB, 3, {30, 70, 20, 60, 10, 50}}}) {
    SCOPED_TRACE(c.dest);
    ImageProcess::Config config;
    config.sourceFormat = MNN::CV::BGRA;
    config.destFormat = c.dest;
    // Only destination channel 0 gets its own mean and normal; the expected values leave the other
    // channels unchanged.
    config.mean[0] = 1.0f;
    config.normal[0] = 0.5f;
    std::unique_ptr<ImageProcess> process(ImageProcess::create(config));
    ASSERT_TRUE(process);
    Tensor tensor(std::vector<int>{1, c.channels, 1, 2}, Tensor::CAFFE);
    ASSERT_EQ(process->convert(bgra, 2, 1, 0, &tensor), MNN::NO_ERROR);
    std::vector<float> expected = c.planar;
    // Channel 0 fills the first two entries. For RGB, 30 becomes 14.5 and 70 becomes 34.5; for BGR
    // the same step acts on blue, so 10 becomes 4.5.
    expected[0] = (expected[0] - 1.0f) * 0.5f;
    expected[1] = (expected[1] - 1.0f) * 0.5f;
    EXPECT_EQ(Values(tensor), expected);
  }
}

TEST(InferenceImageProcess, SamplesToTheTensorsSizeAndKeepsItsLayout) {
  // One grey row 0, 100 enlarged to four columns.
  const uint8_t rgb[] = {0, 0, 0, 100, 100, 100};
  ImageProcess::Config config;
  config.sourceFormat = MNN::CV::RGB;
  config.destFormat = MNN::CV::RGB;
  struct Case {
    MNN::CV::Filter filter;
    std::vector<float> row;
  };
  // The four columns fall at source positions -0.25, 0.25, 0.75 and 1.25. Nearest rounds them to
  // columns 0, 0, 1, 1; bilinear blends the middle two to 25 and 75, and the outer two take the
  // edge values.
  for (const Case& c : {Case{MNN::CV::NEAREST, {0, 0, 100, 100}}, Case{MNN::CV::BILINEAR, {0, 25, 75, 100}}}) {
    config.filterType = c.filter;
    std::unique_ptr<ImageProcess> process(ImageProcess::create(config));
    ASSERT_TRUE(process);
    // Channels last: every pixel's three values side by side.
    Tensor tensor(std::vector<int>{1, 1, 4, 3}, Tensor::TENSORFLOW);
    ASSERT_EQ(process->convert(rgb, 2, 1, 0, &tensor), MNN::NO_ERROR);
    const std::vector<float> v = Values(tensor);
    // In channels-last order, pixel x starts at index x * 3, and a grey source must give three
    // equal values there.
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[static_cast<size_t>(x * 3 + k)], c.row[static_cast<size_t>(x)]) << x;
  }
  config.filterType = MNN::CV::BICUBIC;
  EXPECT_EQ(ImageProcess::create(config), nullptr);
  Tensor three(std::vector<int>{1, 3}, Tensor::CAFFE);
  // A default configuration has to be accepted by create, so the error below comes from the
  // tensor's two dimensions.
  const std::unique_ptr<ImageProcess> plain(ImageProcess::create(ImageProcess::Config()));
  EXPECT_EQ(plain->convert(rgb, 2, 1, 0, &three), MNN::INPUT_DATA_ERROR) << "not four dimensions";
}

TEST(InferenceTensor, CopiesBetweenLayoutsReorderTheValues) {
  Tensor nchw(std::vector<int>{1, 2, 1, 3}, Tensor::CAFFE);
  for (int i = 0; i < 6; ++i) nchw.host<float>()[i] = static_cast<float>(i);
  Tensor nhwc(&nchw, Tensor::TENSORFLOW);
  EXPECT_EQ(nhwc.shape(), (std::vector<int>{1, 1, 3, 2}));
  ASSERT_TRUE(nhwc.copyFromHostTensor(&nchw));
  // Channel 0 holds 0, 1, 2 and channel 1 holds 3, 4, 5; channels-last order pairs them per pixel
  // as 0 3, 1 4, 2 5.
  EXPECT_EQ(Values(nhwc), (std::vector<float>{0, 3, 1, 4, 2, 5}));
  Tensor back(&nhwc, Tensor::CAFFE);
  // Copies in the other direction, so the round trip has to restore the original order.
  ASSERT_TRUE(nhwc.copyToHostTensor(&back));
  EXPECT_EQ(Values(back), Values(nchw));
  // Five elements against six: the copy must be refused.
  Tensor other(std::vector<int>{1, 5}, Tensor::CAFFE);
  EXPECT_FALSE(other.copyFromHostTensor(&nchw));
}

}  // namespace
