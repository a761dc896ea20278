/*
 * Blends each frame with the previous output by a weight. UpdateTextures sizes the history,
 * SetInputTexture binds frame and history, and Render draws, then copies the result into the
 * history for the next frame. All of this lives in state_, so one filter object should serve one
 * stream of frames.
 */
#include "Filters/Effect/MotionBlurProFilter.h"

#include "Algo/AccelerationBuffer.h"
#include "Filters/FilterProgram.h"
#include "Gfx/Gfx.h"

namespace olmrender {

namespace {

constexpr filter_program::Block kParams{"FSParams", "_52", 57683234u, 16};

// With weight 0.5, a pixel that turns from 0 to 1 shows 0.5, then 0.75, then 0.875.
const char* const kMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(currentFrameTexture, texcoord);\n"
    "    vec4 p = texture(previousFrameTexture, texcoord);\n"
    "    fragColor = vec4(mix(p.rgb, c.rgb, FSParams[0].x), c.a);\n"
    "}\n";

// An RGBA render target the filter draws into and samples.
constexpr int kHistoryUsage = 9;
constexpr int kHistoryFormat = 13;

}  // namespace

MotionBlurProFilter::MotionBlurProFilter() : state_(std::make_unique<State>()) {}

MotionBlurProFilter::~MotionBlurProFilter() { state_.reset(); }

// Before the first render the value in params is overridden, so blurWeight keeps the copy that
// Render restores.
void MotionBlurProFilter::SetBlurWeight(float weight) {
  state_->blurWeight = weight;
  state_->params[0] = weight;
}

void MotionBlurProFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                         const std::vector<Kestrel::RenderPassItem>&) {
  if (textures.empty()) return;
  const Kestrel::TextureSetup input = gfx().QueryTextureSetup(textures[0]);
  // The stored size starts at 0 x 0, so the first real input also creates the history. This comes
  // before the base call, so that a binding made from there finds the new buffer.
  if (input.Width != state_->historyWidth || input.Height != state_->historyHeight) {
    state_->historyWidth = input.Width;
    state_->historyHeight = input.Height;
    state_->history = std::make_shared<AccelerationBuffer>(input.Width, input.Height, kHistoryUsage, kHistoryFormat,
                                                           AccelerationBuffer::OPENGL);
    state_->history->Init(GetAppContext());
  }
  FilterObject::UpdateTextures(textures);
}

void MotionBlurProFilter::SetInputTexture(const Kestrel::Id& texture) {
  // Slots follow the sampler order in GetShaderSetup: 0 the current frame, 1 the previous one.
  drawState_.FSTexture[0] = texture;
  if (state_->history) drawState_.FSTexture[1] = state_->history->GetKestrelID();
}

void MotionBlurProFilter::Render(const std::array<float, 4>& viewport,
                                 const std::vector<Kestrel::RenderPassItem*>& targets,
                                 const Kestrel::PassAction& action) {
  // A weight of 1 hides the still empty history. It must be set before the base render, because
  // ApplyUniforms uploads params.
  if (state_->firstFrame) state_->params[0] = 1.0f;
  FilterObject::Render(viewport, targets, action);
  if (state_->firstFrame) {
    state_->params[0] = state_->blurWeight;
    state_->firstFrame = false;
  }
  // Copied only after drawing, when the target holds the blended output. An empty list or a null
  // first target passes a default Id.
  if (state_->history) {
    const Kestrel::Id pass = !targets.empty() && targets.front() ? targets.front()->pass : Kestrel::Id();
    state_->history->CopyFromTexture(Kestrel::Id(), pass, false);
  }
}

void MotionBlurProFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, kParams.hash, state_->params.data(), kParams.byteSize);
}

Kestrel::ShaderSetup MotionBlurProFilter::GetShaderSetup() {
  return filter_program::ProgramBuilder("MotionBlurProProgram", kMain)
      .FragmentBlock(kParams)
      .Sampler("currentFrameTexture")
      .Sampler("previousFrameTexture")
      .Build();
}

}  // namespace olmrender
