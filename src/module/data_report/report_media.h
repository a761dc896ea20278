// The texts of the usage report's records, made from a file's media details
// and a job's outcome, for the footage view model that fills them.
#pragma once

#include <cstdint>
#include <string>

#include "data_report/report.h"

namespace repair {

// Roles of a file in its repair unit.
extern const char kRoleFirstLens[];           // "主文件第一路"
extern const char kRoleSecondLens[];          // "主文件第二路"
extern const char kRoleFirstLensReference[];  // "参考文件第一路"
extern const char kRoleSecondLensReference[]; // "参考文件第二路"

// "photo" for 0, "video" for 1, the empty text otherwise (logged).
std::string MediaKindText(int kind);
// 2 "pano", 3 "fisheye", 4 "equirectangular", 5 "wideangle", 6 "halfSphere",
// "unknown" otherwise (logged outside 0-6).
std::string ShootModeText(int shoot_type);
// Fixed-point with exactly two decimals.
std::string FixedTwo(double value);

// A record from a file's details, its kind and shoot mode already as texts:
// resolution "width*height", frame rate and bit rate (bits per second, sent
// as megabits) with two decimals.
ImportMedia MakeImportMedia(const std::string& role, const std::string& file_name, const std::string& kind,
                            const std::string& shoot_mode, int width, int height, double fps, uint64_t bitrate);

// The slot of ImportMedias a role fills: 0-2 for the first three roles, 3
// for any other text.
size_t ImportSlot(const std::string& role);

}  // namespace repair
