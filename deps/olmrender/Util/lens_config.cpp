/*
 * Translates a lens type, and for some types a lens version, into rendering settings through one
 * switch. Each row writes just the fields it names into the caller's config, so whatever the
 * config held before shows through in the rest. The two lookup functions at the end therefore
 * start from a fresh LensConfig and return a single field of it.
 */
#include "Util/lens_config.h"

#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr const char* kContext = "olmrender::GetLensConfig: ";

// Leaves both flags and the default facing alone; a row that needs them assigns them itself.
void Set(LensConfig& c, double angle, int gyro, CameraName camera) {
  c.blenderAngle = angle;
  c.gyroType = gyro;
  c.camera = camera;
}

}  // namespace

bool GetLensConfig(LensConfig& c, int lensType, int lensVersion) {
  switch (lensType) {
    case 2: Set(c, 25.0, 1, kCameraNamePebble); return true;
    // The gyro type is not written here, so a fresh config keeps 0 and a reused one keeps its
    // earlier value.
    case 4: c.blenderAngle = 30.0; c.camera = kCameraNameQuartz; return true;
    case 11: Set(c, 10.0, 2, kCameraNameWisp); return true;
    case 12:
      Set(c, 15.0, 36, kCameraNameDart2);
      c.defaultFacing = 1;
      LLOG(WARNING) << kContext << "case LENSTYPE:RV3962: test only, must not appear in any products";
      return true;
    case 13: case 17:
      Set(c, 20.0, 0, kCameraNameSolo);
      c.optimizeBottomBlend = true;
      c.horizontalFlipLeft = true;
      return true;
    case 15: Set(c, 10.0, 129, kCameraNameFeather); return true;
    case 16: Set(c, 20.0, 1, kCameraNamePebbleS); return true;
    case 19: Set(c, 18.0, 16, kCameraNameSolo2); c.optimizeBottomBlend = true; return true;
    case 23: Set(c, 15.0, 129, kCameraNameFeather); return true;
    case 24: Set(c, 10.0, 16, kCameraNameSolo2); return true;
    case 27: Set(c, 5.0, 16, kCameraNameSolo2); c.optimizeBottomBlend = true; return true;
    case 29: Set(c, 10.0, 16, kCameraNameSolo2); c.optimizeBottomBlend = true; return true;
    case 30: Set(c, 20.0, 7, kCameraNameDart); c.optimizeBottomBlend = true; return true;
    case 32:
      // Both versions share angle, gyro type and camera, but only 4 turns on the bottom blend; 11
      // leaves that flag as it came in.
      if (lensVersion == 4 || lensVersion == 11) {
        Set(c, 20.0, 9, kCameraNameMorph);
        if (lensVersion == 4) c.optimizeBottomBlend = true;
        return true;
      }
      LLOG(ERROR) << kContext << "Unknown MORPH lensVersion. LensVersion:" << lensVersion;
      return false;
    case 33:
      Set(c, 18.0, 17, lensVersion == 4 ? kCameraNameEmber : kCameraNameSoloR);
      // An explicit false clears a true left in a reused config, which rows that don't mention the
      // flag would keep.
      c.optimizeBottomBlend = false;
      return true;
    // The blend angle stays as passed in, 0.0 for a fresh config.
    case 34: case 35: c.gyroType = 18; c.camera = kCameraNameSoloR; return true;
    case 38: case 39: case 40: case 51: case 59:
      Set(c, 18.0, 17, kCameraNameSoloR);
      c.optimizeBottomBlend = false;
      return true;
    case 41: case 42: case 43: case 44: case 52: case 53: case 54:
      if (lensVersion == 0 || lensVersion == 1 || lensVersion == 12) {
        // Version 0 gets gyro type 28; versions 1 and 12 get 26.
        Set(c, 18.0, lensVersion == 0 ? 28 : 26, kCameraNameSoloX2);
        c.optimizeBottomBlend = true;
        return true;
      }
      LLOG(ERROR) << kContext << "Unknown SOLOX2 lensVersion. lensVersion:" << lensVersion;
      return false;
    case 45: Set(c, 18.0, 30, kCameraNameSoloH); c.optimizeBottomBlend = true; return true;
    case 50: Set(c, 20.0, 50, kCameraNameDart2); c.optimizeBottomBlend = true; return true;
    case 58: case 74: case 75: c.gyroType = 32; c.camera = kCameraNameSoloR; return true;
    case 62: case 64: Set(c, 15.0, 36, kCameraNameSoloRS); return true;
    case 63: Set(c, 15.0, 32, kCameraNameSoloRS); return true;
    case 70: case 71: case 77: case 78: case 79: case 86: case 87: {
      // The type picks the angle and the version picks the gyro type: type 78 with version 1 gives
      // 3.0 and 145, type 70 with version 0 gives 18.0 and 147. Angle and camera are stored before
      // the version is examined, so a refused version leaves those two changed and the gyro type
      // as it was.
      double angle = 18.0;
      if (lensType == 78 || lensType == 79) angle = 3.0;
      if (lensType == 86 || lensType == 87) angle = 4.0;
      c.blenderAngle = angle;
      c.camera = kCameraNameApex3;
      if (lensVersion == 0) {
        c.gyroType = 147;
        return true;
      }
      if (lensVersion == 1 || lensVersion == 4 || lensVersion == 11) {
        c.gyroType = 145;
        return true;
      }
      LLOG(ERROR) << kContext << "Unknown Apex3 lensVersion. lensVersion:" << lensVersion;
      return false;
    }
    case 81: Set(c, 20.0, 50, kCameraNameDart3); c.optimizeBottomBlend = true; return true;
    case 83:
      Set(c, 20.0, 17, kCameraNameEmber);
      c.optimizeBottomBlend = false;
      return true;
    default:
      LLOG(ERROR) << kContext << " no implemention!";
      return false;
  }
}

CameraName GetLensConfigCameraName(int lensVersion, int lensType) {
  LensConfig config;
  // The result has to be tested, since a refused version can already have filled in the camera;
  // failure yields a default-constructed CameraName instead.
  return GetLensConfig(config, lensType, lensVersion) ? config.camera : CameraName();
}

int GetLensDefaultFacing(int lensVersion, int lensType) {
  LensConfig config;
  // The result can be ignored because no refused pair writes the facing: the answer is then the
  // field's initial 1.
  GetLensConfig(config, lensType, lensVersion);
  return config.defaultFacing;
}

}  // namespace olmrender
