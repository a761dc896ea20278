/*
 * Checks which areas receive an input event, in what order, and when a dispatcher listens at all.
 * Recording areas append to a shared journal, and the tests compare it after feeding events either
 * straight into the dispatcher or through the input manager it subscribes to. The fixture sets up
 * core before input and discards them in reverse, with a fresh context and an empty journal for
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Core.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Input/Input.h"
#include "Input/private/inputMgr.h"
#include "kestrel_death.h"

using namespace Kestrel;

namespace {

std::vector<std::string> journal;

// Records "name:type" for an event, with the type as its enum number, and "name:update" for an
// update. It is always active, so the dispatcher alone decides what arrives.
struct Area : InteractionArea {
  explicit Area(std::string name) : name(std::move(name)) {}
  void OnInputEvent(const InputEvent& e) override { journal.push_back(name + ":" + std::to_string(e.type)); }
  void Activate() override {}
  void DeActivate() override {}
  bool IsActive() override { return true; }
  void Update() override { journal.push_back(name + ":update"); }
  std::string name;
};

InputEvent At(InputEvent::Type type, float x, float y) {
  InputEvent e;
  e.type = type;
  // Start, current and fling-down position get the same point, so the hit test finds the same area
  // whichever of them it reads for the event type.
  e.touchStartPosition[0][0] = e.touchPosition[0][0] = e.flingDownPosition[0][0] = x;
  e.touchStartPosition[0][1] = e.touchPosition[0][1] = e.flingDownPosition[0][1] = y;
  return e;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal.clear();
    ctx.core()->Setup();
    ctx.input()->Setup(&ctx, InputSetup());
  }
  void TearDown() override {
    ctx.input()->Discard();
    ctx.core()->Discard();
  }
  AppContext ctx;
};

}  // namespace

TEST_F(DispatcherTest, PriorityOrderAndEdges) {
  InteractionDispatcher d(&ctx);
  EXPECT_TRUE(d.IsActive());
  Area a("a"), b("b"), c("c"), def("def");
  // Areas are kept in ascending priority, and equal priorities keep their insertion order: b (1),
  // a (5), c (5). The hit test walks from the end, so c is asked before a, and a before b.
  d.AddInteractionArea(&a, {0, 0, 100, 100}, 5);
  d.AddInteractionArea(&b, {0, 0, 100, 100}, 1);
  d.AddInteractionArea(&c, {0, 0, 50, 50}, 5);
  d.AddDefaultInteractionArea(&def);
  ASSERT_EQ(d.Areas().Size(), 3);
  EXPECT_EQ(d.Areas()[0].area, &b);
  EXPECT_EQ(d.Areas()[1].area, &a);
  EXPECT_EQ(d.Areas()[2].area, &c);

  // The left and top edges belong to a rectangle, the right and bottom ones do not: (0, 0) hits c,
  // x = 50 falls through to a, and x = 100 reaches only the default area.
  struct Case { float x, y; const char* who; } cases[] = {
      {10, 10, "c"}, {0, 0, "c"}, {50, 10, "a"}, {10, 50, "a"}, {99.9f, 99.9f, "a"}, {100, 10, "def"}, {10, 100, "def"}};
  for (const Case& k : cases) {
    journal.clear();
    d.OnInputEvent(At(InputEvent::TouchDown, k.x, k.y));
    ASSERT_EQ(journal.size(), 1u) << k.x << "," << k.y;
    EXPECT_EQ(journal[0], std::string(k.who) + ":11") << k.x << "," << k.y;
  }

  // A move is tested where it started.
  journal.clear();
  InputEvent move;
  move.type = InputEvent::MouseMove;
  move.mousePosition[0] = 150;
  move.mousePosition[1] = 60;
  // Position minus movement gives the start: 150 - 80 = 70, so the test point is (70, 60), inside
  // a but outside c. The end point would have gone to the default area.
  move.mouseMovement[0] = 80;
  d.OnInputEvent(move);
  EXPECT_EQ(journal, (std::vector<std::string>{"a:4"}));

  // Buttons use the module's mouse position.
  journal.clear();
  const float p[2] = {20, 20};
  ctx.input()->Manager()->onMouseMove(p);  // through the subscription: MouseMove from (0, 0) goes to c
  ctx.input()->Manager()->onMouseButtonDown(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"c:4", "c:5"}));

  // Keys reach everyone: rectangle areas first, each list from its end.
  journal.clear();
  ctx.input()->Manager()->onKeyDown(3);
  EXPECT_EQ(journal, (std::vector<std::string>{"c:0", "a:0", "b:0", "def:0"}));

  // The pre-run loop drives Update in the same order.
  journal.clear();
  ctx.core()->PreRunLoop()->Run();
  EXPECT_EQ(journal, (std::vector<std::string>{"c:update", "a:update", "b:update", "def:update"}));

  // The areas are declared after the dispatcher and die before it, so they are taken out while
  // their pointers are still valid.
  for (Area* area : {&a, &b, &c, &def}) d.RemoveInteractionArea(area);
}

TEST_F(DispatcherTest, AdjustRemoveAndUnknownTypes) {
  InteractionDispatcher d(&ctx);
  Area a("a"), b("b"), stranger("s");
  d.AddDefaultInteractionArea(&a);
  d.AddInteractionArea(&b, {0, 0, 10, 10}, 3);
  // Adjusting a default area gives it a rectangle and moves it to the other list, so it is never
  // in both.
  d.AdjustInteractionArea(&a, {100, 100, 10, 10}, 1);
  EXPECT_EQ(d.DefaultAreas().Size(), 0);
  ASSERT_EQ(d.Areas().Size(), 2);
  EXPECT_EQ(d.Areas()[0].area, &a);
  // The new priority 9 does not reorder the list. Area a stays at index 0, and b at the end is
  // still asked first.
  d.AdjustInteractionArea(&a, {0, 0, 10, 10}, 9);  // stays in place: b still wins
  EXPECT_EQ(d.Areas()[0].area, &a);
  d.OnInputEvent(At(InputEvent::Tapped, 5, 5));
  EXPECT_EQ(journal, (std::vector<std::string>{"b:9"}));

  testing::internal::CaptureStdout();
  // Removing an area that was never added and dispatching the invalid type are both silent no-ops.
  d.RemoveInteractionArea(&stranger);
  InputEvent e;
  e.type = InputEvent::InvalidType;
  d.OnInputEvent(e);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  e.type = InputEvent::NumTypes;
  d.OnInputEvent(e);
  // An unregistered area is not added by adjusting it; the call is only logged, and the list keeps
  // its two entries.
  d.AdjustInteractionArea(&stranger, {1, 2, 3, 4}, 7);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("InteractionDispatcher: unknown event type: 21"), std::string::npos);
  EXPECT_NE(log.find("adjust does nothing(vec4(1.000000, 2.000000, 3.000000, 4.000000), 7)"), std::string::npos);
  EXPECT_EQ(d.Areas().Size(), 2);
  d.RemoveInteractionArea(&a);
  d.RemoveInteractionArea(&b);
}

TEST_F(DispatcherTest, InactiveAndNested) {
  InteractionDispatcher root(&ctx);
  // A nested dispatcher gets input from its parent instead of subscribing itself. Otherwise the
  // key press below would be recorded twice.
  InteractionDispatcher nested = InteractionDispatcher::Nested(&ctx);
  Area inner("inner");
  nested.AddDefaultInteractionArea(&inner);
  root.AddDefaultInteractionArea(&nested);
  ctx.input()->Manager()->onKeyDown(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"inner:0"}));
  journal.clear();
  nested.DeActivate();
  ctx.input()->Manager()->onKeyDown(1);
  ctx.core()->PreRunLoop()->Run();
  EXPECT_EQ(journal, (std::vector<std::string>{"inner:update"}));  // Update ignores activity

  // A moved dispatcher keeps receiving through new subscriptions.
  journal.clear();
  nested.Activate();
  // The single journal entry after the move shows that the old subscription is gone and exactly
  // one new one is in place.
  InteractionDispatcher moved(std::move(root));
  ctx.input()->Manager()->onKeyDown(2);
  EXPECT_EQ(journal, (std::vector<std::string>{"inner:0"}));
  moved.DeActivate();
  journal.clear();
  ctx.input()->Manager()->onKeyDown(2);
  EXPECT_TRUE(journal.empty());
}

TEST(Dispatcher, WithoutInputStaysInactive) {
  // Core is set up but input is not, so there is nothing to subscribe to: the dispatcher logs this
  // and stays inactive.
  AppContext ctx;
  ctx.core()->Setup();
  testing::internal::CaptureStdout();
  InteractionDispatcher d(&ctx);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("input not setup yet"), std::string::npos);
  EXPECT_FALSE(d.IsActive());
  ctx.core()->Discard();
}

// An area that removes itself and adds another while the event is delivered.
TEST_F(DispatcherTest, ListsChangedDuringTheWalk) {
  InteractionDispatcher d(&ctx);
  struct SelfRemoving : Area {
    SelfRemoving(InteractionDispatcher* d, Area* other) : Area("self"), d(d), other(other) {}
    void OnInputEvent(const InputEvent& e) override {
      Area::OnInputEvent(e);
      // The list changes in the middle of delivery. The walk must still reach "first", and "late"
      // must wait for the next event, where it comes first as the newest entry.
      d->RemoveInteractionArea(this);
      d->AddDefaultInteractionArea(other);
    }
    InteractionDispatcher* d;
    Area* other;
  };
  Area first("first"), late("late");
  SelfRemoving self(&d, &late);
  d.AddDefaultInteractionArea(&first);
  d.AddDefaultInteractionArea(&self);
  ctx.input()->Manager()->onKeyDown(4);
  EXPECT_EQ(journal, (std::vector<std::string>{"self:0", "first:0"}));
  journal.clear();
  ctx.input()->Manager()->onKeyDown(4);
  EXPECT_EQ(journal, (std::vector<std::string>{"late:0", "first:0"}));
  d.RemoveInteractionArea(&first);
  d.RemoveInteractionArea(&late);
}

// An area may be registered once across both lists, so adding a default area with a rectangle
// aborts.
TEST_F(DispatcherTest, MisuseAborts) {
  EXPECT_KESTREL_DEATH(
      {
        InteractionDispatcher d(&ctx);
        Area a("a");
        d.AddDefaultInteractionArea(&a);
        d.AddInteractionArea(&a, {0, 0, 1, 1}, 0);
      },
      "!IsRepeatedArea\\(area\\)");
  // A dispatcher that has been moved from refuses new areas.
  EXPECT_KESTREL_DEATH(
      {
        InteractionDispatcher d(&ctx);
        InteractionDispatcher moved(std::move(d));
        Area a("a");
        d.AddDefaultInteractionArea(&a);
      },
      "valid_");
}
