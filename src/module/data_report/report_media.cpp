#include "data_report/report_media.h"

#include <cstdio>
#include <map>

#include "llog/llog.h"

namespace repair {

const char kRoleFirstLens[] = "主文件第一路";
const char kRoleSecondLens[] = "主文件第二路";
const char kRoleFirstLensReference[] = "参考文件第一路";
const char kRoleSecondLensReference[] = "参考文件第二路";

std::string MediaKindText(int kind) {
  if (kind == 0) return "photo";
  if (kind == 1) return "video";
  LLOG(ERROR) << "unknown type : " << kind;
  return std::string();
}

std::string ShootModeText(int shoot_type) {
  switch (shoot_type) {
    case 2: return "pano";
    case 3: return "fisheye";
    case 4: return "equirectangular";
    case 5: return "wideangle";
    case 6: return "halfSphere";
    case 0:
    case 1: return "unknown";
    default:
      LLOG(ERROR) << "unknown type : " << shoot_type;
      return "unknown";
  }
}

std::string FixedTwo(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", value);
  return text;
}

ImportMedia MakeImportMedia(const std::string& role, const std::string& file_name, int kind,
                            int shoot_type, int width, int height, double fps, uint64_t bitrate) {
  ImportMedia media;
  media.current_file_type = role;
  media.file_name = file_name;
  media.file_type = MediaKindText(kind);
  media.shoot_mode = ShootModeText(shoot_type);
  media.old_resolution_ratio = std::to_string(width) + "*" + std::to_string(height);
  media.fps = FixedTwo(fps);
  media.bitrate = FixedTwo(static_cast<double>(bitrate) * 1e-6);
  return media;
}

size_t ImportSlot(const std::string& role) {
  if (role == kRoleFirstLens) return 0;
  if (role == kRoleSecondLens) return 1;
  if (role == kRoleFirstLensReference) return 2;
  return 3;
}

std::string RepairErrorKey(int code) {
  static const std::map<int, const char*> kKeys{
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
  };
  const auto it = kKeys.find(code);
  if (it != kKeys.end()) return it->second;
  LLOG(ERROR) << "unknown repair error : " << code;
  return "repair.unknown_error";
}

std::string SaveErrorKey(int code) {
  static const char* const kKeys[] = {
      "save.no_error",           "save.directory_is_read_only", "save.source_file_exist_error",
      "save.source_file_open_error", "save.target_file_open_error", "save.save_process_error",
      "save.cancel_by_user"};
  if (code >= 0 && code < static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0]))) return kKeys[code];
  LLOG(ERROR) << "unknown save error : " << code;
  return std::string();
}

}  // namespace repair
