// The factories hand out converters that carry what a texture frame compares
// them by; nothing touches the engine before Init.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include "../../../olmkestrel/Core/tests/kestrel_death.h"
#include "Base/ColorFormat.h"
#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/OpenGLOESToRgbConverter.h"
#include "ColorConvert/OpenGLOESToRgbConverterFactory.h"
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverter.h"
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverterFactory.h"
#include "ColorConvert/YuvToRgbConverter.h"
#include "ColorConvert/YuvToRgbConverterFactory.h"

namespace olmrender {
namespace {

// Distinct entries, so that a transposed or partly copied matrix shows.
glm::mat4 SampleMatrix() {
  // The entries run from 0.25 to 15.25 and are exact in binary, so the test can compare matrices
  // with plain equality.
  glm::mat4 m(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(c * 4 + r) + 0.25f;
  return m;
}

// One factory under test with what its converters must report. Holding converterType by reference
// is sound because a type_info object lives until the program ends.
struct FactoryCase {
  const char* name;
  std::function<std::shared_ptr<ColorConverterFactory>(const glm::mat4&, float)> make;
  const std::type_info& converterType;
  int inputTextureType;
  bool twoPlane;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class ConverterFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(ConverterFactoryTest, CreatesAnUninitialisedConverterOfItsKind) {
  const FactoryCase& c = GetParam();
  const glm::mat4 matrix = SampleMatrix();
  // 0.125 is exact in float, so the offset can be compared with EXPECT_EQ below.
  const std::shared_ptr<ColorConverterFactory> factory = c.make(matrix, 0.125f);
  const std::shared_ptr<ColorConverter> first = factory->Create();
  const std::shared_ptr<ColorConverter> second = factory->Create();
  // This has to be an ASSERT, since the lines below dereference the pointers.
  ASSERT_TRUE(first && second);
  // Both converters are alive at this point, so different addresses prove different objects.
  EXPECT_NE(first, second) << "every Create makes a new converter";
  // Dereferencing a polymorphic object makes typeid report its dynamic type, not ColorConverter.
  EXPECT_EQ(typeid(*first), c.converterType);
  EXPECT_EQ(first->GetOutputFormat(), ColorFormat::RGBA32);
  EXPECT_EQ(first->GetInputTextureType(), c.inputTextureType);
  EXPECT_EQ(first->IsTwoPlane(), c.twoPlane);
  EXPECT_EQ(first->GetColorMatrix(), matrix);
  EXPECT_EQ(first->GetChromaOffset(), 0.125f);
}

// YuvTypeCarried repeats the two-plane case with type 5, so a factory that ignored its argument
// and reported 0 would fail. The rectangle and external-image factories take no type argument;
// their converters must report 5 and 4 on their own.
INSTANTIATE_TEST_SUITE_P(
    AllFactories, ConverterFactoryTest,
    ::testing::Values(
        FactoryCase{"YuvTwoPlane",
                    [](const glm::mat4& m, float o) { return std::make_shared<YuvToRgbConverterFactory>(0, true, m, o); },
                    typeid(YuvToRgbConverter), 0, true},
        FactoryCase{"YuvThreePlane",
                    [](const glm::mat4& m, float o) { return std::make_shared<YuvToRgbConverterFactory>(0, false, m, o); },
                    typeid(YuvToRgbConverter), 0, false},
        FactoryCase{"YuvTypeCarried",
                    [](const glm::mat4& m, float o) { return std::make_shared<YuvToRgbConverterFactory>(5, true, m, o); },
                    typeid(YuvToRgbConverter), 5, true},
        FactoryCase{"RectangleNV12",
                    [](const glm::mat4& m, float o) {
                      return std::make_shared<OpenGLTextureRectNV12ToRgbConverterFactory>(m, o);
                    },
                    typeid(OpenGLTextureRectNV12ToRgbConverter), 5, true},
        FactoryCase{"ExternalImage",
                    [](const glm::mat4& m, float o) { return std::make_shared<OpenGLOESToRgbConverterFactory>(m, o); },
                    typeid(OpenGLOESToRgbConverter), 4, false}),
    [](const ::testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.name); });

TEST(ColorConverterLifecycle, NeverInitialisedConverterDiesQuietly) {
  // No context exists here: destruction must not reach for one.
  std::shared_ptr<ColorConverter> c = YuvToRgbConverterFactory(0, true, glm::mat4(1.0f), 0.5f).Create();
  // This drops the only reference, so the destructor runs here, inside the test.
  c.reset();
  SUCCEED();
}

TEST(ColorConverterLifecycleDeathTest, EngineUseBeforeInitFailsTheContextAssertion) {
  // The factory is a temporary that is gone after this statement, so the converter must not depend
  // on it.
  std::shared_ptr<ColorConverter> c = OpenGLTextureRectNV12ToRgbConverterFactory(glm::mat4(1.0f), 0.5f).Create();
  // The pattern is the text of the asserted expression, so a plain crash on a null context would
  // not pass as the expected failure.
  EXPECT_KESTREL_DEATH(c->Convert(), "this->appContext_");
  // A size change rewrites vertices through the engine, so it needs the context too.
  EXPECT_KESTREL_DEATH(c->SetInputTextures({Kestrel::Id(), Kestrel::Id()}, 1920, 1080), "this->appContext_");
}

}  // namespace
}  // namespace olmrender
