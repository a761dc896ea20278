/*
 * Looks up the nominal field of view in degrees for a lens type, the angle whose half fixes where
 * a lens circle radius is measured.
 */
#include "lens/lens_fov.h"

namespace cvn {

double GetFovByLensType(int32_t lensType) {
  // Higher bits are ignored: 0x123 reads as 35 and gives 156.6. The unset type −1 reads as 255 and
  // gets 190.
  switch (lensType & 0xff) {
    case 1: case 8: return 220;
    case 2: case 9: case 13: case 14: case 16: case 17: case 26: case 32: return 210;
    case 3: return 170;
    case 4: return 236;
    case 6: return 211;
    case 10: return 200.3;
    case 11: return 214;
    case 12: case 19: case 25: case 31: case 33: case 38: case 40: case 41: case 44: case 45: case 62:
    case 64: case 70: case 71: case 85: return 200;
    case 15: case 28: return 203;
    case 18: return 191;
    case 22: return 208;
    case 23: return 205;
    case 24: case 29: return 196;
    case 34: case 68: return 151;
    case 35: return 156.6;
    case 37: return 133.774;
    case 50: case 58: case 74: case 75: case 80: case 81: case 82: case 89: return 150;
    case 63: return 82;
    case 102: return 158;
    case 103: return 155;
    default: return 190;
  }
}

}  // namespace cvn
