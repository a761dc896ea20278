// Routes a context's input events to interaction areas: rectangle areas get
// the events that start inside them, the highest priority first; default
// areas get the rest and every event without a position. A root dispatcher
// subscribes to the Input module and the Core's pre-run loop; a nested one
// is driven by the dispatcher it was added to. Areas are not owned.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>

#include "Core/Assertion.h"
#include "Core/Containers/Array.h"
#include "Engine/Control/InteractionArea.h"
#include "Engine/Render/AppContext.h"

namespace Kestrel {

class InteractionDispatcher : public InteractionArea {
 public:
  struct AreaInfo {
    InteractionArea* area = nullptr;
    glm::vec4 rect{0.0f};
    int32_t priority = 0;
  };

  explicit InteractionDispatcher(AppContext* context) : InteractionDispatcher(context, true) {}
  static InteractionDispatcher Nested(AppContext* context) { return InteractionDispatcher(context, false); }
  InteractionDispatcher(AppContext* context, bool isRoot);
  InteractionDispatcher(InteractionDispatcher&& other) noexcept;
  InteractionDispatcher& operator=(InteractionDispatcher&& other) noexcept;
  InteractionDispatcher(const InteractionDispatcher&) = delete;
  InteractionDispatcher& operator=(const InteractionDispatcher&) = delete;
  ~InteractionDispatcher() override;

  void AddDefaultInteractionArea(InteractionArea* area);
  void AddInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t priority);
  void RemoveInteractionArea(InteractionArea* area);
  void AdjustInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t priority);
  bool IsRepeatedArea(InteractionArea* area) const;

  void OnInputEvent(const InputEvent& event) override;
  void Activate() override;
  void DeActivate() override;
  bool IsActive() override { return active; }
  void Update() override;

  const Array<InteractionArea*>& DefaultAreas() const { return defaultAreas; }
  const Array<AreaInfo>& Areas() const { return areas; }

 private:
  Kestrel::Input& input() {
    o_assert(this->appContext);
    return *appContext->input();
  }
  Kestrel::Core& core() {
    o_assert(this->appContext);
    return *appContext->core();
  }
  void subscribe();
  void unsubscribe();
  void takeOver(InteractionDispatcher& other);
  void broadcast(const InputEvent& event);

  bool valid_ = true;
  bool active = false;
  bool isRoot;
  int32_t inputSubscription = -1;
  int32_t preRunLoopId = 0;
  Array<InteractionArea*> defaultAreas;
  Array<AreaInfo> areas;
  AppContext* appContext;
};

}  // namespace Kestrel
