#include <gtest/gtest.h>

#include <cerrno>

#include "hwaccel_probe/system_error_message.h"

namespace {

TEST(GetSystemErrorMessage, ZeroKnownAndUnknownCodes) {
  EXPECT_EQ(cvn::GetSystemErrorMessage(0), "");
  EXPECT_EQ(cvn::GetSystemErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(cvn::GetSystemErrorMessage(123456), "");
}

}  // namespace
