// The equirectangular objects without a GPU: the factory's choice and
// record, the stabiliser queries and change tracking of the spherical base,
// its fixed box filter and the Mercator height.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "RenderModel/render_model_type.h"
#include "RenderObject/Equirectangular/equi_render_object.h"
#include "RenderObject/Equirectangular/mercator_plane_program.h"
#include "RenderObject/Equirectangular/mercator_plane_render_object.h"
#include "RenderObject/Fisheye/EquiPlaneProgram.h"
#include "Stabilization/tests/fixed_stabilizer.h"

using namespace olmrender;

TEST(EquiRenderObject, TheFactoryPicksTheObjectAndCopiesTheRecord) {
  struct Case {
    int32_t code;
    const char* name;
  };
  // Slices and stacks differ, as do the two image layouts, so a record copied from the wrong field
  // fails the checks below. Only the type code changes from case to case.
  RenderModelType type(RenderModelType::PLANE_EQUIRECTANGULAR);
  type.SetSphereSlices(64);
  type.SetSphereStacks(32);
  type.SetImageLayout(3);
  type.SetSecStreamImageLayout(4);
  type.SetInputEquiType(1);
  type.SetMaxVerticalAngle(0.5f);
  type.SetFixedBoxFilteringSize(1.5f);
  type.SetFractionalBoxFiltering(1);
  for (const Case c : {Case{RenderModelType::SPHERE_EQUIRECTANGULAR, "EquiSphereRenderObject"},
                       Case{RenderModelType::PLANE_EQUIRECTANGULAR, "EquiPlaneRenderObject"},
                       Case{RenderModelType::PLANE_MERCATOR, "MercatorPlaneRenderObject"}}) {
    type.SetType(c.code);
    const auto object = EquiRenderObject::CreateObject(type, 0);
    EXPECT_EQ(object->Name(), c.name);
    EXPECT_FALSE(object->IsFisheyeObject());
    EXPECT_EQ(object->GetParams().slice, 64);
    EXPECT_EQ(object->GetParams().stack, 32);
    EXPECT_EQ(object->GetParams().imageLayout, 3);
    EXPECT_EQ(object->GetParams().inputEquiType, 1);
    EXPECT_FLOAT_EQ(object->GetParams().maxVerticalAngle, 0.5f);
    EXPECT_EQ(object->fixedBoxFilteringSize_, 1.5f);
    EXPECT_EQ(object->fractionalBoxFiltering_, 1);
    // A fixed box size wins over the camera.
    EXPECT_EQ(object->GetFilteringBoxSize(3840, 1920), std::make_pair(1.5f, 1.5f));
    // Stream index 1 takes its layout from SetSecStreamImageLayout, 4 here, where index 0 gave 3.
    EXPECT_EQ(EquiRenderObject::CreateObject(type, 1)->GetParams().imageLayout, 4) << "the second stream's layout";
  }
  type.SetType(RenderModelType::PLANE);
  // A type outside the family ends the process instead of giving a null object. EXPECT_DEATH runs
  // the call in a child process, so the test itself goes on.
  EXPECT_DEATH(EquiRenderObject::CreateObject(type, 0), "RenderModelType is not EquiRenderObject");
}

TEST(SphericalRenderObject, StabiliserQueriesAndChangeTracking) {
  auto object = EquiRenderObject::CreateObject(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR), 0);
  // With no stabiliser set the rotation is the identity, so callers can multiply by it without
  // asking first.
  EXPECT_EQ(object->GetStabilizerRotationMatrix(), glm::mat4(1.0f));
  EXPECT_FALSE(object->HasActiveStabilizer());
  // The query consumes the change it reports: the first call answers true even with no stabiliser,
  // and the next one false.
  EXPECT_TRUE(object->CheckStabilizerChanged()) << "the first call";
  EXPECT_FALSE(object->CheckStabilizerChanged()) << "still none";

  auto stabilizer = std::make_shared<FixedStabilizer>();
  object->SetStabilizer(stabilizer);
  EXPECT_TRUE(object->HasActiveStabilizer());
  // A stabiliser that is set but not enabled counts as active, yet it is no change for the tracker
  // until it is enabled.
  EXPECT_FALSE(object->CheckStabilizerChanged()) << "set but not enabled";
  object->SetStabilizerEnabled(true);
  // Enabling yields two changes in a row, one for the switch and one for the counter, before the
  // answer settles to false.
  EXPECT_TRUE(object->CheckStabilizerChanged()) << "enabled";
  EXPECT_TRUE(object->CheckStabilizerChanged()) << "its counter was first seen";
  EXPECT_FALSE(object->CheckStabilizerChanged());
  // The same stabiliser reports a change again once its counter differs from the last one seen.
  stabilizer->counter = 1;
  EXPECT_TRUE(object->CheckStabilizerChanged()) << "its counter moved";
  EXPECT_FALSE(object->CheckStabilizerChanged());
  object->SetStabilizer(std::make_shared<FixedStabilizer>());
  EXPECT_TRUE(object->CheckStabilizerChanged()) << "another stabiliser";

  // The object now holds the second FixedStabilizer, so comparing with the first one's quaternion
  // relies on both starting from the same value.
  EXPECT_EQ(object->GetStabilizerQuaternion(), stabilizer->quat);
  EXPECT_EQ(object->GetStabilizerRotationMatrix(), glm::mat4_cast(stabilizer->quat));
  // Turning the type off is enough to make the stabiliser inactive, although it is set and was
  // enabled above.
  stabilizer->type = StabType::kStabOff;
  object->SetStabilizer(stabilizer);
  EXPECT_FALSE(object->HasActiveStabilizer()) << "stabilisation off";
  // No fixed box size was set here, so the size must come from the camera, and there is none
  // outside a render pass.
  EXPECT_DEATH(object->GetFilteringBoxSize(1920, 1920), "Check failed \\(camera != nullptr") << "outside a pass";
}

TEST(MercatorPlaneRenderObject, HeightAndLatitudeLimit) {
  // The input is 60 degrees, where ln(tan(45 + 30 degrees)) = ln(3.7320508) = 1.3169579. The
  // factor 2 spans the map from -60 to +60 degrees.
  EXPECT_NEAR(SphericalRenderObject::MercatorHeight(1.0471976f), 2.0f * 1.3169579f, 1e-5f);
  struct Case {
    float in, out;
  };
  // The limit is held between 0.1 and 89.9 degrees, in radians. A value inside passes unchanged,
  // 90 degrees and 2.0 fall to the upper bound, and a negative value or NaN goes to the lower one.
  for (const Case c : {Case{1.0471976f, 1.0471976f}, Case{1.5707964f, 1.5690509f}, Case{2.0f, 1.5690509f},
                       Case{-0.5f, 0.0017453292f}, Case{NAN, 0.0017453292f}})
    EXPECT_FLOAT_EQ(MercatorPlaneRenderObject::ClampLatitudeLimit(c.in), c.out) << c.in;
  // The Mercator height grows without bound towards 90 degrees, so the clamp is what keeps it
  // finite.
  EXPECT_TRUE(std::isfinite(SphericalRenderObject::MercatorHeight(MercatorPlaneRenderObject::ClampLatitudeLimit(1.5707964f))));
}

namespace {

// Lifts ShaderSetups to public access through the using declaration, so the test can read the
// registered formats without creating pipelines.
class MercatorShaderSet : public MercatorPlaneRenderObject {
 public:
  MercatorShaderSet() : MercatorPlaneRenderObject(EquiObjectParams(), "MercatorPlaneRenderObject") {}
  using MercatorPlaneRenderObject::ShaderSetups;
};

}  // namespace

// The external-image programs of the Mercator and equirectangular plane
// families read the image through their extensions' sampler types at slots 0
// and 1; the Mercator object registers only the RGB, NV12 and YUV programs,
// so an external-image texture finds no Mercator pipeline.
TEST(MercatorPlaneRenderObject, ExternalImageProgramsAreBuiltButNotRegistered) {
  // One external-image program with what its setup must report: location, GLSL sampler type, the
  // extension that declares that type, and the byte size of the fragment parameters.
  struct Case {
    Kestrel::ShaderSetup setup;
    const char* name;
    const char* samplerType;
    const char* extension;
    int32_t fsParamBytes;
  };
  const Case cases[] = {
      {MercatorPlaneProgram::SetupOES(), "MercatorPlaneProgram_OES", "__samplerExternal2DY2YEXT", "GL_EXT_YUV_target",
       80},
      {MercatorPlaneProgram::SetupOESExternal(), "MercatorPlaneProgram_OES_EXTERNAL", "samplerExternalOES",
       "GL_OES_EGL_image_external", 80},
      {EquiPlaneProgram::SetupOES(), "EquiPlaneProgram_OES", "__samplerExternal2DY2YEXT", "GL_EXT_YUV_target", 64},
      {EquiPlaneProgram::SetupOESExternal(), "EquiPlaneProgram_OES_EXTERNAL", "samplerExternalOES",
       "GL_OES_EGL_image_external", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.setup.Locator.Location().AsCStr(), c.name);
    ASSERT_EQ(c.setup.NumTextures(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_STREQ(c.setup.TexName(i).AsCStr(), i == 0 ? "samplerImage" : "samplerImageRight");
      // The external texture type and a bind slot equal to the index hold for both images.
      EXPECT_EQ(c.setup.TexType(i), Kestrel::TextureType::TextureExternal);
      EXPECT_EQ(c.setup.TexBindSlot(i), i);
    }
    const std::string fragment = c.setup.FragmentShaderSource(Kestrel::ShaderLang::GLSL330).AsCStr();
    // With position 0, rfind can match only at the very start, so this checks that the version
    // line comes first.
    EXPECT_EQ(fragment.rfind("#version 330", 0), 0u);
    EXPECT_NE(fragment.find(std::string("#extension ") + c.extension), std::string::npos);
    // The closing semicolon keeps samplerImageRight from satisfying the search.
    EXPECT_NE(fragment.find(std::string("uniform ") + c.samplerType + " samplerImage;"), std::string::npos);
    // Neither external sampler type contains this text, because "External" stands between
    // "sampler" and "2D" or "OES"; a match would mean an ordinary sampler was left in.
    EXPECT_EQ(fragment.find("sampler2D"), std::string::npos);
    ASSERT_EQ(c.setup.NumUniformBlocks(), 3);
    EXPECT_EQ(c.setup.UniformBlockByteSize(2), c.fsParamBytes) << "FSParam";
  }
  MercatorShaderSet object;
  const auto set = object.ShaderSetups();
  // Exactly three entries, together with the three lookups below, leave no room for an OES key.
  ASSERT_EQ(set.size(), 3u);
  EXPECT_STREQ(set.at("RGB").Locator.Location().AsCStr(), "MercatorPlaneProgram");
  EXPECT_STREQ(set.at("NV12").Locator.Location().AsCStr(), "MercatorPlaneProgram_NV12");
  EXPECT_STREQ(set.at("YUV").Locator.Location().AsCStr(), "MercatorPlaneProgram_YUV");
}
