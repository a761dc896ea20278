/*
 * Pins the exact texts of status codes and enums, misspelt ones included, since callers and logs
 * see them as they are. Tables hold the expected pairs, and most values are checked both through
 * ToString and through the stream operator. Numbers outside each enum are cast in to reach the
 * fallbacks.
 */
#include "hpc/ulv_common.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Goes through operator<<, so a type whose overload is lost or changed shows here even when its
// ToString is right.
template <typename T>
std::string Streamed(T value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

// A default aError counts as a failure, so a status that nobody filled in cannot pass for success.
TEST(aErrorTest, DefaultIsNeverSet) {
  ulv::aError error;
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(-1, error.code);
  EXPECT_EQ("ulv", error.module);
  EXPECT_EQ("-1:unknown ", error.ToString());
  EXPECT_TRUE(ulv::aError::Ok().ok());
}

TEST(aErrorTest, TextOfEveryCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "0:ok msg"},
      {-2, "-2:not implement msg"},
      {-3, "-3:unspport msg"},
      {-4, "-4:exception msg"},
      {-5, "-5:canceled msg"},
      {-10, "-10:invalid param msg"},
      {-11, "-11:uninited msg"},
      {-20, "-20:eagain msg"},
      {-21, "-21:eof msg"},
      {-30, "-30:metal error msg"},
      {-40, "-40:opencl2 error msg"},
      {-50, "-50:opengl error msg"},
      {-60, "-60:vulkan error msg"},
      {-70, "-70:unknown msg"},
      {-80, "-80:opencv error msg"},
      {-1, "-1:unknown msg"},
      {7, "7:unknown msg"},
  };
  for (const auto& c : cases) {
    ulv::aError error(c.code, "msg");
    EXPECT_EQ(c.text, error.ToString()) << c.code;
    EXPECT_EQ(c.text, Streamed(error)) << c.code;
    EXPECT_EQ(c.code == 0, error.ok());
  }
  EXPECT_EQ("0:ok ", ulv::aError::Ok().ToString());
}

TEST(PixelFormatTest, NamesBothWays) {
  const char* names[] = {"RGB24", "BGR24", "BGRA32", "RGBA32", "YUV444",
                         "YUV420", "YV12", "NV12", "NV21", "GRAY"};
  // The enum starts at 1 and the array at 0, hence value - 1; parsing must lead back to the same
  // number.
  for (int value = 1; value <= 10; ++value) {
    auto format = static_cast<ulv::ePixelFormat>(value);
    EXPECT_EQ(names[value - 1], ulv::ToString(format));
    EXPECT_EQ(names[value - 1], Streamed(format));
    EXPECT_EQ(value, ulv::PixelFormatFromString(names[value - 1]));
  }
  for (int value : {0, 11, -1}) {
    EXPECT_EQ("UNKNOWN", ulv::ToString(static_cast<ulv::ePixelFormat>(value)));
  }
  // Parsing is exact: another case, a trailing blank or the fallback text itself gives -1.
  for (const char* text : {"yuv420", "UNKNOWN", "", "RGB24 "}) {
    EXPECT_EQ(-1, ulv::PixelFormatFromString(text)) << text;
  }
}

TEST(ComputeTypeTest, NamesBothWays) {
  const struct {
    int value;
    const char* text;
    // A column of its own, because the way back differs for "simd": it is printed for 2 but parses
    // to -1.
    int parsed;
  } cases[] = {
      {1, "cpu", 1},      {2, "simd", -1},    {3, "metal", 3},   {4, "opencl", 4},
      {5, "cuda", 5},     {6, "opengl", 6},   {7, "vulkan", 7},  {-1, "unknown", -1},
      {0, "unknown", -1}, {8, "unknown", -1},
  };
  for (const auto& c : cases) {
    auto type = static_cast<ulv::eComputeType>(c.value);
    EXPECT_EQ(c.text, ulv::ToString(type)) << c.value;
    EXPECT_EQ(c.text, Streamed(type)) << c.value;
    EXPECT_EQ(c.parsed, ulv::ComputeTypeFromString(c.text)) << c.text;
  }
  EXPECT_EQ(-1, ulv::ComputeTypeFromString("Vulkan"));
}

TEST(SmallEnumsTest, Texts) {
  EXPECT_EQ("normal", Streamed(static_cast<ulv::ProcessMode>(0)));
  EXPECT_EQ("soft", Streamed(static_cast<ulv::ProcessMode>(1)));
  // Both enums have a fixed int32_t base, so casting an unlisted number is well defined and must
  // reach the default branch.
  EXPECT_EQ("unknown", Streamed(static_cast<ulv::ProcessMode>(2)));
  EXPECT_EQ("video", Streamed(static_cast<ulv::MediaKind>(1)));
  EXPECT_EQ("image", Streamed(static_cast<ulv::MediaKind>(2)));
  EXPECT_EQ("unknown", Streamed(static_cast<ulv::MediaKind>(0)));
}

TEST(WarpMapComputeTypeTest, Texts) {
  EXPECT_EQ("CPU", ulv::ComputeTypeToString(0));
  EXPECT_EQ("METAL", ulv::ComputeTypeToString(1));
  EXPECT_EQ("VULKAN", ulv::ComputeTypeToString(2));
  // Unlisted numbers are appended to the text, negative ones with their sign.
  EXPECT_EQ("UNKONW COMPUTE TYPE:3", ulv::ComputeTypeToString(3));
  EXPECT_EQ("UNKONW COMPUTE TYPE:-1", ulv::ComputeTypeToString(-1));
}

}  // namespace
