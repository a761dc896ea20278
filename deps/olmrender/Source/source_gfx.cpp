/*
 * Reaches the graphics object through the source's context, asserting that one is set.
 */
#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Source/source.h"

namespace olmrender {

Kestrel::Gfx* Source::gfx() const {
  o_assert(this->appContext);
  return appContext->gfx();
}

}  // namespace olmrender
