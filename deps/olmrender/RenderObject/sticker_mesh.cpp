/*
 * Supplies the two interchangeable geometries behind a sticker, each with its own shader and
 * uniform upload. The caller picks one through Create, builds mesh and shader, lets the mesh
 * adjust the pipeline setup, and calls ApplyUniforms before drawing. The sphere patch carries the
 * orientation in its vertex transform, while the plane sends the inverse transform to its program.
 */
#include "RenderObject/sticker_mesh.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Media/ProgramLibrary.h"
#include "RenderObject/Fisheye/StickerFlattenProgram.h"
#include "Util/geometry_builder.h"

namespace olmrender {
namespace {

// StickerRenderObject::InitRenderResource builds the same layout for the pipeline, so an attribute
// changed here must change there too.
Kestrel::VertexLayout StickerLayout() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  return layout;
}

}  // namespace

std::unique_ptr<StickerMesh> StickerMesh::Create(int kind) {
  if (kind == 1) return std::make_unique<SphereStickerMesh>();
  return std::make_unique<PlaneStickerMesh>();
}

Kestrel::Id SphereStickerMesh::CreateShader(Kestrel::Gfx& gfx) {
  return gfx.CreateShaderResource(program_library::NormalProgram2());
}

Kestrel::Id SphereStickerMesh::CreateMesh(Kestrel::Gfx& gfx, float radius, float width, float height) {
  auto mesh = BuildSphereCap(radius, width, height, 20, 20, StickerLayout(), glm::mat4(1.0f));
  return gfx.CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

void SphereStickerMesh::AdjustPipeline(Kestrel::PipelineSetup& setup) {
  setup.RasterizerState.CullFaceEnabled = true;
  setup.RasterizerState.CullFace = Kestrel::Face::Front;
}

void SphereStickerMesh::ApplyUniforms(Kestrel::Gfx& gfx, const glm::mat4& mvp, const glm::mat4& q) {
  // The right-hand factor acts first: the patch is turned to its direction, then projected. The
  // upload reads on from params_[0] into the texture matrix.
  params_[0] = mvp * q;
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, graphics_program::kVSParam128.hash, glm::value_ptr(params_[0]),
                        graphics_program::kVSParam128.byteSize);
}

void SphereStickerMesh::SetMirror(bool mirror) {
  glm::mat4 m(1.0f);
  if (mirror) {
    // Maps u to 1 - u, so 0.25 becomes 0.75.
    m[0][0] = -1.0f;
    m[3][0] = 1.0f;
  }
  params_[1] = m;
}

Kestrel::Id PlaneStickerMesh::CreateShader(Kestrel::Gfx& gfx) { return gfx.CreateShaderResource(StickerFlattenProgram::Setup()); }

Kestrel::Id PlaneStickerMesh::CreateMesh(Kestrel::Gfx& gfx, float, float width, float height) {
  // The grid does not depend on the size; it is kept for the fragment uniforms.
  size_[0] = width;
  size_[1] = height;
  auto mesh = BuildPlane(100, 50, StickerLayout(), glm::mat3(1.0f));
  return gfx.CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

glm::mat4 PlaneStickerMesh::SphereTransform(const glm::mat4& q, const glm::mat4& t, bool mirror) {
  // Inverting q * S gives S * q^-1, so the x flip lands last, in the sticker's own frame.
  const glm::mat4 m = mirror ? q * glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f)) : q;
  return glm::inverse(m) * glm::inverse(t);
}

void PlaneStickerMesh::ApplyUniforms(Kestrel::Gfx& gfx, const glm::mat4& mvp, const glm::mat4& q) {
  params_[0] = mvp;
  params_[1] = SphereTransform(q, transform_, mirror_ != 0);
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, StickerFlattenProgram::kVSParam.hash, glm::value_ptr(params_[0]),
                        StickerFlattenProgram::kVSParam.byteSize);
  const float fs[4] = {size_[0], size_[1], 0.0f, 0.0f};
  gfx.ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, StickerFlattenProgram::kFSParam.hash, fs,
                        StickerFlattenProgram::kFSParam.byteSize);
}

}  // namespace olmrender
