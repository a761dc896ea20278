// The folder the filters read their look-up pictures from, and the textures
// they make of pictures: from a file of that folder or from an image asset.
#pragma once

#include <string>

#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"

namespace olmrender {

class ImageAsset;

// "./FilterAssets/" from start-up on; an empty text restores it, a text
// without a final "/" gets one. Set at start-up, before any filter loads.
void SetFilterAssetsDir(const std::string& dir);
const std::string& GetFilterAssetsDir();

// A texture of the picture `name` of the asset folder, its first row at
// v = 0, sampled linearly and clamped at the edges; the invalid Id (the
// texture routine logs why) when the file cannot be read or decoded. The
// texture carries the resource label that is current.
Kestrel::Id LoadFilterAssetTexture(Kestrel::AppContext* appContext, const std::string& name);

// The same for an image asset; `keepRows` puts the picture's first row at
// v = 0, else at v = 1. A null asset gives the invalid Id.
Kestrel::Id CreateFilterTexture(Kestrel::Gfx& gfx, ImageAsset* asset, bool keepRows);

}  // namespace olmrender
