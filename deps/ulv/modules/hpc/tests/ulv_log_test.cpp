/*
 * Exercises the failure forms on a two-level call chain: one helper fails on non-positive values
 * and the other passes that failure on, so code, message and module can be compared at the origin
 * and one level up. Exception conversion is tested by direct calls.
 */
#include "hpc/ulv_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

ulv::aError CheckPositive(int value) {
  ULV_FAIL_IF(value <= 0, -10, "ulv::CheckPositive");
  return ulv::aError::Ok();
}

ulv::aError Forward(int value) {
  ULV_RETURN_IF_ERROR(CheckPositive(value), "ulv::Forward");
  return ulv::aError::Ok();
}

TEST(FailureFormsTest, ConditionCarriesItsText) {
  ulv::aError error = CheckPositive(0);
  EXPECT_EQ(-10, error.code);
  EXPECT_EQ("value <= 0", error.message);
  EXPECT_TRUE(CheckPositive(1).ok());
}

TEST(FailureFormsTest, PropagationKeepsTheStatus) {
  ulv::aError error = Forward(-3);
  EXPECT_EQ(-10, error.code);
  EXPECT_EQ("value <= 0", error.message);
  EXPECT_EQ("ulv", error.module);
  EXPECT_TRUE(Forward(2).ok());
}

TEST(FailureFormsTest, ExceptionText) {
  std::runtime_error with_text("bad thing");
  // An empty what() text gives "null" and a null exception pointer gives "unknown", so the two
  // cases stay distinguishable.
  std::runtime_error empty("");
  EXPECT_EQ("bad thing", ulv::ExceptionError("f", 1, "g", &with_text).message);
  EXPECT_EQ(-4, ulv::ExceptionError("f", 1, "g", &with_text).code);
  EXPECT_EQ("null", ulv::ExceptionError("f", 1, "g", &empty).message);
  EXPECT_EQ("unknown", ulv::ExceptionError("f", 1, "g", nullptr).message);
}

}  // namespace
