/*
 * Delivers each input event either to one rectangle area, chosen by where the interaction began,
 * or to the default areas, and passes on the per-frame update. Both lists are walked from the
 * back, and over copies, so handlers may add or remove areas while they run. Active root
 * dispatchers hold an input subscription and a pre-run-loop callback; a nested one only flips its
 * active flag and waits to be called. Events are passed on unchanged, so a nested dispatcher's
 * rectangles use the same coordinates as its parent's. The context is reached through a plain
 * pointer and must outlive an active root.
 */
#include "Engine/Control/InteractionDispatcher.h"

#include "Core/Core.h"
#include "Core/Log.h"
#include "Engine/Base/Object3D.h"
#include "Input/Input.h"

namespace Kestrel {

InteractionDispatcher::InteractionDispatcher(AppContext* context, bool isRoot) : isRoot(isRoot), appContext(context) {
  defaultAreas.SetGrowth(16, 65536);
  areas.SetGrowth(16, 65536);
  // Without a ready input module the dispatcher stays inactive, and the owner has to call Activate
  // once input is set up.
  if (input().IsValid())
    Activate();
  else
    Log::Info("InteractionDispatcher: input not setup yet, needs activate it after input setup\n");
}

// isRoot is copied before takeOver, which clears it in the source.
InteractionDispatcher::InteractionDispatcher(InteractionDispatcher&& other) noexcept
    : isRoot(other.isRoot), appContext(other.appContext) {
  takeOver(other);
}

InteractionDispatcher& InteractionDispatcher::operator=(InteractionDispatcher&& other) noexcept {
  if (this != &other) {
    isRoot = other.isRoot;
    appContext = other.appContext;
    takeOver(other);
  }
  return *this;
}

// The registered callbacks capture the address of the source object, so they can't simply be
// carried over: they are removed and registered again with this object. The source ends up
// invalid, with no ids and no areas.
void InteractionDispatcher::takeOver(InteractionDispatcher& other) {
  valid_ = other.valid_;
  active = other.active;
  defaultAreas = other.defaultAreas;
  areas = other.areas;
  const bool hadInput = other.inputSubscription != -1, hadLoop = other.preRunLoopId != 0;
  if (hadInput) input().Unsubscribe(other.inputSubscription);
  if (hadLoop) core().PreRunLoop()->Remove(other.preRunLoopId);
  inputSubscription = hadInput ? input().Subscribe([this](const InputEvent& e) { OnInputEvent(e); }) : -1;
  preRunLoopId = hadLoop ? core().PreRunLoop()->Add([this] { Update(); }) : 0;
  // With valid_ cleared, the source's destructor skips DeActivate, which would assert.
  other.valid_ = other.active = other.isRoot = false;
  other.inputSubscription = -1;
  other.preRunLoopId = 0;
  other.defaultAreas.Clear();
  other.areas.Clear();
}

InteractionDispatcher::~InteractionDispatcher() {
  if (valid_ && active) DeActivate();
}

void InteractionDispatcher::AddDefaultInteractionArea(InteractionArea* area) {
  o_assert(valid_);
  o_assert(!IsRepeatedArea(area));
  defaultAreas.Add(area);
}

// Inserts after the entries whose priority is not higher. Since dispatch starts at the back, a
// newcomer precedes older areas of equal priority: adding 5 to priorities 0, 5 puts it at index 2,
// where it is asked first.
void InteractionDispatcher::AddInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t priority) {
  o_assert(valid_);
  o_assert(!IsRepeatedArea(area));
  int32_t at = 0;
  while (at < areas.Size() && areas[at].priority <= priority) ++at;
  areas.Insert(at, AreaInfo{area, rect, priority});
}

// Returning at the first match is enough because the add methods assert that an area is listed
// only once. An unknown area is ignored silently.
void InteractionDispatcher::RemoveInteractionArea(InteractionArea* area) {
  o_assert(valid_);
  for (int32_t i = 0; i < defaultAreas.Size(); ++i)
    if (defaultAreas[i] == area) {
      defaultAreas.Erase(i);
      return;
    }
  for (int32_t i = 0; i < areas.Size(); ++i)
    if (areas[i].area == area) {
      areas.Erase(i);
      return;
    }
}

void InteractionDispatcher::AdjustInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t priority) {
  o_assert(valid_);
  for (int32_t i = 0; i < defaultAreas.Size(); ++i)
    if (defaultAreas[i] == area) {
      // Giving a default area a rectangle moves it to the other list. It must leave this one
      // first, or the repeat check in AddInteractionArea would fail.
      defaultAreas.Erase(i);
      AddInteractionArea(area, rect, priority);
      return;
    }
  for (AreaInfo& info : areas)
    if (info.area == area) {
      info.rect = rect;
      info.priority = priority;
      return;
    }
  Log::Warn("InteractionDispatcher no area: %p in dispatcher, adjust does nothing(%s, %d)\n",
            static_cast<void*>(area), VecToString(rect).c_str(), priority);
}

bool InteractionDispatcher::IsRepeatedArea(InteractionArea* area) const {
  for (InteractionArea* a : defaultAreas)
    if (a == area) return true;
  for (const AreaInfo& info : areas)
    if (info.area == area) return true;
  return false;
}

void InteractionDispatcher::Activate() {
  o_assert(valid_);
  // A second call must not subscribe again, as the first pair of ids would be overwritten and
  // could no longer be removed.
  if (active) return;
  active = true;
  if (isRoot) subscribe();
}

void InteractionDispatcher::subscribe() {
  inputSubscription = input().Subscribe([this](const InputEvent& e) { OnInputEvent(e); });
  preRunLoopId = core().PreRunLoop()->Add([this] { Update(); });
}

void InteractionDispatcher::DeActivate() {
  o_assert(valid_);
  if (!active) return;
  active = false;
  if (isRoot) unsubscribe();
}

void InteractionDispatcher::unsubscribe() {
  // Either module may have been discarded before the dispatcher is; its registration is then left
  // alone and only a warning is logged.
  if (input().IsValid())
    input().Unsubscribe(inputSubscription);
  else
    Log::Warn("InteractionDispatcher: DeActivate after input discarded\n");
  if (core().IsValid())
    core().PreRunLoop()->Remove(preRunLoopId);
  else
    Log::Warn("InteractionDispatcher: DeActivate after core discarded\n");
  // These are the values that takeOver reads as not registered.
  inputSubscription = -1;
  preRunLoopId = 0;
}

void InteractionDispatcher::Update() {
  // Copies: an area may change the lists from its Update.
  const Array<AreaInfo> rects = areas;
  const Array<InteractionArea*> defaults = defaultAreas;
  for (int32_t i = rects.Size() - 1; i >= 0; --i) rects[i].area->Update();
  for (int32_t i = defaults.Size() - 1; i >= 0; --i) defaults[i]->Update();
}

// Every area gets the event, rectangles before defaults. An area removed by a handler during the
// pass is still called from the copy, so it must stay alive until the pass ends.
void InteractionDispatcher::broadcast(const InputEvent& event) {
  const Array<AreaInfo> rects = areas;
  const Array<InteractionArea*> defaults = defaultAreas;
  for (int32_t i = rects.Size() - 1; i >= 0; --i) rects[i].area->OnInputEvent(event);
  for (int32_t i = defaults.Size() - 1; i >= 0; --i) defaults[i]->OnInputEvent(event);
}

void InteractionDispatcher::OnInputEvent(const InputEvent& event) {
  // Needed for nested dispatchers above all: their parent calls them directly, whether or not they
  // are active.
  if (!active) return;
  if (event.type == InputEvent::InvalidType) return;
  if (event.type > InputEvent::InvalidType || event.type == InputEvent::NumTypes || event.type < 0) {
    Log::Info("InteractionDispatcher: unknown event type: %d\n", event.type);
    return;
  }
  float px = 0, py = 0;
  switch (event.type) {
    // These events have no position to test, so they go to all areas.
    case InputEvent::KeyDown:
    case InputEvent::KeyUp:
    case InputEvent::KeyRepeat:
    case InputEvent::Character:
    case InputEvent::PanningCancelled:
    case InputEvent::PinchingCancelled:
      broadcast(event);
      return;
    case InputEvent::MouseMove:
      // Uses the point the move came from: at x = 105 after a movement of 10, the area containing
      // 95 gets the event, even if the pointer has just left it.
      px = event.mousePosition[0] - event.mouseMovement[0];
      py = event.mousePosition[1] - event.mouseMovement[1];
      break;
    case InputEvent::MouseButtonDown:
    case InputEvent::MouseButtonUp:
    case InputEvent::MouseScroll:
    case InputEvent::MouseDoubleClick:
      // The position is read from the input module here, not from the event.
      px = input().MousePosition()[0];
      py = input().MousePosition()[1];
      break;
    case InputEvent::TouchDown:
      px = event.touchPosition[0][0];
      py = event.touchPosition[0][1];
      break;
    case InputEvent::Fling:
      // A fling belongs to the area where the finger went down, not where it was lifted.
      px = event.flingDownPosition[0][0];
      py = event.flingDownPosition[0][1];
      break;
    default:
      // Testing the start position of the touch keeps a gesture with the area it began in, even
      // when the finger moves outside.
      px = event.touchStartPosition[0][0];
      py = event.touchStartPosition[0][1];
      break;
  }
  const Array<AreaInfo> rects = areas;
  for (int32_t i = rects.Size() - 1; i >= 0; --i) {
    const glm::vec4& r = rects[i].rect;
    // The rectangle is x, y, width, height, with the far edges excluded: one from 0 with width 100
    // contains 99 but not 100, so neighbours sharing an edge don't both match.
    if (r.x <= px && px < r.x + r.z && r.y <= py && py < r.y + r.w) {
      rects[i].area->OnInputEvent(event);
      // The first hit consumes the event; the defaults below see it only when no rectangle
      // contains the point.
      return;
    }
  }
  const Array<InteractionArea*> defaults = defaultAreas;
  for (int32_t i = defaults.Size() - 1; i >= 0; --i) defaults[i]->OnInputEvent(event);
}

}  // namespace Kestrel
