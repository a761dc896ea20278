// What the GL factory builds from mesh, shader and pipeline setups, read
// back from the slots and from GL itself.
#include <cstring>
#include <vector>

#include "Gfx/private/gfxState.h"
#include "Gfx/private/gl/gl.h"
#include "gl_fixture.h"

using namespace Kestrel;
using namespace Kestrel::_priv;
using namespace kestrel_test;

namespace {

// Reads count elements, not bytes, from the start of a GL buffer. The target is left with nothing
// bound, whatever was bound before the call.
template <class T>
std::vector<T> BufferContents(GLenum target, GLuint name, int count) {
  std::vector<T> out(static_cast<size_t>(count));
  glBindBuffer(target, name);
  glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
  glBindBuffer(target, 0);
  return out;
}

}  // namespace

TEST_F(GfxTest, FullScreenQuadVerticesAndIndices) {
  struct Case {
    bool flipV;
    float topV, bottomV;
  };
  // The flip exchanges the v of the top and bottom edges and leaves positions and u alone.
  for (const Case c : {Case{false, 1, 0}, Case{true, 0, 1}}) {
    SCOPED_TRACE(c.flipV ? "flipped" : "normal");
    const Id id = gfx().CreateMeshResource(MeshSetup::FullScreenQuad(c.flipV));
    mesh* m = gfx().PrivateState()->resourceContainer.meshPool.Lookup(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertexBufferAttrs.NumVertices, 4);
    EXPECT_EQ(m->indexBufferAttrs.NumIndices, 6);
    EXPECT_EQ(m->indexBufferAttrs.Type, IndexType::Index16);
    ASSERT_EQ(m->NumPrimitiveGroups, 1);
    EXPECT_EQ(m->PrimitiveGroups[0].NumElements, 6);
    EXPECT_EQ(m->buffers[mesh::vb].numSlots, 1);
    // Four vertices of five floats each, three of position and two of texture coordinate, make 20.
    const std::vector<float> v = BufferContents<float>(GL_ARRAY_BUFFER, m->buffers[mesh::vb].glBuffers[0], 20);
    // The corners run top left, top right, bottom right, bottom left.
    const float expected[20] = {-1, 1, 0, 0, c.topV,    1,  1,  0, 1, c.topV,
                                1,  -1, 0, 1, c.bottomV, -1, -1, 0, 0, c.bottomV};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(v[i], expected[i]) << "float " << i;
    const std::vector<uint16_t> idx =
        BufferContents<uint16_t>(GL_ELEMENT_ARRAY_BUFFER, m->buffers[mesh::ib].glBuffers[0], 6);
    // Two triangles that share the diagonal from corner 0 to corner 2, both counterclockwise: top
    // left, bottom right, top right, then top left, bottom left, bottom right.
    EXPECT_EQ(idx, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
  }
}

TEST_F(GfxTest, MeshBuffersFollowCountsAndUsage) {
  // The first usage is that of the vertices, the second that of the indices; the stream usage is
  // what gives the vertex buffer its two slots.
  MeshSetup s = MeshSetup::FromData(Usage::Stream, Usage::Immutable);
  s.Layout.Add(VertexAttr::Position, VertexFormat::Float2);
  s.NumVertices = 3;
  s.IndicesType = IndexType::None;
  s.AddPrimitiveGroup(PrimitiveGroup(0, 3));
  // Three vertices of two floats, 24 bytes, which is the data size passed to the create call.
  const float data[6] = {1, 2, 3, 4, 5, 6};
  const Id id = gfx().CreateMeshResource(s, data, sizeof(data));
  mesh* m = gfx().PrivateState()->resourceContainer.meshPool.Lookup(id);
  ASSERT_NE(m, nullptr);
  const meshBuffer& vb = m->buffers[mesh::vb];
  ASSERT_EQ(vb.numSlots, 2);
  ASSERT_NE(vb.glBuffers[0], vb.glBuffers[1]);
  // Both slots must hold the initial data, so that a draw before the first update gets the same
  // vertices from either.
  for (int slot = 0; slot < 2; ++slot) {
    const std::vector<float> got = BufferContents<float>(GL_ARRAY_BUFFER, vb.glBuffers[slot], 6);
    EXPECT_EQ(0, std::memcmp(got.data(), data, sizeof(data))) << "slot " << slot;
  }
  EXPECT_EQ(m->buffers[mesh::ib].glBuffers[0], 0u) << "no index type, no index buffer";

  // The opposite case: no vertices but three 16-bit indices, so the index buffer alone is made. A
  // GL name of 0 marks a buffer that does not exist.
  MeshSetup empty = MeshSetup::Empty(0, Usage::Immutable, IndexType::Index16, 3, Usage::Immutable);
  mesh* e = gfx().PrivateState()->resourceContainer.meshPool.Lookup(gfx().CreateMeshResource(empty));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->buffers[mesh::vb].glBuffers[0], 0u) << "no vertices, no vertex buffer";
  EXPECT_NE(e->buffers[mesh::ib].glBuffers[0], 0u);
}

// A sampler the compiler removed takes no texture unit; a layout attribute
// the shader does not take stays disabled in the pipeline.
TEST_F(GfxTest, SamplerUnitsAndPipelineAttributes) {
  ShaderSetup s(Locator("factory-units"));
  // unusedTex is declared but never sampled, so linking drops it and it has no uniform location.
  s.SetProgramFromSources(ShaderLang::GLSL330,
                          "#version 330 core\nin vec3 position;\nin vec2 texcoord0;\nout vec2 uv;\n"
                          "void main() { gl_Position = vec4(position, 1.0); uv = texcoord0; }\n",
                          "#version 330 core\nuniform sampler2D unusedTex;\nuniform sampler2D first;\n"
                          "uniform sampler2D second;\nin vec2 uv;\nout vec4 fragColor;\n"
                          "void main() { fragColor = texture(first, uv) + texture(second, uv); }\n");
  s.SetInputLayout(MeshSetup::FullScreenQuad(false).Layout);
  s.AddTexture("unusedTex", TextureType::Texture2D, ShaderStage::FS, 0);
  s.AddTexture("first", TextureType::Texture2D, ShaderStage::FS, 1);
  s.AddTexture("second", TextureType::Texture2D, ShaderStage::FS, 2);
  const Id shaderId = gfx().CreateShaderResource(s);
  gfxResourceContainer& container = gfx().PrivateState()->resourceContainer;
  shader* shd = container.shaderPool.Lookup(shaderId);
  ASSERT_NE(shd, nullptr);
  // Units are handed out in sequence to the samplers that survive, while the bind slots keep their
  // numbers: slots 0, 1 and 2 map to -1, 0 and 1. A unit therefore cannot be taken to equal its
  // slot.
  EXPECT_EQ(shd->textureUnit(ShaderStage::FS, 0), -1);
  EXPECT_EQ(shd->textureUnit(ShaderStage::FS, 1), 0);
  EXPECT_EQ(shd->textureUnit(ShaderStage::FS, 2), 1);

  // Normal sits between the two attributes that the shader takes, so that leaving it out would
  // shift the texture coordinate if offsets were counted from enabled attributes.
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3)
      .Add(VertexAttr::Normal, VertexFormat::Float3)
      .Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  pipeline* pip = container.pipelinePool.Lookup(
      gfx().CreatePipelineResource(PipelineSetup::FromLayoutAndShader(layout, shaderId)));
  ASSERT_NE(pip, nullptr);
  // The pipeline points at the pooled shader itself and holds no copy, so the shader has to stay
  // alive as long as the pipeline is used.
  EXPECT_EQ(pip->shader, shd);
  const glVertexAttr& pos = pip->glAttrs[VertexAttr::Position];
  const glVertexAttr& normal = pip->glAttrs[VertexAttr::Normal];
  const glVertexAttr& uv = pip->glAttrs[VertexAttr::TexCoord0];
  EXPECT_EQ(pos.enabled, 1);
  EXPECT_EQ(pos.size, 3);
  // 12 bytes of position, 12 of normal and 8 of texture coordinate: the disabled normal still
  // counts in the stride, and in the offset of 24 below.
  EXPECT_EQ(pos.stride, 32);
  EXPECT_EQ(pos.offset, 0);
  EXPECT_EQ(pos.type, static_cast<GLenum>(GL_FLOAT));
  EXPECT_EQ(normal.enabled, 0);
  // A disabled entry still carries its own attribute index.
  EXPECT_EQ(normal.vertexAttr, VertexAttr::Normal);
  EXPECT_EQ(uv.enabled, 1);
  EXPECT_EQ(uv.offset, 24);
  EXPECT_EQ(uv.size, 2);
}
