/*
 * Looks up the printed name of a gyro type code by binary search in a constant table sorted by
 * code.
 */
#include "view_filters/gyro_type.h"

#include <algorithm>
#include <iterator>

namespace cvn {
namespace Stabilizer {
namespace {

// One table row. Where several enumerators share a code, the row carries the first: 18 prints as
// CVN_SOLORS_WIDEANGLE_283. A new row must go in at its sorted place, or the search can miss it
// and others.
struct Named {
  int32_t code;
  const char* name;
};

// Ascending by code, one entry per named code.
constexpr Named kNames[] = {
    {-1, "CVN_UNKNOW"},
    {0, "CVN_PEBBLE2_GYRO"},
    {1, "CVN_PEBBLE1_IPHONE"},
    {2, "CVN_WISP_GYRO"},
    {3, "CVN_FORGE_GYRO"},
    {4, "CVN_PEBBLE_S"},
    {6, "CVN_WEARABLE"},
    {7, "CVN_WEARABLE_B2I"},
    {8, "CVN_MORPH"},
    {9, "CVN_MORPH_B2I"},
    {10, "CVN_MORPH_3D"},
    {16, "CVN_SOLO2"},
    {17, "CVN_SOLORS_FISHEYE_577"},
    {18, "CVN_SOLORS_WIDEANGLE_283"},
    {19, "CVN_SOLORS_FISHEYE_577_REVERSE"},
    {20, "CVN_SOLORS_WIDEANGLE_283_REVERSE"},
    {21, "CVN_FORGE_SINGLE"},
    {23, "CVN_FORGE2_SINGLE"},
    {24, "CVN_FORGE2_GLIDELOCK"},
    {25, "CVN_ATLAS"},
    {26, "CVN_SOLOXS"},
    {27, "CVN_SOLOX2_REVERSE"},
    {28, "CVN_SOLOX2_Z180"},
    {30, "CVN_SOLOH"},
    {32, "CVN_SOLORS_WIDEANGLE"},
    {33, "CVN_SOLORS_FISHEYE"},
    {35, "CVN_SOLORS_PTZ_586"},
    {36, "CVN_SOLORS_PANO_283"},
    {37, "CVN_SOLORS_PANO_283_REVERSE"},
    {50, "CVN_DART2"},
    {125, "CVN_FEATHER_SINGLE"},
    {128, "CVN_FEATHER_SINGLE_FRONT"},
    {129, "CVN_FEATHER_SINGLE_BACK"},
    {130, "CVN_FEATHER_SINGLE_BACK_Z90"},
};

}  // namespace

const char* GyroTypeName(int32_t code) {
  // Finds the first row whose code is not below the one asked for. Code 5 lands on row 6 and fails
  // the equality test, giving null; codes above 130 reach the end, which is tested before the row
  // is read.
  const auto* it = std::lower_bound(std::begin(kNames), std::end(kNames), code,
                                    [](const Named& n, int32_t c) { return n.code < c; });
  return it != std::end(kNames) && it->code == code ? it->name : nullptr;
}

}  // namespace Stabilizer
}  // namespace cvn
