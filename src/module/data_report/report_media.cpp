/*
 * Turns a file's media details into the texts that a usage record carries. Codes become fixed
 * words, numbers become decimal text, and MakeImportMedia joins them into one ImportMedia, whose
 * kind and shoot mode the caller has already turned into words. Nothing here keeps state, and an
 * unknown kind or mode is logged and still answered with a text.
 */
#include "data_report/report_media.h"

#include <cstdio>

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
  // Rounds instead of cutting off: 3.456 gives "3.46".
  std::snprintf(text, sizeof(text), "%.2f", value);
  return text;
}

ImportMedia MakeImportMedia(const std::string& role, const std::string& file_name, const std::string& kind,
                            const std::string& shoot_mode, int width, int height, double fps, uint64_t bitrate) {
  ImportMedia media;
  media.current_file_type = role;
  media.file_name = file_name;
  media.file_type = kind;
  media.shoot_mode = shoot_mode;
  media.old_resolution_ratio = std::to_string(width) + "*" + std::to_string(height);
  media.fps = FixedTwo(fps);
  // The division is done in double so that the fraction survives: 1195000 becomes 1.195 and is
  // then written as "1.20".
  media.bitrate = FixedTwo(static_cast<double>(bitrate) / 1e6);
  return media;
}

size_t ImportSlot(const std::string& role) {
  if (role == kRoleFirstLens) return 0;
  if (role == kRoleSecondLens) return 1;
  if (role == kRoleFirstLensReference) return 2;
  return 3;
}

}  // namespace repair
