// Callbacks that modules register around a frame; changes take effect at
// the next update, so a running iteration is never disturbed.
#pragma once

#include <functional>

#include "Core/Containers/Map.h"
#include "Core/Containers/Set.h"

namespace Kestrel {

class RunLoop {
 public:
  using Func = std::function<void()>;
  using Id = int32_t;

  RunLoop();
  Id Add(Func func);
  // Removing an id twice before the next update ends the program.
  void Remove(Id id);
  bool HasCallback(Id id) const;
  void Run();

 private:
  struct item {
    Func func;
    bool valid = false;
  };
  void update();

  Id curId = 0;
  Map<Id, item> callbacks;
  Map<Id, item> toAdd;
  Set<Id> toRemove;
};

}  // namespace Kestrel
