/*
 * Keeps one process-wide asset folder and turns pictures into clamped, linearly filtered textures.
 * File names are appended directly to the folder, so the setter makes sure it ends in a slash.
 */
#include "Filters/FilterAssets.h"

#include "Source/image_asset.h"
#include "Util/texture_creation.h"

namespace olmrender {
namespace {

const char* const kDefaultAssetsDir = "./FilterAssets/";

// Built on first use, so static initialisers of other files may call it too.
std::string& AssetsDir() {
  static std::string dir = kDefaultAssetsDir;
  return dir;
}

}  // namespace

void SetFilterAssetsDir(const std::string& dir) {
  // Tested first because back() on an empty string is undefined. "luts" becomes "luts/", and
  // "luts/" stays.
  if (dir.empty())
    AssetsDir() = kDefaultAssetsDir;
  else if (dir.back() != '/')
    AssetsDir() = dir + "/";
  else
    AssetsDir() = dir;
}

const std::string& GetFilterAssetsDir() { return AssetsDir(); }

Kestrel::Id CreateFilterTexture(Kestrel::Gfx& gfx, ImageAsset* asset, bool keepRows) {
  Kestrel::TextureSetup hint =
      Kestrel::TextureSetup::FromPixelData2D(1, 1, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
  hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
  Kestrel::TextureSetup created;
  // The texture routine's switch says the rows are already in GL order.
  return CreateTextureWithAsset(gfx, asset, hint, &created, keepRows);
}

Kestrel::Id LoadFilterAssetTexture(Kestrel::AppContext* appContext, const std::string& name) {
  // The asset is a local, alive only until the texture has been created.
  ImageAsset asset(GetFilterAssetsDir() + name, kNoNetworkId);
  return CreateFilterTexture(*appContext->gfx(), &asset, true);
}

}  // namespace olmrender
