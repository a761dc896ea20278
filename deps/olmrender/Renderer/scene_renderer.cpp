/*
 * Feeds a frame group into a render model and draws that model, with its post filters, into the
 * target pass. UpdateFrameGroup first converts textures to RGB where the group needs it, then
 * hands the group to the model or, for a composite, to its sub-models. Render draws in-pass
 * filters within the model's pass; with any other filter the model goes into an intermediate pass
 * and the filters follow as a chain, the last one writing to the target. For a composite it first
 * calls itself per sub-model. Init comes before both, as it makes the pools they use.
 */
#include "Renderer/scene_renderer.h"

#include <cmath>
#include <list>
#include <vector>

#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/ColorConverterPool.h"
#include "Filters/FilterObject.h"
#include "Gfx/Gfx.h"
#include "RenderModel/composite_render_model.h"
#include "Renderer/sphere_content_rect.h"
#include "Util/KestrelLogger.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

float RoundAway(double v) { return static_cast<float>(std::round(v)); }

// fit(a): the viewport reduced along one axis to the aspect a.
std::array<float, 2> Fit(double a, float vw, float vh) {
  // For a = 2 in 1000x1000, t is 2000, too wide, so the result is 1000x500; for a = 0.5 it is
  // 500x1000.
  const double t = vh * a;
  if (t > vw) return {vw, RoundAway(vw / a)};
  if (t < vw) return {RoundAway(t), vh};
  return {vw, vh};
}

// The input size enlarged along one axis to the aspect a.
std::array<float, 2> Grow(double a, float iw, float ih) {
  // The opposite of Fit, keeping one axis and enlarging the other: 100x100 at a = 2 gives 200x100,
  // and at a = 0.5 gives 100x200.
  const double t = ih * a;
  if (iw > t) return {iw, RoundAway(iw / a)};
  if (iw < t) return {RoundAway(t), ih};
  return {iw, ih};
}

}  // namespace

SceneRenderer::SceneRenderer() { SetupKestrelLogger(); }

SceneRenderer::~SceneRenderer() { Reset(); }

// The names compared with == must match whole, while those searched with find also match inside a
// longer renderer string, such as one with a driver suffix.
bool SceneRenderer::NeedsYuvConversion(const std::string& name) {
  return name == "AMD Radeon(TM) RX Vega 10 Graphics" || name.find("AMD Radeon(TM) RX Vega 8 Graphics") != std::string::npos ||
         name.find("AMD Radeon(TM) Vega 8 Graphics") != std::string::npos || name == "Radeon RX 5500M" ||
         name.find("Radeon RX 560 Series") != std::string::npos;
}

void SceneRenderer::Init(Kestrel::AppContext* appContext, Kestrel::RenderPassItem* target) {
  appContext_ = appContext;
  target_ = target;
  converterPool_ = std::make_unique<ColorConverterPool>(appContext);
  conversionPool_ = std::make_unique<Kestrel::RenderPassPool>(appContext, 10);
  intermediatePool_ = std::make_unique<Kestrel::RenderPassPool>(appContext, 10);
  if (NeedsYuvConversion(gfx().QueryRendererName())) {
    conversionFlags_ |= 1u;
    LLOG(INFO) << "trick flag: convert yuv frames with color converter";
  }
}

void SceneRenderer::Reset() {
  intermediatePool_.reset();
  converterPool_.reset();
  conversionPool_.reset();
  appContext_ = nullptr;
  target_ = nullptr;
}

Kestrel::PassAction SceneRenderer::ClearAction() const {
  return Kestrel::PassAction::Clear(Kestrel::Color{clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]},
                                    1.0f, 0);
}

void SceneRenderer::ClearTarget() {
  gfx().BeginPassWithAction(target_ ? target_->pass : Kestrel::Id(), ClearAction());
  gfx().EndPass();
}

bool SceneRenderer::IsMediaTextureNeedsConvert(const MediaTextureGroup& group) const {
  const auto& frameTextures = group.GetFrameTextures();
  for (const auto& frameTexture : frameTextures) {
    CHECK(frameTexture != nullptr);
    for (const TextureData& textureData : frameTexture->GetTextureDatas()) {
      CHECK(textureData.mediaTexture != nullptr);
      const int kind = textureData.mediaTexture->GetNativeTextureType();
      if (kind != Kestrel::TextureType::Texture2D && kind != Kestrel::TextureType::TextureExternal) return true;
      if (textureData.mediaTexture->GetSubPlaneCount() > 0 && (conversionFlags_ & 1u)) return true;
    }
  }
  // Mixed formats in one group also force a conversion, since a textured render object draws a
  // frame through one pipeline picked by format and refuses a mix. An empty group is a fatal
  // check.
  CHECK(!frameTextures.empty());
  const MediaTexture* reference = frameTextures.front()->GetTextureDatas().front().mediaTexture.get();
  for (const auto& texture : group.GetMediaTextures())
    if (!MediaTexture::IsSameFormat(reference, texture.get())) return true;
  return false;
}

std::shared_ptr<MediaTextureGroup> SceneRenderer::ConvertMediaTextureGroup(const MediaTextureGroup& group) {
  std::vector<std::shared_ptr<MediaTexture>> converted;
  std::vector<std::shared_ptr<ColorConverter>> used;
  std::vector<Kestrel::RenderPassItem> passes;
  for (const auto& texture : group.GetMediaTextures()) {
    if (texture->GetFormatName() == "RGB") {
      converted.push_back(texture);
      continue;
    }
    std::shared_ptr<ColorConverter> converter = converterPool_->Acquire(*texture);
    if (!converter) {
      LLOG(ERROR) << "no colour converter for a " << texture->GetFormatName() << " texture, drawn as it is";
      converted.push_back(texture);
      continue;
    }
    texture->Convert(converter.get());
    Kestrel::RenderPassItem pass =
        conversionPool_->Acquire(texture->GetWidth(), texture->GetHeight(), false, false,
                                 Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear);
    gfx().BeginPass(pass.pass);
    converter->Convert();
    gfx().EndPass();
    texture->SubmitDraw();
    auto rgb = std::make_shared<MediaTexture>(&gfx(), texture->GetWidth(), texture->GetHeight(), nullptr,
                                              pass.Texture());
    // The conversion pass has the source's own width and height, so rotation, flip and transform
    // are still to be applied by the model; without these copies the picture would lose its
    // orientation.
    rgb->SetRotation(texture->GetRotation());
    rgb->SetVerticalFlip(texture->IsVerticalFlip());
    rgb->SetTextureTransform(texture->GetTextureTransform());
    converted.push_back(rgb);
    used.push_back(converter);
    passes.push_back(pass);
  }
  // Converters and passes go back only after the loop: returned inside it, a pass could be
  // acquired again for the next texture of the same size and overwrite a picture not drawn yet.
  // Clearing first drops entries this frame did not use. The pooled passes still hold the result's
  // pictures, so a later conversion may overwrite them.
  converterPool_->Clear();
  for (auto& converter : used) converterPool_->Add(converter);
  conversionPool_->Clear();
  for (const auto& pass : passes) conversionPool_->Add(pass);
  auto result = std::make_shared<MediaTextureGroup>(group.GetSampleGroup(), converted);
  for (size_t i = 0; i < group.GetFrameTextureCount() && i < result->GetFrameTextureCount(); ++i) {
    for (const auto& side : group.GetFrameTextures()[i]->GetAllSideData())
      result->GetFrameTexture(static_cast<int>(i))->AddSideData(side);
  }
  return result;
}

bool SceneRenderer::UpdateFrameGroup(const std::shared_ptr<RenderModel>& model,
                                     std::shared_ptr<MediaTextureGroup> group) {
  if (!group) return false;
  if (IsMediaTextureNeedsConvert(*group)) group = ConvertMediaTextureGroup(*group);
  // A composite gets its own textures later, from RenderSubModels; the frame group goes to its
  // sub-models, and the group time is not set here.
  if (CompositeRenderModel* composite = model->AsCompositeRenderModel()) {
    return composite->UpdateSubModelsInputTextureGroup(group);
  }
  const bool taken = model->UpdateMediaTextures(group->GetFrameTextures(), group->GetSampleTime());
  model->SetGroupTime(group->GetMediaTimeMs());
  return taken;
}

void SceneRenderer::RenderToViewport(const Viewport& viewport, const std::shared_ptr<RenderModel>& model) {
  if (!model) {
    ClearTarget();
    return;
  }
  Render(model, viewport, target_);
}

void SceneRenderer::Render(const std::shared_ptr<RenderModel>& model, const Viewport& vp,
                           Kestrel::RenderPassItem* target) {
  // An empty viewport leaves the target untouched, not even cleared.
  if (vp[2] <= 0 || vp[3] <= 0) return;
  const bool multisample = gfx().GfxSetup().SampleCount > 1;
  std::vector<Kestrel::RenderPassItem> subModelPasses;
  if (CompositeRenderModel* composite = model->AsCompositeRenderModel())
    subModelPasses = RenderSubModels(*composite, vp, multisample);
  // The composite samples these passes, so they may return to the pool only once it has been drawn
  // or the draw is given up.
  const auto releaseSubModelPasses = [this, &subModelPasses] {
    for (const auto& pass : subModelPasses) intermediatePool_->Add(pass);
    subModelPasses.clear();
  };
  const Kestrel::PassAction clear = ClearAction();
  // A copy, because the code below erases filters as it uses them and the model must keep its list
  // for the next frame.
  std::list<std::shared_ptr<FilterObject>> filters(model->GetPostFilters().begin(), model->GetPostFilters().end());
  const auto firstNormal = [&filters] {
    for (auto it = filters.begin(); it != filters.end(); ++it)
      if (!(*it)->IsInPassFilter()) return it;
    return filters.end();
  };

  auto normal = firstNormal();
  if (normal == filters.end()) {
    // The record is a local, so the model's pointer to it is set back to null before it goes out
    // of scope.
    const RenderPassRecord record{target ? target->pass : Kestrel::Id(), clear};
    model->SetRenderPass(&record);
    model->RenderScene(vp);
    for (const auto& filter : filters) {
      filter->SetAppContext(appContext_);
      filter->Draw(vp);
    }
    model->SetRenderPass(nullptr);
    releaseSubModelPasses();
    return;
  }

  // The model's content size, then the pass it renders into.
  const auto fixed = model->GetFixedContentSize();
  Viewport mv;
  float n, m;
  if (fixed[0] > 0 && fixed[1] > 0) {
    const Viewport c = model->GetContentViewport({0, 0, fixed[0], fixed[1]});
    n = std::min(c[2], fixed[0]);
    m = std::min(c[3], fixed[1]);
    mv = {c[2] > n ? c[0] : 0.0f, c[3] > m ? c[1] : 0.0f, c[2], c[3]};
  } else {
    // The pass covers just the visible content, without bars around it. For a viewport 1000 wide,
    // content 1200 wide gives n = 1000 and an x of -100, cropping both sides alike; content 800
    // wide gives n = 800 and an x of 0.
    const Viewport c = model->GetContentViewport(vp);
    n = std::min(c[2], vp[2]);
    m = std::min(c[3], vp[3]);
    mv = {c[2] > n ? std::round(-(c[2] - n) * 0.5f) : 0.0f, c[3] > m ? std::round(-(c[3] - m) * 0.5f) : 0.0f, c[2],
          c[3]};
  }
  if (n <= 0 || m <= 0) {
    releaseSubModelPasses();
    return;
  }
  Kestrel::RenderPassItem input = intermediatePool_->Acquire(static_cast<int>(n), static_cast<int>(m), true,
                                                             multisample, Kestrel::TextureWrapMode::ClampToEdge,
                                                             Kestrel::TextureFilterMode::Linear);
  {
    const RenderPassRecord record{input.pass, clear};
    model->SetRenderPass(&record);
    model->RenderScene(mv);
    // Erasing leaves normal valid, as a std::list erase invalidates only the erased iterator.
    // Afterwards normal is the first entry.
    for (auto it = filters.begin(); it != normal;) {
      (*it)->SetAppContext(appContext_);
      (*it)->Draw(vp);
      it = filters.erase(it);
    }
    model->SetRenderPass(nullptr);
  }
  releaseSubModelPasses();
  std::shared_ptr<FilterObject> filter = *normal;
  filters.erase(normal);
  std::array<float, 2> inputSize{n, m};

  while (filter) {
    filter->SetAppContext(appContext_);
    filter->frameTime_ = model->GetCurrentFramePts();
    filter->mediaTimeMs_ = model->GetGroupTime();
    filter->prevSrcSerialId_ = filter->srcSerialId_;
    filter->srcSerialId_ = model->GetCurrentMediaTextureSrcSerialId();
    auto nextIt = firstNormal();
    const std::shared_ptr<FilterObject> next = nextIt == filters.end() ? nullptr : *nextIt;

    std::array<float, 2> out;
    const float iw = inputSize[0], ih = inputSize[1];
    // For an input of 640x480 and a viewport of 1920x1080, the input aspect gives 640x480 or,
    // fitted, 1440x1080; the screen aspect gives 1920x1080 or, grown, 853x480. A fixed size wins
    // over both modes, and any other aspect mode is a fatal check.
    if (filter->hasFixedOutputSize_) {
      out = filter->GetFixedOutputSize();
    } else if (filter->aspectMode_ == AspectMode::EQUAL_INPUT) {
      out = filter->resolutionMode_ == SizeMode::EQUAL_INPUT ? std::array<float, 2>{iw, ih}
                                                             : Fit(static_cast<double>(iw / ih), vp[2], vp[3]);
    } else {
      const int32_t aspectMode = filter->aspectMode_;
      CHECK(aspectMode == AspectMode::EQUAL_SCREEN);
      out = filter->resolutionMode_ == SizeMode::EQUAL_SCREEN ? std::array<float, 2>{vp[2], vp[3]}
                                                              : Grow(static_cast<double>(vp[2] / vp[3]), iw, ih);
    }
    if (out[0] <= 0 || out[1] <= 0) {
      intermediatePool_->Add(input);
      return;
    }
    Kestrel::RenderPassItem output;
    std::vector<Kestrel::RenderPassItem*> targets;
    Viewport rect;
    if (next) {
      output = intermediatePool_->Acquire(static_cast<int>(out[0]), static_cast<int>(out[1]), true, multisample,
                                          Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear);
      targets.push_back(&output);
      rect = {0, 0, out[0], out[1]};
      if (const auto region = SphereContentRect(*model, out[0], out[1])) filter->SetValidRect(*region);
    } else {
      // The last filter's picture is centred in the viewport by its aspect: 640x480 in {0, 0,
      // 1920, 1080} fits as 1440x1080, with x = 960 - 720 = 240 and y = 0.
      const auto fit = Fit(static_cast<double>(out[0]) / out[1], vp[2], vp[3]);
      rect = {std::round(vp[2] * 0.5f + vp[0] - fit[0] * 0.5f), std::round(vp[3] * 0.5f + vp[1] - fit[1] * 0.5f),
              fit[0], fit[1]};
      targets.push_back(target);
      if (const auto region = SphereContentRect(*model, fit[0], fit[1])) filter->SetValidRect(*region);
    }
    filter->UpdateTextures({input.Texture()}, {input});
    filter->Render(rect, targets, clear);
    // Stops at next, or empties the list when there is none, so the front entry is next when it is
    // erased below. In-pass filters met here are left out of this draw.
    for (auto it = filters.begin(); it != filters.end() && *it != next;) {
      LLOG(ERROR) << "in pass filter after a normal filter is not support currently";
      it = filters.erase(it);
    }
    if (next) filters.erase(filters.begin());
    // Returned only after Render has read it and before the next Acquire, so a chain of any length
    // holds at most two passes at a time.
    intermediatePool_->Add(input);
    if (!next) return;
    filter = next;
    input = output;
    inputSize = out;
  }
}

std::vector<Kestrel::RenderPassItem> SceneRenderer::RenderSubModels(CompositeRenderModel& composite, const Viewport& vp,
                                                                     bool multisample) {
  const float ratio = static_cast<float>(gfx().PassAttrs().DevicePixelRatio);
  const glm::vec4 parent(0.0f, 0.0f, vp[2], vp[3]);
  FrameTextures inputs;
  std::vector<Kestrel::RenderPassItem> passes;
  for (const CompositeRenderModel::SubModel& sub : composite.GetSetup().subModels) {
    // Boxes are resolved against the viewport's size alone, from the origin, since each sub-model
    // draws into a pass of its own.
    const glm::vec4 r = sub.layout.ResolveBottomUp(parent, ratio);
    // At least 1x1, so a box of width 0 still gets a pass and an input although Render draws
    // nothing for it; the inputs stay in step with the order of the sub-models.
    const int w = std::max(1, static_cast<int>(r[2]));
    const int h = std::max(1, static_cast<int>(r[3]));
    Kestrel::RenderPassItem pass =
        intermediatePool_->Acquire(w, h, true, multisample, static_cast<Kestrel::TextureWrapMode::Code>(sub.wrapMode),
                                   Kestrel::TextureFilterMode::Linear);
    Render(sub.renderModel, {0.0f, 0.0f, r[2], r[3]}, &pass);
    TextureData entry;
    entry.mediaTexture = std::make_shared<MediaTexture>(&gfx(), w, h, nullptr, pass.Texture());
    inputs.push_back(std::make_shared<FrameTextureData>(std::vector<TextureData>{entry}));
    passes.push_back(pass);
  }
  composite.UpdateMediaTextures(inputs, cvn::MediaSampleTime(0, 0.0, -1.0));
  // The composite's inputs refer to these passes, so the caller holds them until its scene is
  // drawn.
  return passes;
}

}  // namespace olmrender
