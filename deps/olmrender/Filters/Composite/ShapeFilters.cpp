// The four shape filters: Transform3DFilter, RoundedRectangleFilter,
// CutFilter and CircleFilter.
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Filters/Composite/CircleFilter.h"
#include "Filters/Composite/CutFilter.h"
#include "Filters/Composite/RoundedRectangleFilter.h"
#include "Filters/Composite/ShapePrograms.h"
#include "Filters/Composite/Transform3DFilter.h"
#include "Gfx/Gfx.h"

namespace olmrender {

namespace sp = shape_program;

namespace {

// Sends one block to slot 0 of the given stage. The byte count comes from the block and not from
// the array, so the array must be at least that long: 16 floats for the 64 bytes of
// kTransform3DParams, 24 for the 96 of kCircleParams.
void Upload(Kestrel::Gfx& gfx, Kestrel::ShaderStage::Code stage, const filter_program::Block& block,
            const float* data) {
  gfx.ApplyUniformBlock(stage, 0, block.hash, data, block.byteSize);
}

}  // namespace

Transform3DFilter::Transform3DFilter() : matrix_(std::make_unique<std::array<float, 16>>()) {
  *matrix_ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Transform3DFilter::~Transform3DFilter() = default;

void Transform3DFilter::ApplyUniforms() {
  Upload(gfx(), Kestrel::ShaderStage::VS, sp::kTransform3DParams, matrix_->data());
}

Kestrel::ShaderSetup Transform3DFilter::GetShaderSetup() { return sp::Transform3DProgram(); }

RoundedRectangleFilter::RoundedRectangleFilter(float radius) : params_(std::make_unique<std::array<float, 4>>()) {
  *params_ = {radius, 0.0f, 0.0f, 0.0f};
}

RoundedRectangleFilter::~RoundedRectangleFilter() = default;

// Floats 2 and 3 carry the output size that the shader needs to turn texture coordinates into
// pixels. They are rewritten before the base draw, so a changed viewport takes effect at once;
// radius and margin in floats 0 and 1 stay as set.
void RoundedRectangleFilter::Draw(const std::array<float, 4>& viewport) {
  (*params_)[2] = viewport[2];
  (*params_)[3] = viewport[3];
  FilterObject::Draw(viewport);
}

void RoundedRectangleFilter::ApplyUniforms() {
  Upload(gfx(), Kestrel::ShaderStage::FS, sp::kRoundedRectangleParams, params_->data());
}

Kestrel::ShaderSetup RoundedRectangleFilter::GetShaderSetup() { return sp::RoundedRectangleProgram(); }

CutFilter::CutFilter() : params_(std::make_unique<std::array<float, 4>>()) {
  // An all-zero rectangle has no extent, so until another one is stored every fragment reads the
  // input at (0, 0).
  params_->fill(0.0f);
  aspectMode_ = AspectMode::EQUAL_SCREEN;
}

CutFilter::~CutFilter() = default;

void CutFilter::ApplyUniforms() { Upload(gfx(), Kestrel::ShaderStage::FS, sp::kCutParams, params_->data()); }

Kestrel::ShaderSetup CutFilter::GetShaderSetup() { return sp::CutFilterProgram(); }

CircleFilter::CircleFilter() : state_(std::make_unique<State>()) {
  const glm::mat4 identity(1.0f);
  // Placeholder contents only: Draw rewrites the matrix and the eight floats after it before it
  // calls the base draw.
  state_->vsParams.fill(0.0f);
  std::memcpy(state_->vsParams.data(), glm::value_ptr(identity), sizeof(float) * 16);
  state_->centerX = state_->centerY = 0.0f;
  state_->discRadius = 240.0f;
  state_->sampleCenterX = state_->sampleCenterY = 0.0f;
  state_->sampleRadius = 240.0f;
}

CircleFilter::~CircleFilter() = default;

void CircleFilter::SetCenter(int32_t x, int32_t y) {
  state_->centerX = static_cast<float>(x);
  state_->centerY = static_cast<float>(y);
}

void CircleFilter::SetSampleCenter(int32_t x, int32_t y) {
  state_->sampleCenterX = static_cast<float>(x);
  state_->sampleCenterY = static_cast<float>(y);
}

// Builds a fan of 64 triangles around a centre vertex, in place of the base class's set-up, which
// is not called. Vertices and indices share one buffer: 65 vertices of 20 bytes fill bytes 0 to
// 1299, and the 192 indices follow in 384 bytes. With 64 straight sides, a disc of radius 240
// falls short of the true circle by at most about 0.3 pixels.
void CircleFilter::InitResources() {
  constexpr int kRim = 64;
  constexpr int kVertices = kRim + 1;
  constexpr int kIndices = kRim * 3;
  constexpr int kVertexBytes = kVertices * 5 * 4;
  uint8_t data[kVertexBytes + kIndices * 2];
  // Zeroed so that vertex 0, which the loop skips, is the centre in both position and texture
  // coordinate.
  float vertices[kVertices * 5] = {};
  for (int i = 0; i < kRim; ++i) {
    // 0.015625 is 1 / 64, one rim step. For i = 16 the angle is a quarter turn, giving position
    // (0, 1) and texture coordinate (0, 0.5).
    const float a = (static_cast<float>(i) * 6.2831855f) * 0.015625f;
    float* v = &vertices[(i + 1) * 5];
    v[0] = std::cos(a);
    v[1] = std::sin(a);
    v[2] = 0.0f;
    // Half a unit around zero, not around 0.5: the vertex shader doubles it and adds the sample
    // centre itself.
    v[3] = 0.5f * std::cos(a);
    v[4] = 0.5f * std::sin(a);
  }
  uint16_t indices[kIndices];
  for (int j = 0; j < kRim; ++j) {
    indices[j * 3] = 0;
    indices[j * 3 + 1] = static_cast<uint16_t>(j + 1);
    // The last triangle closes the fan by going back to the first rim vertex: j = 63 gives 0, 64,
    // 1.
    indices[j * 3 + 2] = static_cast<uint16_t>(j + 1 == kRim ? 1 : j + 2);
  }
  std::memcpy(data, vertices, kVertexBytes);
  std::memcpy(data + kVertexBytes, indices, sizeof(indices));

  meshSetup_ = Kestrel::MeshSetup::FromData(Kestrel::Usage::Immutable, Kestrel::Usage::Immutable);
  meshSetup_.NumVertices = kVertices;
  meshSetup_.NumIndices = kIndices;
  meshSetup_.IndicesType = Kestrel::IndexType::Index16;
  meshSetup_.Layout.Clear();
  meshSetup_.Layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  meshSetup_.Layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  meshSetup_.AddPrimitiveGroup(Kestrel::PrimitiveGroup(0, kIndices));
  meshSetup_.VertexDataOffset = 0;
  // Must equal the offset used by the second memcpy above, or the indices would be read from
  // vertex data.
  meshSetup_.IndexDataOffset = kVertexBytes;
  drawState_.Mesh[0] = gfx().CreateMeshResource(meshSetup_, data, static_cast<int32_t>(sizeof(data)));
  shaderSetup_ = GetShaderSetup();
  SetupPipeline(gfx().DisplayAttrs());
}

// Centres are in output pixels from the bottom left. In a 640 x 480 viewport, centre (0, 0) moves
// the disc by (-320, -240), the bottom left corner of the projection, and (320, 240) leaves it in
// the middle. Width and height are divisors and must not be zero.
void CircleFilter::Draw(const std::array<float, 4>& viewport) {
  const float w = viewport[2], h = viewport[3];
  // The eye at z = 1 puts the flat disc at distance 1, between the near and far planes of 0.01 and
  // 10.
  const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 1), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
  const glm::mat4 projection = glm::ortho(-w / 2, w / 2, -h / 2, h / 2, 0.01f, 10.0f);
  const glm::mat4 model =
      glm::translate(glm::mat4(1.0f), glm::vec3(state_->centerX - w / 2, state_->centerY - h / 2, 0.0f));
  const glm::mat4 mvp = projection * view * model;
  float* p = state_->vsParams.data();
  std::memcpy(p, glm::value_ptr(mvp), sizeof(float) * 16);
  // Two axes that turn pixels into texture coordinates. With width 640, sample centre x 320 and
  // sample radius 240, the rightmost rim vertex reads u = 0.5 + 240 / 640 = 0.875.
  p[16] = 1.0f / w;
  p[17] = 0.0f;
  p[18] = 0.0f;
  p[19] = 1.0f / h;
  p[20] = state_->sampleCenterX / w;
  p[21] = state_->sampleCenterY / h;
  p[22] = state_->sampleRadius;
  p[23] = state_->discRadius;
  FilterObject::Draw(viewport);
}

void CircleFilter::ApplyUniforms() {
  Upload(gfx(), Kestrel::ShaderStage::VS, sp::kCircleParams, state_->vsParams.data());
}

Kestrel::ShaderSetup CircleFilter::GetShaderSetup() { return sp::CircleFilterProgram(); }

}  // namespace olmrender
