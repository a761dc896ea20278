#include "Core/RunLoop.h"

namespace Kestrel {

RunLoop::RunLoop() {
  callbacks.SetGrowth(16, 1 << 16);
  toAdd.SetGrowth(16, 1 << 16);
  toRemove.SetGrowth(16, 1 << 16);
}

RunLoop::Id RunLoop::Add(Func func) {
  const Id id = ++curId;
  toAdd.Add(id, item{std::move(func), false});
  return id;
}

void RunLoop::Remove(Id id) { toRemove.Insert(id); }

bool RunLoop::HasCallback(Id id) const { return callbacks.Contains(id) || toAdd.Contains(id); }

void RunLoop::update() {
  for (const Id id : toRemove) {
    if (callbacks.Contains(id))
      callbacks.Erase(id);
    else if (toAdd.Contains(id))
      toAdd.Erase(id);
  }
  toRemove.Clear();
  for (int32_t i = 0; i < toAdd.Size(); ++i) {
    item entry = toAdd.ValueAtIndex(i);
    entry.valid = true;
    callbacks.Add(toAdd.KeyAtIndex(i), entry);
  }
  toAdd.Clear();
}

void RunLoop::Run() {
  update();
  for (int32_t i = 0; i < callbacks.Size(); ++i) {
    if (callbacks.ValueAtIndex(i).valid) callbacks.ValueAtIndex(i).func();
  }
  update();
}

}  // namespace Kestrel
