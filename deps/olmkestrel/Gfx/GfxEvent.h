// An event of a display: type 0, display modified, with its attributes.
#pragma once

#include "Gfx/Setup/GfxSetup.h"

namespace Kestrel {

struct GfxEvent {
  enum Type { DisplayModified = 0 };
  Type Type = DisplayModified;
  Kestrel::DisplayAttrs DisplayAttrs;
};

}  // namespace Kestrel
