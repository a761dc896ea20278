// The built-in H.264 picture of the codec self tests.
#pragma once

#include <cstdint>

namespace cvn::codecutils {

extern const uint8_t kH264TestClip[];
extern const int kH264TestClipSize;

}  // namespace cvn::codecutils
