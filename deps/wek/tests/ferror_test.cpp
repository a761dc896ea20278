/*
 * Checks how media errors and compute statuses become an FErrorPtr, in which success is the null
 * pointer.
 */
#include "Media/RenderExport/ferror.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

namespace wek {
namespace {

TEST(FError, NullMediaErrorIsSuccess) {
  const FErrorPtr result = ToFError(cvn::ErrorPtr());
  EXPECT_EQ(result, kWekNoError);
  EXPECT_EQ(result, nullptr);
}

TEST(FError, MediaErrorsPassThroughWhateverTheirCode) {
  // For media errors the pointer decides, not the code: a non-null error with code 0 stays an
  // error, whereas a compute status of 0 becomes success.
  for (int code : {0, AVERROR_EOF, -11}) {
    const cvn::ErrorPtr error = cvn::NewError(code, "com.corvana.dyr.test", "text");
    const FErrorPtr result = ToFError(error);
    ASSERT_NE(result, kWekNoError) << code;
    EXPECT_EQ(result->code, code);
    EXPECT_EQ(result->desc, "text");
    EXPECT_EQ(result->domain, "com.corvana.dyr.test");

    const FErrorPtr byValue = ToFError(*error);
    ASSERT_NE(byValue, nullptr);
    EXPECT_EQ(byValue->code, code);
  }
}

TEST(FError, ComputeStatus) {
  EXPECT_EQ(ToFError(ulv::aError(0, "fine")), kWekNoError);
  const FErrorPtr eof = ToFError(ulv::aError(-21, "x"));
  ASSERT_NE(eof, nullptr);
  EXPECT_EQ(eof->code, -21);
  // The description joins code, code name and text as "code:name text".
  EXPECT_EQ(eof->desc, "-21:eof x");
  EXPECT_EQ(eof->domain, "ulv");
}

}  // namespace
}  // namespace wek
