/*
 * Attaches a filter to an app context, builds its quad, program and pipeline there, and draws
 * them. SetAppContext runs InitResources between a label push and pop, and keeps the popped label
 * for destroying the resources later. Render chooses the pass, fits the pipeline to it and calls
 * Draw, which binds drawState_ and lets the subclass set its uniforms. The program comes from the
 * pure virtual GetShaderSetup, which a base constructor could not call, so creation waits for the
 * attachment.
 */
#include "Filters/FilterObject.h"

#include <cmath>
#include <cstring>

#include <glm/vec4.hpp>

#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
constexpr float kCornerPositions[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
constexpr float kCornerUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// One language with vertex byte code or source is enough; the fragment stage is not examined.
bool IsShaderSetupValid(const Kestrel::ShaderSetup& setup) {
  for (Kestrel::ShaderLang::Code lang = 0; lang < Kestrel::ShaderLang::NumShaderLangs; ++lang) {
    const void* code = nullptr;
    uint32_t size = 0;
    setup.VertexShaderByteCode(lang, code, size);
    if ((code && size > 0) || !setup.VertexShaderSource(lang).Empty()) return true;
  }
  return false;
}

// Halves round away from zero: 2.5 gives 3 and -0.5 gives -1.
int32_t Nearest(float v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

FilterObject::~FilterObject() {
  if (resourceLabel_.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(resourceLabel_);
}

void FilterObject::SetAppContext(Kestrel::AppContext* appContext) {
  if (inited_ && appContext == appContext_) return;
  if (resourceLabel_.IsValid()) {
    // gfx() still resolves to the old context here, so this has to come before appContext_
    // changes.
    gfx().DestroyResources(resourceLabel_);
    resourceLabel_ = Kestrel::ResourceLabel();
  }
  appContext_ = appContext;
  gfx().PushResourceLabel();
  InitResources();
  resourceLabel_ = gfx().PopResourceLabel();
  inited_ = true;
}

std::array<float, 2> FilterObject::GetFixedOutputSize() const {
  CHECK(hasFixedOutputSize_);
  return fixedOutputSize_;
}

void FilterObject::UpdateQuadVertices() {
  for (int i = 0; i < 4; ++i) {
    // With w at 1 the matrix's translation counts: a shift of 0.5 in x turns u from 0..1 into
    // 0.5..1.5. The positions stay untransformed.
    const glm::vec4 uv = texTransform_ * glm::vec4(kCornerUv[i][0], kCornerUv[i][1], 0.0f, 1.0f);
    float* v = &quadVertices_[static_cast<size_t>(i) * 5];
    v[0] = kCornerPositions[i][0];
    v[1] = kCornerPositions[i][1];
    v[2] = kCornerPositions[i][2];
    v[3] = uv.x;
    v[4] = uv.y;
  }
}

void FilterObject::InitResources() {
  UpdateQuadVertices();
  meshSetup_ = Kestrel::MeshSetup::FromData(Kestrel::Usage::Immutable, Kestrel::Usage::Immutable);
  // SetTextureTransform rewrites the vertices after creation; the indices never change.
  meshSetup_.VertexUsage = Kestrel::Usage::Dynamic;
  meshSetup_.NumVertices = 4;
  meshSetup_.NumIndices = 6;
  meshSetup_.IndicesType = Kestrel::IndexType::Index16;
  meshSetup_.Layout.Clear();
  meshSetup_.Layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  meshSetup_.Layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  meshSetup_.AddPrimitiveGroup(Kestrel::PrimitiveGroup(0, 6));
  meshSetup_.VertexDataOffset = 0;
  // Four vertices of five 4-byte floats fill 80 bytes; six 16-bit indices add 12, hence the
  // 92-byte buffer.
  meshSetup_.IndexDataOffset = 80;
  uint8_t data[92];
  std::memcpy(data, quadVertices_.data(), 80);
  std::memcpy(data + 80, kQuadIndices, 12);
  drawState_.Mesh[0] = gfx().CreateMeshResource(meshSetup_, data, sizeof(data));
  shaderSetup_ = GetShaderSetup();
  SetupPipeline(gfx().DisplayAttrs());
}

void FilterObject::SetupPipeline(const Kestrel::DisplayAttrs& attrs) {
  CHECK(IsShaderSetupValid(shaderSetup_) && !meshSetup_.Layout.Empty())
      << "shaderSetup_ and meshSetup_.Layout should set in method InitResources";
  gfx().PushResourceLabel(resourceLabel_);
  const Kestrel::Id shader = gfx().CreateCachedShader(shaderSetup_);
  Kestrel::PipelineSetup setup = Kestrel::PipelineSetup::FromLayoutAndShader(meshSetup_.Layout, shader);
  setup.BlendState.DepthFormat = attrs.DepthPixelFormat;
  setup.DepthStencilState.DepthWriteEnabled = false;
  setup.RasterizerState.SampleCount = attrs.SampleCount;
  drawState_.Pipeline = gfx().CreateCachedPipeline(setup);
  gfx().PopResourceLabel();
}

void FilterObject::Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
                          const Kestrel::PassAction& action) {
  // An in-pass filter leaves targets and action unused and draws with the pipeline it already has.
  if (IsInPassFilter()) {
    Draw(viewport);
    return;
  }
  if (targets.empty() || targets.front() == nullptr)
    gfx().BeginDefaultPassWithAction(action);
  else
    gfx().BeginPassWithAction(targets.front()->pass, action);
  // Done once the pass has begun, so that depth format and sample count come from that pass and
  // not from the display attributes used in InitResources.
  SetupPipeline(gfx().PassAttrs());
  Draw(viewport);
  gfx().EndPass();
}

void FilterObject::Draw(const std::array<float, 4>& viewport) {
  gfx().ApplyDrawState(drawState_);
  gfx().ApplyViewPort(Nearest(viewport[0]), Nearest(viewport[1]), Nearest(viewport[2]), Nearest(viewport[3]), false);
  ApplyUniforms();
  gfx().Draw(0, 1);
}

void FilterObject::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                  const std::vector<Kestrel::RenderPassItem>&) {
  UpdateTextures(textures);
}

void FilterObject::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  // An empty list keeps the previous input; textures after the first are ignored.
  if (!textures.empty()) SetInputTexture(textures.front());
}

void FilterObject::SetTextureTransform(const glm::mat4& transform) {
  texTransform_ = transform;
  // Without a mesh yet, storing the matrix is enough: InitResources works it into the first
  // vertices.
  if (!inited_) return;
  UpdateQuadVertices();
  gfx().UpdateVertices(drawState_.Mesh[0], quadVertices_.data(), 80);
}

}  // namespace olmrender
