/*
 * Translates the numeric codes of repair and save jobs into text keys and sorts repair codes into
 * groups. The functions take plain integers, so a value outside the enumerations is possible; the
 * key lookups log it. Tables and enumerations are matched by hand: a new value needs its own row
 * here, and its number decides whether the range test in IsRepairNotStarted takes it in.
 */
#include "model/repair_error.h"

#include "llog/llog.h"

namespace repair {

namespace {

struct KeyRow {
  int code;
  const char* key;
};

// Rows are found by comparing codes, not by position, so gaps are harmless; if a code occurred
// twice, the first row would win.
constexpr KeyRow kRepairKeys[] = {
    {0, "repair.no_error"},
    {1, "repair.read_extra_header_fail"},
    {2, "repair.read_extra_info_fail"},
    {3, "repair.write_extra_info_fail"},
    {4, "repair.manual_interrupt"},
    {5, "repair.real_repair_fail"},
    {100, "repair.file_export_error_offset"},
    {101, "repair.file_export_create_meta_failed"},
    {102, "repair.file_export_setting_invalid"},
    {103, "repair.file_export_wek_export_failed"},
    {104, "repair.file_export_cancel_export"},
    {105, "repair.file_export_black_result"},
    {200, "repair.vslam_error_offset"},
    {201, "repair.vslam_input_file_path_invalid"},
    {202, "repair.vslam_run_slam_failed"},
    {203, "repair.vslam_run_stabilizer_failed"},
    {204, "repair.vslam_run_combination_failed"},
    {205, "repair.vslam_suspended"},
    {300, "repair.vision_stab_error_offset"},
    {301, "repair.vision_stab_input_file_path_invalid"},
    {302, "repair.vision_stab_run_failed"},
    {303, "repair.vision_stab_suspended"},
    {901, "repair.repair_mp4_failed"},
    {902, "repair.repair_stab_failed"},
    {903, "repair.file_empty"},
    {904, "repair.refer_file_empty"},
    {905, "repair.repaired_mp4_file_invalid"},
    {906, "repair.file_unreadable"},
    {907, "repair.file_not_video"},
    {908, "repair.refer_file_unreadable"},
    {909, "repair.refer_file_not_video"},
    {910, "repair.refer_file_no_index"},
    {911, "repair.file_not_damaged"},
    {912, "repair.repaired_mp4_file_worse"},
    {913, "repair.stab_not_available"},
    {914, "repair.stab_data_missing"},
    {915, "repair.refer_file_unusable"},
    {916, "repair.stab_data_undecryptable"},
};

// Save codes reuse small repair numbers: 4 is a manual interrupt in the table above but a target
// that cannot be opened here. A caller must know which job a code came from.
constexpr KeyRow kSaveKeys[] = {
    {0, "save.no_error"},
    {1, "save.directory_is_read_only"},
    {2, "save.source_file_exist_error"},
    {3, "save.source_file_open_error"},
    {4, "save.target_file_open_error"},
    {5, "save.save_process_error"},
    {6, "save.cancel_by_user"},
};

}  // namespace

QString GetRepairErrorType(int code) {
  for (const KeyRow& row : kRepairKeys) {
    if (row.code == code) return QString::fromLatin1(row.key);
  }
  LLOG(ERROR) << "unknown repair error : " << code;
  return QStringLiteral("repair.unknown_error");
}

QString GetSaveErrorType(int code) {
  for (const KeyRow& row : kSaveKeys) {
    if (row.code == code) return QString::fromLatin1(row.key);
  }
  LLOG(ERROR) << "unknown save error : " << code;
  return QString();
}

// Meant for repair codes only: a save cancelled by the user is 6, which gives false here.
bool IsRepairErrorCancel(int code) {
  return code == static_cast<int>(RepairError::ManualInterrupt) ||
         code == static_cast<int>(RepairError::FileExportCancelExport) ||
         code == static_cast<int>(RepairError::VSlamSuspended) ||
         code == static_cast<int>(RepairError::VisionStabSuspended);
}

bool IsRepairFileUnusable(int code) {
  return code == static_cast<int>(RepairError::FileUnreadable) || code == static_cast<int>(RepairError::FileNotVideo);
}

// The range test relies on 906 to 911 being consecutive, so a code inserted there would count as
// not started. 904 and 915 lie outside and are named singly. For example, 908 gives true, while
// 903 and 912 give false.
bool IsRepairNotStarted(int code) {
  return code == static_cast<int>(RepairError::ReferFileEmpty) ||
         code == static_cast<int>(RepairError::ReferFileUnusable) ||
         (code >= static_cast<int>(RepairError::FileUnreadable) &&
          code <= static_cast<int>(RepairError::FileNotDamaged));
}

}  // namespace repair
