/*
 * Checks the RGB byte repacking helpers on two pixels, on empty input and on a length that is not
 * a whole number of pixels.
 */
#include "ColorConvert/ColorConvertUtil.h"

#include <gtest/gtest.h>

namespace olmrender {
namespace {

using Convert = void (*)(const std::vector<uint8_t>&, std::vector<uint8_t>&);

struct Case {
  const char* name;
  Convert convert;
  std::vector<uint8_t> want;
};

TEST(ColorConvertUtil, RepacksEveryPixelAndOverwritesTheOutput) {
  const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60};
  const Case cases[] = {
      {"Rgb2Rgba", ColorConvertUtil::Rgb2Rgba, {10, 20, 30, 255, 40, 50, 60, 255}},
      {"Rgb2Bgra", ColorConvertUtil::Rgb2Bgra, {30, 20, 10, 255, 60, 50, 40, 255}},
      {"Rgb2Bgr", ColorConvertUtil::Rgb2Bgr, {30, 20, 10, 60, 50, 40}},
  };
  for (const Case& c : cases) {
    // Seventeen stale bytes are more than any case yields, so an output that is appended to or not
    // shrunk fails.
    std::vector<uint8_t> out(17, 7);
    c.convert(rgb, out);
    EXPECT_EQ(out, c.want) << c.name;
    c.convert({}, out);
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

TEST(ColorConvertUtilDeathTest, APartPixelIsAFatalCheck) {
  std::vector<uint8_t> out;
  // Four bytes hold one whole pixel and one byte over, and 1 * 3 is not 4.
  EXPECT_DEATH(ColorConvertUtil::Rgb2Rgba({1, 2, 3, 4}, out), "numPixel \\* 3 == rgb.size\\(\\).*bad input size: 4");
}

}  // namespace
}  // namespace olmrender
