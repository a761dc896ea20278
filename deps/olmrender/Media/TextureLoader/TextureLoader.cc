/*
 * Gives loaders a default Finish that waits with glFinish.
 */
#include "Media/TextureLoader/TextureLoader.h"

#include "Gfx/private/gl/gl.h"

namespace olmrender {

void TextureLoader::Finish() { glFinish(); }

}  // namespace olmrender
