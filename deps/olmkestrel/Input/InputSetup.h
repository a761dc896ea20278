// The parameters of Input::Setup and the gamepad mapping record.
#pragma once

#include <cstdint>
#include "Core/Containers/Map.h"
#include "Core/String/StringAtom.h"

namespace Kestrel {

struct GamepadMapping {
  static constexpr int NumButtons = 17;
  static constexpr int NumAxes = 6;
  struct Axis {
    int32_t Index = -1;
    float Scale = 1.0f;
    float Bias = 0.0f;
  };
  GamepadMapping() {
    for (int32_t& b : Buttons) b = -1;
  }
  int32_t Buttons[NumButtons];
  Axis Axes[NumAxes];
};

struct InputSetup {
  // "__default" names the mapping of gamepads without one of their own.
  Map<StringAtom, GamepadMapping> GamepadMappings;
  bool TapEnabled = true;
  bool DoubleTapEnabled = true;
  bool PinchEnabled = true;
  bool PanEnabled = true;
  bool AccelerometerEnabled = true;
  bool GyrometerEnabled = true;
};

}  // namespace Kestrel
