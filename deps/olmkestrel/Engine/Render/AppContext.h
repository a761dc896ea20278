// One self-contained graphics environment: its Core, Gfx and Input modules
// and the platform record. The modules are constructed, not set up.
#pragma once

#include "Core/Core.h"
#include "Engine/Render/PlatformData.h"
#include "Gfx/Gfx.h"
#include "Input/Input.h"

namespace Kestrel {

class AppContext {
 public:
  AppContext();
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  Kestrel::Core* core() const { return core_; }
  Kestrel::Gfx* gfx() const { return gfx_; }
  Kestrel::Input* input() const { return input_; }
  PlatformData* platformData() const { return platformData_.get(); }
  void SetPlatformData(const Ptr<PlatformData>& data);

 private:
  Ptr<PlatformData> platformData_;
  Kestrel::Core* core_;
  Kestrel::Gfx* gfx_;
  Kestrel::Input* input_;
};

}  // namespace Kestrel
