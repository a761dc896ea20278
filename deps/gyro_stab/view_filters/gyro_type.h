// The camera's gyro type: one code per camera model and lens mode, naming
// how its inertial unit is mounted (the axis mapping of RemapImuAxes). Several
// names share a code where camera models share a mounting; further codes
// without a name exist, and any value may be carried.
#pragma once

#include <cstdint>

namespace cvn {
namespace Stabilizer {

enum class GYROTYPE : int32_t {
  CVN_UNKNOW = -1,
  CVN_PEBBLE2_GYRO = 0,
  CVN_PEBBLE1_IPHONE = 1,
  CVN_WISP_GYRO = 2,
  CVN_FORGE_GYRO = 3,
  CVN_PEBBLE_S = 4,
  CVN_WEARABLE = 6,
  CVN_WEARABLE_B2I = 7,
  CVN_WEARABLE_Z90 = 7,
  CVN_MORPH = 8,
  CVN_MORPH_B2I = 9,
  CVN_MORPH_3D = 10,
  CVN_SOLO2 = 16,
  CVN_SOLORS_FISHEYE_577 = 17,
  CVN_BRAMBLE_FISHEYE = 17,
  CVN_SOLORS_WIDEANGLE_283 = 18,
  CVN_SOLORS_WIDEANGLE_577 = 18,
  CVN_BRAMBLE_WIDEANGLE = 18,
  CVN_SOLORS_FISHEYE_577_REVERSE = 19,
  CVN_BRAMBLE_FISHEYE_REVERSE = 19,
  CVN_SOLORS_WIDEANGLE_283_REVERSE = 20,
  CVN_SOLORS_WIDEANGLE_577_REVERSE = 20,
  CVN_BRAMBLE_WIDEANGLE_REVERSE = 20,
  CVN_FORGE_SINGLE = 21,
  CVN_FORGE2_SINGLE = 23,
  CVN_FORGE2_GLIDELOCK = 24,
  CVN_ATLAS = 25,
  CVN_SOLOXS = 26,
  CVN_SOLOX2_REVERSE = 27,
  CVN_SOLOX2_Z180 = 28,
  CVN_SOLOH = 30,
  CVN_SOLORS_WIDEANGLE = 32,
  CVN_SOLORS_WIDEANGLE_586 = 32,
  CVN_SOLORS_WIDE_586 = 32,
  CVN_SOLORS_FISHEYE = 33,
  CVN_SOLORS_PTZ_586 = 35,
  CVN_SOLORS_PANO_283 = 36,
  CVN_SOLORS_PANO_283_REVERSE = 37,
  CVN_DART2 = 50,
  CVN_FEATHER_SINGLE = 125,
  CVN_FEATHER_SINGLE_FRONT = 128,
  CVN_FEATHER_SINGLE_BACK = 129,
  CVN_FEATHER_SINGLE_BACK_Z90 = 130,
};

// The printed name of a gyro type: the first of the names its code has;
// null for a code without a name.
const char* GyroTypeName(int32_t code);

}  // namespace Stabilizer
}  // namespace cvn
