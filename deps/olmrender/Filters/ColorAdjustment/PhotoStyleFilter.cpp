#include "Filters/ColorAdjustment/PhotoStyleFilter.h"

#include "Filters/FilterAssets.h"

namespace olmrender {

void PhotoStyleFilter::InitResources() {
  for (size_t i = 0; i < look_.images.size(); ++i)
    drawState_.FSTexture[i + 1] = LoadFilterAssetTexture(appContext_, look_.images[i]);
  FilterObject::InitResources();
}

}  // namespace olmrender
