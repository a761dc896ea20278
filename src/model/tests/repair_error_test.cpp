/*
 * Pins the tables that turn repair and save codes into keys, and the two predicates that class
 * repair codes as cancelled or as not started. The key tests walk a table of codes and check both
 * the returned key and whether the lookup logged the code as unknown. The predicate tests sweep a
 * whole range of codes instead, so a code that starts to match by accident fails as well.
 */
#include "model/repair_error.h"

#include <gtest/gtest.h>

#include "util/testing/test_env.h"

namespace repair {
namespace {

TEST(RepairErrorTest, KeysOfRepairErrors) {
  const struct {
    int code;
    const char* key;
    // True where the lookup must also log the number as unknown; false rows check that no such
    // message appears.
    bool logs;
  } cases[] = {
      {0, "repair.no_error", false},
      {1, "repair.read_extra_header_fail", false},
      {4, "repair.manual_interrupt", false},
      {5, "repair.real_repair_fail", false},
      {100, "repair.file_export_error_offset", false},
      {103, "repair.file_export_wek_export_failed", false},
      {105, "repair.file_export_black_result", false},
      {200, "repair.vslam_error_offset", false},
      {205, "repair.vslam_suspended", false},
      {300, "repair.vision_stab_error_offset", false},
      {303, "repair.vision_stab_suspended", false},
      {901, "repair.repair_mp4_failed", false},
      {905, "repair.repaired_mp4_file_invalid", false},
      {906, "repair.file_unreadable", false},
      {910, "repair.refer_file_no_index", false},
      {912, "repair.repaired_mp4_file_worse", false},
      {913, "repair.stab_not_available", false},
      {914, "repair.stab_data_missing", false},
      {915, "repair.refer_file_unusable", false},
      {916, "repair.stab_data_undecryptable", false},
      {917, "repair.unknown_error", true},
      {900, "repair.unknown_error", true},
      {6, "repair.unknown_error", true},
      {-1, "repair.unknown_error", true},
      {106, "repair.unknown_error", true},
  };
  for (const auto& c : cases) {
    // A new capture for each row keeps a message from an earlier code out of this row's check.
    testing::LogCapture log;
    EXPECT_EQ(GetRepairErrorType(c.code), c.key) << c.code;
    EXPECT_EQ(log.Contains("unknown repair error : " + std::to_string(c.code)), c.logs) << c.code;
  }
}

// An unknown save code yields an empty key, whereas an unknown repair code yields
// repair.unknown_error.
TEST(RepairErrorTest, KeysOfSaveErrors) {
  const struct {
    int code;
    const char* key;
    bool logs;
  } cases[] = {
      {0, "save.no_error", false},
      {1, "save.directory_is_read_only", false},
      {2, "save.source_file_exist_error", false},
      {3, "save.source_file_open_error", false},
      {4, "save.target_file_open_error", false},
      {5, "save.save_process_error", false},
      {6, "save.cancel_by_user", false},
      {7, "", true},
      {-1, "", true},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    EXPECT_EQ(GetSaveErrorType(c.code), c.key) << c.code;
    EXPECT_EQ(log.Contains("unknown save error : " + std::to_string(c.code)), c.logs) << c.code;
  }
}

TEST(RepairErrorTest, OnlyTheFourStopValuesCountAsCancel) {
  for (int code = -1; code <= 1000; ++code) {
    const bool expected = code == 4 || code == 104 || code == 205 || code == 303;
    EXPECT_EQ(IsRepairErrorCancel(code), expected) << code;
  }
}

TEST(RepairErrorTest, MissingOrUnusableInputsAndUndamagedVideosMeanNotStarted) {
  for (int code = -1; code <= 1000; ++code) {
    // The range includes both ends, so its neighbours 905 and 912 must be false, while 904 and 915
    // count on their own.
    const bool expected = code == 904 || (code >= 906 && code <= 911) || code == 915;
    EXPECT_EQ(IsRepairNotStarted(code), expected) << code;
  }
}

}  // namespace
}  // namespace repair
