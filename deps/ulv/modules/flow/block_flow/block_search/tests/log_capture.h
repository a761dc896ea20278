// What a call writes to the log (verbose and info lines go to standard output,
// warnings and errors to standard error).
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace ulv::block_flow::testing {

template <typename Call>
std::string LogOf(Call&& call) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  call();
  const std::string out = ::testing::internal::GetCapturedStdout();
  return out + ::testing::internal::GetCapturedStderr();
}

}  // namespace ulv::block_flow::testing
