/*
 * Checks the value semantics of cvn::any: copies are independent, a moved-from any is empty,
 * assignment may change the held type, and a cast to the wrong type both logs and throws.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "any/any.h"

namespace {

TEST(CvnAny, CopiesCloneTheValue) {
  std::map<int, cvn::any> settings{{1, std::string("first")}, {2, 42}};
  std::map<int, cvn::any> copy = settings;
  copy[1] = std::string("changed");
  EXPECT_EQ(cvn::any_cast<std::string>(settings[1]), "first");
  EXPECT_EQ(cvn::any_cast<std::string>(copy[1]), "changed");
  EXPECT_EQ(cvn::any_cast<int>(copy[2]), 42);
}

TEST(CvnAny, EmptyAndMovedFromHoldVoid) {
  cvn::any empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.type(), typeid(void));

  cvn::any value = std::make_shared<int>(7);
  cvn::any moved = std::move(value);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(*cvn::any_cast<std::shared_ptr<int>>(moved), 7);
}

TEST(CvnAny, AssignedValuesReplaceWhatWasHeld) {
  cvn::any value = int64_t{1};
  // This clone has its own holder, so the in-place assignment below changes value to 2 and leaves
  // it at 1.
  const cvn::any before = value;
  value = int64_t{2};  // the held type: assigned in place
  EXPECT_EQ(cvn::any_cast<int64_t>(value), 2);
  EXPECT_EQ(cvn::any_cast<int64_t>(before), 1);
  value = std::string("text");
  EXPECT_EQ(value.type(), typeid(std::string));
  EXPECT_EQ(cvn::any_cast<std::string>(value), "text");
  const std::vector<int64_t> list = {3, 4};
  value = list;
  // The held type matches, so the temporary is moved into the existing holder; list was copied in
  // before and must keep 3 and 4.
  value = std::vector<int64_t>{5};
  EXPECT_EQ(cvn::any_cast<std::vector<int64_t>>(value), std::vector<int64_t>{5});
  EXPECT_EQ(list, (std::vector<int64_t>{3, 4}));
}

TEST(CvnAny, WrongTypeLogsBothNamesAndThrows) {
  struct Case {
    cvn::any value;
    // Expected demangled name; int64_t reads as "long" where it is a typedef of long, as on 64-bit
    // Linux.
    std::string held;
  } cases[] = {
      {cvn::any(int64_t{5}), "long"},
      {cvn::any(), "void"},
  };
  for (auto& c : cases) {
    // Capture starts before the cast, since the message is written before the throw.
    testing::internal::CaptureStderr();
    EXPECT_THROW(cvn::any_cast<int>(c.value), std::bad_cast);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(" E any.h:"), std::string::npos) << log;
    EXPECT_NE(log.find("any_cast badcast. name: int, " + c.held + "\n"), std::string::npos) << log;
  }
}

}  // namespace
