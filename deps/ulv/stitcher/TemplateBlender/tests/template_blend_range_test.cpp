// The value range of a template blend per pixel format and plane.
#include <stdexcept>

#include <gtest/gtest.h>

#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {
namespace {

TEST(TemplateBlendRange, WhiteAndBlackPerFormatAndPlane) {
  struct Case {
    int blenderType, bitDepth, plane;
    cv::Scalar max, black;
  };
  // Black is 0 for luma and half the range for chroma: 128 at 8 bits, 512 at 10 bits. White is
  // 2^bits - 1, so depth type 1 gives 1023 and type 2 gives 4095. Formats without separate chroma
  // here have black 0 in every channel.
  const Case cases[] = {
      {NV12_CUDA, 0, 0, {255, 255, 255, 0}, {0, 128, 128, 0}},
      {NV12_CPU, 0, 1, {255, 255, 255, 0}, {128, 128, 128, 0}},
      {YUV420P_CUDA, 0, 2, {255, 255, 255, 0}, {128, 128, 128, 0}},
      {NV12_CUDA, 1, 0, {1023, 1023, 1023, 0}, {0, 512, 512, 0}},
      {BGR_CUDA, 2, 1, {4095, 4095, 4095, 0}, {0, 0, 0, 0}},
      {NV12_CUDA_ARRAY, 0, 1, {255, 255, 255, 0}, {0, 0, 0, 0}},
      {VULKAN, 7, 0, {255, 255, 255, 0}, {0, 0, 0, 0}},  // an unknown depth is 8 bits
  };
  for (const Case& c : cases) {
    TemplateBlenderImpl b;
    b.setBlenderType(c.blenderType);
    b.bitDepthType_ = c.bitDepth;
    EXPECT_EQ(b.getMaxVal(c.plane), c.max) << c.blenderType << " plane " << c.plane;
    EXPECT_EQ(b.getBlackVal(c.plane), c.black) << c.blenderType << " plane " << c.plane;
  }
}

TEST(TemplateBlendRange, RawFormatsHaveNoFixedWhiteLevel) {
  for (const int type : {RAW_CPU, RAW_CUDA, RAW_OPENCL}) {
    TemplateBlenderImpl b;
    b.setBlenderType(type);
    EXPECT_THROW(b.getBlackVal(0), std::runtime_error) << type;
  }
  // The two getters differ for raw formats: RAW_CPU throws for white as well, while RAW_CUDA
  // throws only for black and reports 255 as white. Reusing the object shows that the answer
  // follows the type set last.
  TemplateBlenderImpl raw;
  raw.setBlenderType(RAW_CPU);
  EXPECT_THROW(raw.getMaxVal(0), std::runtime_error);
  raw.setBlenderType(RAW_CUDA);
  EXPECT_EQ(raw.getMaxVal(0), cv::Scalar(255, 255, 255, 0));
}

}  // namespace
}  // namespace cvn::stitcher
