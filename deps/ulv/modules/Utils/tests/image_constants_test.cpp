/*
 * Pins the values of the image constants, so that an accidental edit of a long table or a
 * coefficient fails here. The table texts are parsed into numbers and compared by length, range
 * and sample rows; the vectors, records and matrix are read directly.
 */
#include "Utils/image_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Reads at most 4096 numbers and then tries one more, which sets `extra`. After a short text the
// stream has already failed, so `extra` is false and the shortage shows in the size of the result.
std::vector<int> Parse(const std::string& text, bool* extra) {
  std::istringstream in(text);
  std::vector<int> v;
  for (int i = 0; i < 4096; ++i) {
    int x = -1;
    in >> x;
    if (!in) break;
    v.push_back(x);
  }
  int more;
  *extra = static_cast<bool>(in >> more);
  return v;
}

TEST(ImageConstantsTest, CartoonTextsHold4096ValuesWithTheirTellingRows) {
  const struct {
    const std::string* text;
    size_t length;
    int lo, hi;
    std::vector<int> first, row256, last;
  } cases[] = {
      {&ulv::kCartoonLutText0, 15283, 7, 255,
       {40, 46, 50, 54, 56, 59, 60, 51, 62, 67, 71, 73, 71, 68, 67, 63},
       {60, 59, 60, 56, 56, 59, 60, 51, 62, 67, 70, 72, 73, 70, 67, 63},
       {250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 249, 250, 251, 251, 251, 251}},
      {&ulv::kCartoonLutText1, 15009, 0, 239,
       {22, 21, 19, 16, 14, 11, 7, 2, 0, 0, 0, 0, 0, 5, 12, 32},
       {24, 25, 22, 18, 14, 11, 7, 2, 0, 0, 0, 0, 0, 1, 8, 30},
       {223, 223, 223, 223, 223, 224, 225, 226, 228, 229, 232, 237, 239, 239, 239, 239}},
      {&ulv::kCartoonLutText2, 14923, 19, 255,
       {75, 95, 110, 124, 137, 151, 168, 188, 205, 220, 230, 236, 242, 246, 249, 254},
       {57, 77, 97, 117, 135, 150, 167, 188, 205, 220, 228, 234, 238, 243, 248, 253},
       {19, 19, 19, 19, 19, 19, 19, 36, 78, 120, 170, 200, 210, 213, 214, 214}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.length, c.text->size());
    EXPECT_EQ('\t', c.text->back());
    // With digits and tabs alone no value can carry a sign, and the text ends in a tab, so a
    // cut-off tail is noticed.
    EXPECT_EQ(std::string::npos, c.text->find_first_not_of("0123456789\t"));
    bool extra = true;
    const std::vector<int> v = Parse(*c.text, &extra);
    // The iterator arithmetic below needs the full size, so a wrong count has to end the test
    // here.
    ASSERT_EQ(4096u, v.size());
    EXPECT_FALSE(extra);
    EXPECT_EQ(c.lo, *std::min_element(v.begin(), v.end()));
    EXPECT_EQ(c.hi, *std::max_element(v.begin(), v.end()));
    EXPECT_EQ(c.first, std::vector<int>(v.begin(), v.begin() + 16));
    EXPECT_EQ(c.row256, std::vector<int>(v.begin() + 256, v.begin() + 272));
    EXPECT_EQ(c.last, std::vector<int>(v.end() - 16, v.end()));
  }
}

TEST(ImageConstantsTest, LaneVectorsHoldOneValueInEveryLane) {
  // The three luma weights add up to 9798 + 19235 + 3735 = 32768, or 1 << 15, so equal R, G and B
  // keep their value after a shift by 15. The halves, 1 << 14 and 1 << 13, are the rounding terms
  // for shifts by 15 and 14.
  const struct {
    const __m128i* v;
    int32_t value;
  } cases[] = {{&ulv::kLumaR15, 9798}, {&ulv::kLumaG15, 19235}, {&ulv::kLumaB15, 3735},
               {&ulv::kHalf15, 16384}, {&ulv::kHalf14, 8192}};
  for (const auto& c : cases) {
    // Aligned SSE loads need an address that is a multiple of 16.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(c.v) % 16);
    int32_t lanes[4];
    std::memcpy(lanes, c.v, sizeof lanes);
    for (int32_t lane : lanes) EXPECT_EQ(c.value, lane);
  }
}

TEST(ImageConstantsTest, AberrationRecords) {
  using ulv::isp::color::CaInfo;
  const struct {
    const CaInfo* info;
    double radius_scale;
    size_t count;
    double step;
  } cases[] = {{&ulv::isp::color::kCaInfo1, 4.712, 11, 0.33}, {&ulv::isp::color::kCaInfo2, 4.712, 13, 0.2},
               {&ulv::isp::color::kCaInfo3, 6.2, 11, 0.39},   {&ulv::isp::color::kCaInfo4, 13.142, 11, 0.81},
               {&ulv::isp::color::kCaInfo5, 6.4, 11, 0.4}};
  for (const auto& c : cases) {
    // EXPECT_EQ on doubles is exact, so a constant that is only nearly equal fails.
    EXPECT_EQ(c.radius_scale, c.info->radius_scale);
    // The three lists run in parallel and must have equal length; the ASSERT keeps radius[0] from
    // being read in an empty list.
    ASSERT_EQ(c.count, c.info->radius.size());
    EXPECT_EQ(c.count, c.info->red_shift.size());
    EXPECT_EQ(c.count, c.info->blue_shift.size());
    EXPECT_EQ(0.0, c.info->radius[0]);
    EXPECT_EQ(0.0, c.info->red_shift[0]);
    EXPECT_EQ(0.0, c.info->blue_shift[0]);
  }
  EXPECT_EQ(0.99, ulv::isp::color::kCaInfo1.radius[3]);
  EXPECT_EQ(3.3, ulv::isp::color::kCaInfo1.radius[10]);
  EXPECT_EQ(0.0010836, ulv::isp::color::kCaInfo1.blue_shift[7]);
  EXPECT_EQ(0.00010836, ulv::isp::color::kCaInfo1.blue_shift[8]);
  EXPECT_EQ(0.003286, ulv::isp::color::kCaInfo4.blue_shift[10]);
}

TEST(ImageConstantsTest, SrgbMatrixRowsSumToTheWhitePoint) {
  EXPECT_FLOAT_EQ(0.412453f, ulv::kSrgbToXyzD65[0]);
  // Elements 3 to 5 are the middle, Y row of the 3x3 matrix, so white (1, 1, 1) gets a Y of 1; the
  // tolerance absorbs rounding.
  EXPECT_NEAR(1.0, ulv::kSrgbToXyzD65[3] + ulv::kSrgbToXyzD65[4] + ulv::kSrgbToXyzD65[5], 1e-6);
  EXPECT_FLOAT_EQ(0.950227f, ulv::kSrgbToXyzD65[8]);
}

}  // namespace
