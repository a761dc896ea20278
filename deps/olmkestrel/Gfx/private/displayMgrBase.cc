/*
 * Holds the display's current attributes and passes changes on to subscribers. SetupDisplay and
 * DiscardDisplay bracket the valid period, and asserts reject a second set-up or destruction while
 * still valid. ModifyDisplay notifies at once, whereas NotifyIfResized compares displayAttrs with
 * the last recorded framebuffer size and notifies only on a difference.
 */
#include "Gfx/private/displayMgrBase.h"

#include "Core/Assertion.h"

namespace Kestrel {
namespace _priv {

displayMgrBase::displayMgrBase() { handlers.SetGrowth(16, 1 << 16); }

displayMgrBase::~displayMgrBase() { o_assert(!this->displayValid); }

void displayMgrBase::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
  o_assert(!this->displayValid);
  displayValid = true;
  gfxSetup = setup;
  displayAttrs = setup.GetDisplayAttrs();
  pointers = ptrs;
  // Starting from the same size keeps NotifyIfResized silent until displayAttrs changes.
  curFramebufferWidth = displayAttrs.FramebufferWidth;
  curFramebufferHeight = displayAttrs.FramebufferHeight;
}

void displayMgrBase::DiscardDisplay() {
  o_assert(this->displayValid);
  displayValid = false;
  pointers = gfxPointers();
}

void displayMgrBase::ModifyDisplay(const GfxSetup& setup) {
  o_assert(this->displayValid);
  displayAttrs = setup.GetDisplayAttrs();
  GfxEvent event;
  event.DisplayAttrs = displayAttrs;
  NotifyEventHandlers(event);
}

displayMgrBase::eventHandlerId displayMgrBase::Subscribe(eventHandler handler) {
  const eventHandlerId id = handlerIdCounter++;
  handlers.Add(id, std::move(handler));
  return id;
}

void displayMgrBase::Unsubscribe(eventHandlerId id) { handlers.Erase(id); }

void displayMgrBase::NotifyEventHandlers(const GfxEvent& event) {
  for (int32_t i = 0; i < handlers.Size(); ++i) handlers.ValueAtIndex(i)(event);
}

void displayMgrBase::NotifyIfResized() {
  if (displayAttrs.FramebufferWidth == curFramebufferWidth && displayAttrs.FramebufferHeight == curFramebufferHeight)
    return;
  // The new size is recorded before the handlers run, so a handler that calls NotifyIfResized
  // again returns early instead of recursing.
  curFramebufferWidth = displayAttrs.FramebufferWidth;
  curFramebufferHeight = displayAttrs.FramebufferHeight;
  GfxEvent event;
  event.DisplayAttrs = displayAttrs;
  NotifyEventHandlers(event);
}

}  // namespace _priv
}  // namespace Kestrel
