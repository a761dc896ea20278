/*
 * Lends offscreen render targets, reusing an idle one of exactly the requested shape and creating
 * a texture with its pass otherwise. A lent item leaves the idle list, so the pool destroys only
 * what has been given back.
 */
#include "Engine/Render/RenderPassPool.h"

namespace Kestrel {

RenderPassItem RenderPassPool::Acquire(int32_t width, int32_t height, bool withDepth, bool multisample,
                                       TextureWrapMode::Code wrap, TextureFilterMode::Code filter) {
  const PixelFormat::Code depthFormat = withDepth ? PixelFormat::DEPTH : PixelFormat::InvalidPixelFormat;
  const uint32_t samples = multisample && gfx().QueryFeature(GfxFeature::MSAARenderTargets) ? 4 : 1;
  for (auto it = items.begin(); it != items.end(); ++it) {
    const TextureSetup& t = it->textureSetup;
    // The filter is part of the shape: a caller asking for nearest sampling
    // must not get a linearly filtering target.
    if (t.Width == width && t.Height == height && t.DepthFormat == depthFormat && t.SampleCount == samples &&
        t.Sampler.WrapU == wrap && t.Sampler.WrapV == wrap && t.Sampler.MagFilter == filter &&
        t.Sampler.MinFilter == filter) {
      // Copied first, because erase destroys the list element.
      RenderPassItem found = *it;
      items.erase(it);
      return found;
    }
  }
  // Capacity is enforced here and not when items are given back. A miss with two idle items and a
  // capacity of 2 drops the one returned longest ago, then creates the new target.
  if (!items.empty() && items.size() >= capacity) {
    if (items.front().label.IsValid()) gfx().DestroyResources(items.front().label);
    items.pop_front();
  }
  // Texture and pass are created under one label, so destroying that label releases both.
  gfx().PushResourceLabel();
  TextureSetup textureSetup = TextureSetup::RenderTarget2D(width, height, PixelFormat::RGBA8, depthFormat);
  textureSetup.Sampler.WrapU = wrap;
  textureSetup.Sampler.WrapV = wrap;
  textureSetup.Sampler.MagFilter = filter;
  textureSetup.Sampler.MinFilter = filter;
  textureSetup.SampleCount = samples;
  const Id texture = gfx().CreateTextureResource(textureSetup, nullptr, 0);
  // With depth, the same texture serves as colour and depth attachment.
  const PassSetup passSetup = PassSetup::From(texture, withDepth ? texture : Id());
  const Id pass = gfx().CreatePassResource(passSetup);
  const ResourceLabel label = gfx().PopResourceLabel();
  return RenderPassItem(pass, textureSetup, passSetup, label);
}

void RenderPassPool::destroyIdle() {
  for (RenderPassItem& item : items) {
    if (!item.label.IsValid()) continue;
    gfx().DestroyResources(item.label);
    item.label = ResourceLabel();
  }
}

void RenderPassPool::Clear() {
  destroyIdle();
  items.clear();
}

}  // namespace Kestrel
