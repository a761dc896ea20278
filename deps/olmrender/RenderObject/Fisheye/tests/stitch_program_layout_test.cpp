// The vertex layout each dynamic-stitch program records: the sphere
// programs read a four-component position, the plane programs the plane
// grid's three-component one, each with one texture coordinate.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeRenderProgram.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchProgram.h"

namespace olmrender {
namespace {

using Kestrel::VertexAttr;
using Kestrel::VertexFormat;
using Component = Kestrel::VertexLayout::Component;

// The setup is held as a function, so that it is built inside the loop where the trace names the
// program.
struct ProgramCase {
  const char* name;
  std::function<Kestrel::ShaderSetup()> setup;
  VertexFormat::Code position;
};

// Gives unrelated program classes one callable type, so that they fit in one table. A class needs
// only a static Setup() whose result converts to ShaderSetup.
template <class Program>
std::function<Kestrel::ShaderSetup()> SetupOf() {
  return [] { return Program::Setup(); };
}

// Builds the setup of each of the twelve programs, six for the sphere and six for the plane, and
// checks its recorded name and then its two vertex components in order.
TEST(StitchProgramLayout, SpherePositionsHaveFourComponentsPlanePositionsThree) {
  const std::vector<ProgramCase> cases = {
      {"DynamicStitchDoubleFisheyeRenderProgram", SetupOf<DynamicStitchDoubleFisheyeRenderProgram>(),
       VertexFormat::Float4},
      {"DynamicStitchDoubleFisheyeRenderProgram_NV12", SetupOf<DynamicStitchDoubleFisheyeRenderProgram_NV12>(),
       VertexFormat::Float4},
      {"DynamicStitchDoubleFisheyeRenderProgram_YUV", SetupOf<DynamicStitchDoubleFisheyeRenderProgram_YUV>(),
       VertexFormat::Float4},
      {"DynamicStitchDoubleFisheye2TextureRenderProgram", SetupOf<DynamicStitchDoubleFisheye2TextureRenderProgram>(),
       VertexFormat::Float4},
      {"DynamicStitchDoubleFisheye2TextureRenderProgram_NV12",
       SetupOf<DynamicStitchDoubleFisheye2TextureRenderProgram_NV12>(), VertexFormat::Float4},
      {"DynamicStitchDoubleFisheye2TextureRenderProgram_YUV",
       SetupOf<DynamicStitchDoubleFisheye2TextureRenderProgram_YUV>(), VertexFormat::Float4},
      {"DynamicStitchDoubleFisheyeStitchProgram", SetupOf<DynamicStitchDoubleFisheyeStitchProgram>(),
       VertexFormat::Float3},
      {"DynamicStitchDoubleFisheyeStitchProgram_NV12", SetupOf<DynamicStitchDoubleFisheyeStitchProgram_NV12>(),
       VertexFormat::Float3},
      {"DynamicStitchDoubleFisheyeStitchProgram_YUV", SetupOf<DynamicStitchDoubleFisheyeStitchProgram_YUV>(),
       VertexFormat::Float3},
      {"DynamicStitchDoubleFisheye2TextureStitchProgram", SetupOf<DynamicStitchDoubleFisheye2TextureStitchProgram>(),
       VertexFormat::Float3},
      {"DynamicStitchDoubleFisheye2TextureStitchProgram_NV12",
       SetupOf<DynamicStitchDoubleFisheye2TextureStitchProgram_NV12>(), VertexFormat::Float3},
      {"DynamicStitchDoubleFisheye2TextureStitchProgram_YUV",
       SetupOf<DynamicStitchDoubleFisheye2TextureStitchProgram_YUV>(), VertexFormat::Float3},
  };
  for (const ProgramCase& c : cases) {
    // The checks below are the same lines for every program; the trace adds the program's name to
    // a failure message.
    SCOPED_TRACE(c.name);
    // Kept in a local so that a layout reference taken from it stays valid through the checks.
    const Kestrel::ShaderSetup setup = c.setup();
    // The std::string makes this a comparison of text; two C strings would be compared by address.
    EXPECT_EQ(std::string(setup.Locator.Location().AsCStr()), c.name);
    const Kestrel::VertexLayout& layout = setup.InputLayout();
    // ASSERT leaves the whole test, so after a wrong count neither this program's components nor
    // the later programs are checked.
    ASSERT_EQ(layout.NumComponents(), 2);
    // Order counts: position has to be component 0 and the texture coordinate component 1.
    EXPECT_EQ(layout.ComponentAt(0), Component(VertexAttr::Position, c.position));
    EXPECT_EQ(layout.ComponentAt(1), Component(VertexAttr::TexCoord0, VertexFormat::Float2));
  }
}

}  // namespace
}  // namespace olmrender
