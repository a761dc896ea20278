// Something that owns a part of the view and handles the input events that
// start there; Update is its per-frame work.
#pragma once

#include "Input/InputEvent.h"

namespace Kestrel {

class InteractionArea {
 public:
  virtual void OnInputEvent(const InputEvent& event) = 0;
  virtual void Activate() = 0;
  virtual void DeActivate() = 0;
  virtual bool IsActive() = 0;
  virtual void Update() = 0;
  virtual ~InteractionArea() = default;
};

}  // namespace Kestrel
