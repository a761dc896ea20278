/*
 * Creates the three modules with the context and deletes them with it, Core first; the platform
 * record is released last.
 */
#include "Engine/Render/AppContext.h"

namespace Kestrel {

AppContext::AppContext() : core_(new Kestrel::Core()), gfx_(new Kestrel::Gfx()), input_(new Kestrel::Input()) {}

AppContext::~AppContext() {
  delete core_;
  delete gfx_;
  delete input_;
  platformData_.reset();
}

void AppContext::SetPlatformData(const Ptr<PlatformData>& data) {
  if (platformData_ == data) return;
  platformData_ = data;
}

}  // namespace Kestrel
