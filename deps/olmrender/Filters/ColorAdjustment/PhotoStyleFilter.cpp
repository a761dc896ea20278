/*
 * Fills the fragment slots from 1 up with a look's pictures, leaving slot 0 to the input.
 */
#include "Filters/ColorAdjustment/PhotoStyleFilter.h"

#include "Filters/FilterAssets.h"

namespace olmrender {

void LoadPhotoLookImages(const PhotoLook& look, Kestrel::AppContext* appContext, Kestrel::DrawState& drawState) {
  for (size_t i = 0; i < look.images.size(); ++i)
    drawState.FSTexture[i + 1] = LoadFilterAssetTexture(appContext, look.images[i]);
}

}  // namespace olmrender
