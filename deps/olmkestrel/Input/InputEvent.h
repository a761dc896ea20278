// One input event: its type and the fields that type fills. Positions are
// pixels, times engine-clock microseconds.
#pragma once

#include <cstdint>

namespace Kestrel {

struct InputEvent {
  // The values run from 0 without gaps, so NumTypes equals the number of real types, 21, and
  // InvalidType lies past it.
  enum Type : int32_t {
    KeyDown, KeyUp, KeyRepeat, Character, MouseMove, MouseButtonDown, MouseButtonUp, MouseScroll,
    MouseDoubleClick, Tapped, DoubleTapped, TouchDown, PanningStarted, Panning, PanningEnded, PanningCancelled,
    PinchingStarted, Pinching, PinchingEnded, PinchingCancelled, Fling, NumTypes, InvalidType,
  };
  // Outside the button range 0 to 2 that Input's queries accept.
  static constexpr int32_t NoButton = 4;

  // An event nobody filled in matches no real type.
  int32_t type = InvalidType;
  int32_t key = 0;
  uint16_t wchar = 0;
  float mouseMovement[2] = {0, 0};
  float mousePosition[2] = {0, 0};
  float scroll[2] = {0, 0};
  int32_t button = NoButton;
  // The first index is the touch point, the second x or y.
  float touchPosition[2][2] = {{0, 0}, {0, 0}};
  float touchStartPosition[2][2] = {{0, 0}, {0, 0}};
  float touchMovement[2][2] = {{0, 0}, {0, 0}};
  float flingUpPosition[2][2] = {{0, 0}, {0, 0}};
  float flingDownPosition[2][2] = {{0, 0}, {0, 0}};
  float flingVelocity[2] = {0, 0};
  int64_t time = 0;
  // 1 means no change in size.
  float scale = 1.0f;
  uint64_t gestureData = 0;
};

}  // namespace Kestrel
