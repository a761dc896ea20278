// Keeps the display's set-up, attributes and event subscribers, apart from
// any window system.
#pragma once

#include <functional>

#include "Core/Containers/Map.h"
#include "Gfx/GfxEvent.h"
#include "Gfx/Setup/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"

namespace Kestrel {

class AppContext;

namespace _priv {

// SetupDisplay and DiscardDisplay are virtual so a derived class can extend them; the virtual
// destructor makes deletion through this base well defined.
class displayMgrBase {
 public:
  using eventHandler = std::function<void(const GfxEvent&)>;
  using eventHandlerId = uint32_t;

  displayMgrBase();
  virtual ~displayMgrBase();

  virtual void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
  virtual void DiscardDisplay();
  void ModifyDisplay(const GfxSetup& setup);
  bool IsDisplayValid() const { return displayValid; }
  const DisplayAttrs& GetDisplayAttrs() const { return displayAttrs; }
  void SetAppContext(AppContext* ctx) { appContext = ctx; }
  eventHandlerId Subscribe(eventHandler handler);
  void Unsubscribe(eventHandlerId id);
  void NotifyEventHandlers(const GfxEvent& event);
  void NotifyIfResized();
  // Constant false and not virtual, so a derived class can't change the answer seen through a base
  // pointer.
  bool QuitRequested() const { return false; }

 protected:
  GfxSetup gfxSetup;
  DisplayAttrs displayAttrs;
  // Next id to hand out; Subscribe increments it, so an erased id isn't reused before the 32-bit
  // counter wraps.
  eventHandlerId handlerIdCounter = 0;
  Map<eventHandlerId, eventHandler> handlers;
  gfxPointers pointers;
  bool displayValid = false;
  // Framebuffer size last recorded by SetupDisplay or NotifyIfResized, against which a resize is
  // detected.
  int curFramebufferWidth = 0;
  int curFramebufferHeight = 0;
  AppContext* appContext = nullptr;
};

}  // namespace _priv
}  // namespace Kestrel
