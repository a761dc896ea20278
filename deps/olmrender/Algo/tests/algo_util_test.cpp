// The algorithm enumerations' texts and the blender numbers; values outside
// the lists end the program.
#include <gtest/gtest.h>

#include <sstream>

#include "Algo/AlgoUtil.h"

using namespace olmrender;

namespace {

// Prints through the enumeration's own stream operator, so a value that has no text ends the
// program inside this call; the death checks below rely on that.
template <class Enum>
std::string Text(Enum value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

}  // namespace

TEST(AlgoEnumerations, EveryListedValueHasItsText) {
  // The texts are made while this table is being built, so a listed value that lost its text would
  // end the program here instead of failing one comparison.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Text(ImageTransferType::AUTO), "AUTO"},
      {Text(ImageTransferType::AHARDWAREBUFFER), "AHARDWAREBUFFER"},
      {Text(ImageTransferType::CVPIXELBUFFER), "CVPIXELBUFFER"},
      {Text(ImageTransferType::CPUMEM), "CPUMEM"},
      {Text(AlgoAccelType::AUTO), "AUTO"},
      {Text(AlgoAccelType::VULKAN), "VULKAN"},
      {Text(AlgoAccelType::METAL), "METAL"},
      {Text(AlgoAccelType::OPENCL), "OPENCL"},
      {Text(AlgoAccelType::CPU), "CPU"},
      {Text(CopyMode::NONE), "NONE"},
      {Text(CopyMode::DIRECTLY_COPY), "DIRECTLY_COPY"},
      {Text(CopyMode::DOUBLEBUFFER_COPY), "DOUBLEBUFFER_COPY"},
      {Text(ColorPlusMode::NONE), "NONE"},
      {Text(ColorPlusMode::HDR_DENOISE), "HDR_DENOISE"},
      {Text(ColorPlusMode::HDR), "HDR"},
      {Text(ColorPlusMode::DENOISE), "DENOISE"},
      {Text(ColorPlusVersion::V1), "V1"},
      {Text(ColorPlusVersion::V2), "V2"},
      {Text(OpticalFlowType::DYNAMICSTITCH), "DYNAMICSTITCH"},
      {Text(OpticalFlowType::DISFLOW), "DISFLOW"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Each statement runs in a child process and its error output is searched for the message, so the
// test itself survives. The numbers are enumerator values, not positions: CPU is 10, which leaves
// 4 unlisted among the acceleration types.
TEST(AlgoEnumerations, UnlistedValuesFailTheCheck) {
  // Zero is not a version, so a zero-initialised one cannot be printed.
  EXPECT_DEATH(Text(static_cast<ColorPlusVersion>(0)), "ColorPlusVersion not support 0");
  EXPECT_DEATH(Text(static_cast<ImageTransferType>(3)), "ImageTransferType not support 3");
  EXPECT_DEATH(Text(static_cast<AlgoAccelType>(4)), "AlgoAccelType not support 4");
  EXPECT_DEATH(Text(static_cast<CopyMode>(3)), "CopyMode not support 3");
  EXPECT_DEATH(Text(static_cast<ColorPlusMode>(4)), "ColorPlusMode not support 4");
  EXPECT_DEATH(Text(static_cast<OpticalFlowType>(2)), "OpticalFlowType not support 2");
}

TEST(AlgoUtil, ConvertersMapToTheBlenderNumbers) {
  struct Case {
    int (*convert)(int);
    int in, out;
  };
  // Stitch mode and speed keep their number in these cases, while the flow type moves up by four:
  // 0 becomes 4 and 1 becomes 5.
  for (const Case c : {Case{AlgoUtil::ConvertStitchModeOfDIS, 0, 0}, Case{AlgoUtil::ConvertStitchModeOfDIS, 1, 1},
                       Case{AlgoUtil::ConvertOptFlowType, 0, 4}, Case{AlgoUtil::ConvertOptFlowType, 1, 5},
                       Case{AlgoUtil::ConvertSpeed, 0, 0}, Case{AlgoUtil::ConvertSpeed, 2, 2}})
    EXPECT_EQ(c.convert(c.in), c.out) << c.in;
  EXPECT_DEATH(AlgoUtil::ConvertStitchModeOfDIS(2), "StitchModeOfDIS not support 2");
  // A value below the range must be refused as well as one above it.
  EXPECT_DEATH(AlgoUtil::ConvertOptFlowType(-1), "OpticalFlowType not support -1");
  EXPECT_DEATH(AlgoUtil::ConvertSpeed(3), "OpticalFlowResolutionLevel not support 3");
}

// Unlike the converters above, these two accept unknown values and fall back to a fixed number.
TEST(AlgoUtilConversions, ComputeTypesAndBufferKindsForEveryValue) {
  const auto accel = [](int v) { return static_cast<AlgoAccelType>(v); };
  const auto transfer = [](int v) { return static_cast<ImageTransferType>(v); };
  EXPECT_EQ(AlgoUtil::GetDefaultAlgoAccelType(), AlgoAccelType::VULKAN);
  EXPECT_EQ(AlgoUtil::GetDefaultImageTransferType(), ImageTransferType::CPUMEM);
  // AUTO (0) gives 1, not the 7 of the default type VULKAN. CPU (10) and the unknown 4 and -1 also
  // give 1.
  const std::vector<std::pair<int, int>> compute = {{0, 1}, {1, 7}, {2, 3}, {3, 4}, {10, 1}, {4, 1}, {-1, 1}};
  for (const auto& [in, out] : compute) EXPECT_EQ(AlgoUtil::ConvertAlgoAccelType(accel(in)), out) << in;
  // Values 1 and 2 swap, giving 2 and 1, so a transfer type cannot be used directly as a buffer
  // kind. The unknown 3 and -7 give 3, as 0 and 10 do.
  const std::vector<std::pair<int, int>> buffers = {{0, 3}, {1, 2}, {2, 1}, {10, 3}, {3, 3}, {-7, 3}};
  for (const auto& [in, out] : buffers) EXPECT_EQ(AlgoUtil::ConvertImageTransferType(transfer(in)), out) << in;
}

TEST(AlgoUtilConversions, CompatibilityTable) {
  // The last column, 7, is a transfer value outside the list.
  const int transfers[] = {0, 1, 2, 10, 7};
  // Rows: AUTO, VULKAN, METAL, OPENCL, CPU, an unknown 5; columns as above.
  const std::vector<std::pair<int, std::vector<bool>>> rows = {
      {0, {true, true, true, true, true}},     {1, {true, true, false, true, true}},
      {2, {true, false, true, true, true}},    {3, {false, false, false, true, false}},
      {10, {true, false, false, true, true}},  {5, {true, true, true, true, true}},
  };
  // Row 1 with column value 2 expects false, for example. OPENCL (3) is the strictest row: it
  // takes 10 alone and refuses even AUTO, while the unknown 5 takes everything, as AUTO does.
  for (const auto& [a, expected] : rows)
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(AlgoUtil::IsTransferTypeCompatible(static_cast<AlgoAccelType>(a),
                                                   static_cast<ImageTransferType>(transfers[i])),
                expected[i])
          << a << " with " << transfers[i];
  // The fallback and the default pairs go together and take GL buffers.
  EXPECT_TRUE(AlgoUtil::IsTransferTypeCompatible(AlgoAccelType::CPU, ImageTransferType::CPUMEM));
  EXPECT_EQ(AlgoUtil::ConvertImageTransferType(AlgoUtil::GetDefaultImageTransferType()), 3);
}
