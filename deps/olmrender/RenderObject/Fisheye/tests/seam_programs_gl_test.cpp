// The seam of the two-lens dynamic-vertex programs on llvmpipe, blend band
// included or not: a screen-filling quad whose every fragment lies at one
// chosen angle from the seam's axis, lens 1 red and lens 2 blue, so each
// pixel shows the lens weight the program computed there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "Gfx/Gfx.h"
#include "Gfx/Setup/MeshSetup.h"
#include "Gfx/Setup/TextureSetup.h"
#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "gl_fixture.h"

using namespace olmrender;

namespace {

constexpr int kSize = 8;

// The two corners' triangles of the clip square, as six vertices.
const float kCorners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};

// A 4x4 matrix that maps every point of w = 1 to the point `to`.
glm::mat4 ToPoint(const glm::vec3& to) {
  glm::mat4 m(0.0f);
  m[3] = glm::vec4(to, 1.0f);
  return m;
}

struct Rgb {
  int r, g, b;
};

class SeamProgramsTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_TRUE(rotations.Create(gfx(), 6));
    // Left half red, right half blue: one image for both lenses.
    std::vector<uint8_t> both(kSize * kSize * 4), red(kSize * kSize * 4), blue(kSize * kSize * 4);
    for (int i = 0; i < kSize * kSize; ++i) {
      const bool left = i % kSize < kSize / 2;
      const uint8_t pixel[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
      for (int c = 0; c < 4; ++c) {
        both[i * 4 + c] = pixel[left ? 0 : 1][c];
        red[i * 4 + c] = pixel[0][c];
        blue[i * 4 + c] = pixel[1][c];
      }
    }
    sideBySide = Texture(both);
    lens1 = Texture(red);
    lens2 = Texture(blue);
  }

  Kestrel::Id Texture(const std::vector<uint8_t>& rgba) {
    Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromPixelData2D(kSize, kSize, 1, Kestrel::PixelFormat::RGBA8,
                                                                         Kestrel::TextureSetup());
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Nearest;
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Sizes[0][0] = static_cast<int32_t>(rgba.size());
    return gfx().CreateTextureResource(setup, rgba.data(), static_cast<int32_t>(rgba.size()));
  }

  // The identity image transform, a one-texel box, the image size.
  static std::vector<float> TexFormat() {
    std::vector<float> t(40, 0.0f);
    const glm::mat4 identity(1.0f);
    std::copy(glm::value_ptr(identity), glm::value_ptr(identity) + 16, t.begin());
    std::copy(glm::value_ptr(identity), glm::value_ptr(identity) + 16, t.begin() + 16);
    t[34] = t[35] = 1.0f;
    t[36] = t[37] = static_cast<float>(kSize);
    return t;
  }

  // Draws the quad, whose vertices carry `vertices` floats each from `data`,
  // and answers the colour of its centre pixel.
  Rgb Draw(const Kestrel::ShaderSetup& program, const Kestrel::VertexLayout& meshLayout, const std::vector<float>& data,
           const std::vector<float>& vsParam, const glm::vec4& fsParam, bool twoTextures) {
    Kestrel::MeshSetup mesh = Kestrel::MeshSetup::FromData();
    mesh.Layout = meshLayout;
    mesh.NumVertices = 6;
    mesh.IndicesType = Kestrel::IndexType::None;
    mesh.AddPrimitiveGroup({0, 6});
    const Kestrel::Id meshId =
        gfx().CreateMeshResource(mesh, data.data(), static_cast<int32_t>(data.size() * sizeof(float)));
    Kestrel::PipelineSetup ps =
        Kestrel::PipelineSetup::FromLayoutAndShader(meshLayout, gfx().CreateShaderResource(program));
    ps.Layouts[1] = VertexRotationBuffer::Layout();
    const kestrel_test::Target target = MakeTarget(kSize, kSize);
    gfx().BeginPassWithAction(target.pass, Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
    Kestrel::DrawState ds;
    ds.Pipeline = gfx().CreatePipelineResource(ps);
    ds.Mesh[0] = meshId;
    ds.Mesh[1] = rotations.Mesh();
    ds.FSTexture[0] = twoTextures ? lens1 : sideBySide;
    ds.FSTexture[1] = twoTextures ? lens2 : sideBySide;
    gfx().ApplyDrawState(ds);
    const std::vector<float> texFormat = TexFormat();
    gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, 0, vsParam.data(), static_cast<int32_t>(vsParam.size() * 4));
    gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, graphics_program::kTexFormatParam.hash, texFormat.data(),
                            160);
    gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicVertexBlocks::kFSParam.hash, glm::value_ptr(fsParam),
                            16);
    gfx().Draw(0, 1);
    gfx().EndPass();
    const std::vector<uint8_t> pixels = Read(target);
    const size_t centre = (kSize / 2 * kSize + kSize / 2) * 4;
    return {pixels[centre], pixels[centre + 1], pixels[centre + 2]};
  }

  VertexRotationBuffer rotations;
  Kestrel::Id sideBySide, lens1, lens2;
};

// Where the seam lies: the angle (degrees) of the fragments from the -z
// axis, the band's width, and lens 1's share of the colour.
struct SeamCase {
  const char* what;
  glm::vec3 p;
  float band;
  bool narrowBottom;
  float lens1;
};

const SeamCase kSeamCases[] = {
    {"45 deg, no band", {0, 1, -1}, 0.0f, false, 1.0f},
    {"135 deg, no band", {0, 1, 1}, 0.0f, false, 0.0f},
    {"on the seam, no band", {0, 1, 0}, 0.0f, false, 0.5f},
    {"on the seam, a band", {0, 1, 0}, 10.0f, false, 0.5f},
    {"45 deg, a band", {0, 1, -1}, 10.0f, false, 1.0f},
    // Below the equator the seam is the angle in the x-z plane; with the
    // bottom narrowed, the nadir's band would be at least 5 degrees but
    // never wider than the band itself.
    {"below, on the seam, no band", {1, -1, 0}, 0.0f, false, 0.5f},
    {"nadir narrowed, no band", {0, -1, 0}, 0.0f, true, 0.5f},
};

void ExpectLensShare(const Rgb& c, float lens1, const std::string& what) {
  EXPECT_LE(std::abs(c.r - 255.0f * lens1), 1.0f) << what << ": red " << c.r;
  EXPECT_LE(std::abs(c.b - 255.0f * (1.0f - lens1)), 1.0f) << what << ": blue " << c.b;
  EXPECT_EQ(c.g, 0) << what;
}

}  // namespace

TEST_F(SeamProgramsTest, SphereProgramsWeighTheLensesAtTheSeam) {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  layout.Add(Kestrel::VertexAttr::TexCoord1, Kestrel::VertexFormat::Float2);
  // Lens 1 at the left half's texels, lens 2 at the right half's.
  std::vector<float> data;
  for (const auto& c : kCorners) data.insert(data.end(), {c[0], c[1], 0.0f, 1.0f, 0.1f, 0.5f, 0.6f, 0.5f});
  for (const bool twoTextures : {false, true}) {
    const Kestrel::ShaderSetup program = twoTextures ? DynamicVertexDoubleFisheye2TexturesRenderProgram::Setup()
                                                     : DynamicVertexDoubleFisheyeRenderProgram::Setup();
    for (const SeamCase& c : kSeamCases) {
      std::vector<float> vs(32, 0.0f);
      const glm::mat4 clip(1.0f), blend = ToPoint(c.p);
      std::copy(glm::value_ptr(clip), glm::value_ptr(clip) + 16, vs.begin());
      std::copy(glm::value_ptr(blend), glm::value_ptr(blend) + 16, vs.begin() + 16);
      const float narrow = c.narrowBottom ? 1.0f : 0.0f;
      const glm::vec4 fs = twoTextures ? glm::vec4(narrow, c.band, 0, 0) : glm::vec4(narrow, 0, c.band, 0);
      ExpectLensShare(Draw(program, layout, data, vs, fs, twoTextures), c.lens1,
                      std::string(c.what) + (twoTextures ? ", two textures" : ""));
    }
  }
}

// The plane programs at the top edge of the panorama, whose vertices look
// straight up (90 degrees from -z): the vertex weight lies on the seam, and
// the blend-space transform puts every fragment at the case's angle.
TEST_F(SeamProgramsTest, PlaneProgramsWeighTheLensesAtTheSeam) {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  std::vector<float> data;
  for (const auto& c : kCorners) data.insert(data.end(), {c[0], c[1], 0.0f, 0.5f * (c[0] + 1.0f), 1.0f});
  for (const bool twoTextures : {false, true}) {
    const Kestrel::ShaderSetup program = twoTextures ? DynamicVertexDoubleFisheye2TexturesStitchProgram::Setup()
                                                     : DynamicVertexDoubleFisheyeStitchProgram::Setup();
    for (const SeamCase& c : kSeamCases) {
      if (c.p.y < 0.0f) continue;  // the plane narrows by the fragment's own height
      std::vector<float> vs(112, 0.0f);
      const glm::mat4 identity(1.0f), blend = ToPoint(c.p);
      for (int m : {0, 4, 8, 12, 20})
        std::copy(glm::value_ptr(identity), glm::value_ptr(identity) + 16, vs.begin() + m * 4);
      std::copy(glm::value_ptr(blend), glm::value_ptr(blend) + 16, vs.begin() + 24 * 4);
      // The curve P(a) = a over a 360-degree field; a lens circle of radius 0
      // puts every direction at its centre: the left and right halves.
      vs[16 * 4 + 1] = 1.0f;
      vs[17 * 4 + 1] = 360.0f;
      vs[17 * 4 + 2] = c.band;
      vs[17 * 4 + 3] = vs[18 * 4] = static_cast<float>(kSize);
      vs[18 * 4 + 1] = 0.1f * kSize;
      vs[18 * 4 + 2] = 0.5f * kSize;
      vs[19 * 4] = 0.6f * kSize;
      vs[19 * 4 + 1] = 0.5f * kSize;
      const glm::vec4 fs(0.0f, 0.0f, c.band, 0.0f);
      ExpectLensShare(Draw(program, layout, data, vs, fs, twoTextures), c.lens1,
                      std::string(c.what) + (twoTextures ? ", two textures" : ""));
    }
  }
}

namespace {

// The plane programs take a panorama direction back into the lens frame
// through the inverse of their turn matrices, whatever those hold: a shear
// shows it, where the transpose would leave the direction where it was.
struct TurnCase {
  const char* what;
  glm::mat4 turn;
  bool lens1;  // the single plane: drawn; the double plane: lens 1 alone
};

glm::mat4 Shear(int column, int row) {
  glm::mat4 m(1.0f);
  m[column][row] = 1.0f;
  return m;
}

}  // namespace

TEST_F(SeamProgramsTest, PlaneProgramsUndoTheirTurnByItsInverse) {
  // Single plane: every vertex looks along +z (u = 0, v = 0.5, no span);
  // the turn D puts it 45 degrees off the axis or leaves it on the axis,
  // below the lens's least angle of 0.3 rad, where the fragment is black.
  const TurnCase kSingle[] = {
      {"no turn", glm::mat4(1.0f), false},
      {"a turn of 45 degrees", glm::rotate(glm::mat4(1.0f), 0.7853982f, glm::vec3(0, 1, 0)), true},
      {"a shear of z into x", Shear(2, 0), true},
  };
  Kestrel::VertexLayout single;
  single.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  single.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  std::vector<float> singleData;
  for (const auto& c : kCorners) singleData.insert(singleData.end(), {c[0], c[1], 0.0f, 1.0f, 0.0f, 0.5f});
  for (const TurnCase& c : kSingle) {
    std::vector<float> vs(84, 0.0f);
    const glm::mat4 identity(1.0f);
    for (int m : {0, 8, 16}) std::copy(glm::value_ptr(identity), glm::value_ptr(identity) + 16, vs.begin() + m * 4);
    std::copy(glm::value_ptr(c.turn), glm::value_ptr(c.turn) + 16, vs.begin() + 12 * 4);
    vs[4 * 4 + 1] = 1.0f;  // P(a) = a over a 360-degree field, a lens circle of radius 0
    vs[5 * 4 + 1] = 360.0f;
    vs[5 * 4 + 3] = vs[6 * 4] = static_cast<float>(kSize);
    vs[6 * 4 + 1] = 0.1f * kSize;
    vs[6 * 4 + 2] = 0.5f * kSize;
    const Rgb colour = Draw(DynamicVertexSingleFisheyeStitchProgram::Setup(), single, singleData, vs,
                            glm::vec4(0.3f, 3.0f, 0.0f, 0.0f), false);
    if (c.lens1) {
      ExpectLensShare(colour, 1.0f, c.what);
    } else {
      EXPECT_EQ(colour.r + colour.g + colour.b, 0) << c.what << ": not black";
    }
  }

  // Double plane: every vertex looks straight up, on the seam without a
  // band, and the blend space puts the fragments on lens 2's side; a turn A
  // that tips the vertex towards -z leaves lens 1 alone.
  const TurnCase kDouble[] = {
      {"no turn", glm::mat4(1.0f), false},
      {"a shear of y into z", Shear(1, 2), true},
  };
  Kestrel::VertexLayout plane;
  plane.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  plane.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  std::vector<float> planeData;
  for (const auto& c : kCorners) planeData.insert(planeData.end(), {c[0], c[1], 0.0f, 0.5f * (c[0] + 1.0f), 1.0f});
  for (const TurnCase& c : kDouble) {
    std::vector<float> vs(112, 0.0f);
    const glm::mat4 identity(1.0f), blend = ToPoint({0, 1, 1});
    for (int m : {0, 4, 12, 20}) std::copy(glm::value_ptr(identity), glm::value_ptr(identity) + 16, vs.begin() + m * 4);
    std::copy(glm::value_ptr(c.turn), glm::value_ptr(c.turn) + 16, vs.begin() + 8 * 4);
    std::copy(glm::value_ptr(blend), glm::value_ptr(blend) + 16, vs.begin() + 24 * 4);
    vs[16 * 4 + 1] = 1.0f;
    vs[17 * 4 + 1] = 360.0f;
    vs[17 * 4 + 3] = vs[18 * 4] = static_cast<float>(kSize);
    vs[18 * 4 + 1] = 0.1f * kSize;
    vs[18 * 4 + 2] = 0.5f * kSize;
    vs[19 * 4] = 0.6f * kSize;
    vs[19 * 4 + 1] = 0.5f * kSize;
    ExpectLensShare(Draw(DynamicVertexDoubleFisheyeStitchProgram::Setup(), plane, planeData, vs, glm::vec4(0.0f),
                         false),
                    c.lens1 ? 1.0f : 0.0f, c.what);
  }
}
