// The catalogue of the render library: every registered name creates its
// class (detached), by class name and by short name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Filters/ColorAdjustment/BeautifyFilters.h"
#include "Filters/ColorAdjustment/ColorPlusFilter.h"
#include "Filters/ColorAdjustment/ColorRestorationUnderWaterFilter.h"
#include "Filters/ColorAdjustment/GrayScaleFilter.h"
#include "Filters/ColorAdjustment/HDRProFilter.h"
#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/ColorAdjustment/MissEtikateFilter.h"
#include "Filters/ColorAdjustment/OriginFilter.h"
#include "Filters/ColorAdjustment/PhotoStyleFilters.h"
#include "Filters/Composite/AlphaBlendFilter.h"
#include "Filters/Composite/AlphaMaskBlendFilter.h"
#include "Filters/Composite/CircleFilter.h"
#include "Filters/Composite/CutFilter.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/Composite/RoundedRectangleFilter.h"
#include "Filters/Composite/Transform3DFilter.h"
#include "Filters/Composite/WatermarkFilter.h"
#include "Filters/Effect/CartoonFilter.h"
#include "Filters/Effect/EdgeFilters.h"
#include "Filters/Effect/GaussianFilter.h"
#include "Filters/Effect/MotionBlurProFilter.h"
#include "Filters/Effect/RadialBlurFilter.h"
#include "Filters/Effect/SharpenFilter.h"
#include "Filters/FilterObjectFactory.h"

using namespace olmrender;

namespace {

using IsClass = std::function<bool(const FilterObject*)>;

// Makes a check that holds for a T or a class derived from it. std::function hides T, so rows for
// unrelated classes fit in one table.
template <class T>
IsClass Is() {
  // The pointer form of dynamic_cast gives null on a mismatch and does not throw; a null input
  // also yields false.
  return [](const FilterObject* f) { return dynamic_cast<const T*>(f) != nullptr; };
}

// What one registered filter must answer. The names are kept apart because they need not agree:
// the row registered as "LomoFilter" expects the class name "LomofiFilter" and the short name
// "Lomofi".
struct Entry {
  // The key for CreateFilter, and the text compared with GetRegisteredNames.
  const char* registeredAs;
  // What the created object's GetClassName answers; it is not used as a look-up key here.
  const char* className;
  // The key for CreateFilterByNick. It is not unique: "AlphaBlend" stands in two rows.
  const char* nickName;
  // Checks the real C++ type, so a factory that creates the wrong class is caught even if the
  // names it answers are right.
  IsClass isClass;
};

// Registration order.
const std::vector<Entry>& Catalogue() {
  // Built on the first call and shared by both tests. Row order matters, since the first test
  // compares it with the factory's list: a newly registered filter needs its row at its place in
  // that order, and the expected count must rise with it.
  static const std::vector<Entry> entries = {
      {"OriginFilter", "OriginFilter", "Origin", Is<OriginFilter>()},
      {"AlphaBlendFilter", "AlphaBlendFilter", "AlphaBlend", Is<AlphaBlendFilter>()},
      {"AlphaMaskBlendFilter", "AlphaMaskBlendFilter", "AlphaMaskBlend", Is<AlphaMaskBlendFilter>()},
      {"WatermarkFilter", "WatermarkFilter", "Watermark", Is<WatermarkFilter>()},
      {"MotionBlurProFilter", "MotionBlurProFilter", "MotionBlurPro", Is<MotionBlurProFilter>()},
      {"Transform3DFilter", "Transform3DFilter", "Transform3D", Is<Transform3DFilter>()},
      {"RoundedRectangleFilter", "RoundedRectangleFilter", "RoundedRectangle", Is<RoundedRectangleFilter>()},
      {"CutFilter", "CutFilter", "Cut", Is<CutFilter>()},
      {"CircleFilter", "CircleFilter", "Circle", Is<CircleFilter>()},
      {"LutFilter", "LutFilter", "Lut", Is<LutFilter>()},
      {"ColorPlusFilter", "ColorPlusFilter", "ColorPlus", Is<ColorPlusFilter>()},
      {"HDRProFilter", "HDRProFilter", "HDRPro", Is<HDRProFilter>()},
      {"CartoonFilter", "CartoonFilter", "Cartoon", Is<CartoonFilter>()},
      {"ColorRestorationUnderWaterFilter", "ColorRestorationUnderWaterFilter", "ColorRestorationUnderWater",
       Is<ColorRestorationUnderWaterFilter>()},
      {"GaussianFilter", "GaussianFilter", "GaussianBlur", Is<GaussianFilter>()},
      {"RadialBlurFilter", "RadialBlurFilter", "RadialBlur", Is<RadialBlurFilter>()},
      {"GrayScaleFilter", "GrayScaleFilter", "Gray", Is<GrayScaleFilter>()},
      {"SharpenFilter", "SharpenFilter", "Sharpen", Is<SharpenFilter>()},
      {"MissEtikateFilter", "MissEtikateFilter", "MissEti", Is<MissEtikateFilter>()},
      {"SobelEdgeFilter", "SobelEdgeFilter", "SobelEdge", Is<SobelEdgeFilter>()},
      {"SketchFilter", "SketchFilter", "Sketch", Is<SketchFilter>()},
      {"AmaroFilter", "AmaroFilter", "Amaro", Is<AmaroFilter>()},
      {"BrannanFilter", "BrannanFilter", "Brannan", Is<BrannanFilter>()},
      {"EarlybirdFilter", "EarlybirdFilter", "Earlybird", Is<EarlybirdFilter>()},
      {"F1977Filter", "F1977Filter", "1977", Is<F1977Filter>()},
      {"HefeFilter", "HefeFilter", "Hefe", Is<HefeFilter>()},
      {"HudsonFilter", "HudsonFilter", "Hudson", Is<HudsonFilter>()},
      {"InkwellFilter", "InkwellFilter", "Inkwell", Is<InkwellFilter>()},
      {"LomoFilter", "LomofiFilter", "Lomofi", Is<LomoFilter>()},
      {"LordKelvinFilter", "LordKelvinFilter", "LordKel", Is<LordKelvinFilter>()},
      {"NashvilleFilter", "NashvilleFilter", "Nashville", Is<NashvilleFilter>()},
      {"RiseFilter", "RiseFilter", "Rise", Is<RiseFilter>()},
      {"SierraFilter", "SierraFilter", "Sierra", Is<SierraFilter>()},
      {"SutroFilter", "SutroFilter", "Sutro", Is<SutroFilter>()},
      {"ToasterFilter", "ToasterFilter", "Toaster", Is<ToasterFilter>()},
      {"ValenciaFilter", "ValenciaFilter", "Valencia", Is<ValenciaFilter>()},
      {"WaldenFilter", "WaldenFilter", "Walden", Is<WaldenFilter>()},
      {"XproIIFilter", "XproIIFilter", "XproII", Is<XproIIFilter>()},
      {"BeautifyLevel1Filter", "BeautifyLevel1Filter", "Beautify1", Is<BeautifyLevel1Filter>()},
      {"BeautifyLevel2Filter", "BeautifyLevel2Filter", "Beautify2", Is<BeautifyLevel2Filter>()},
      {"BeautifyLevel3Filter", "BeautifyLevel3Filter", "Beautify3", Is<BeautifyLevel3Filter>()},
      {"BeautifyLevel4Filter", "BeautifyLevel4Filter", "Beautify4", Is<BeautifyLevel4Filter>()},
      {"BeautifyLevel5Filter", "BeautifyLevel5Filter", "Beautify5", Is<BeautifyLevel5Filter>()},
      {"LottieFilter", "LottieFilter", "AlphaBlend", Is<LottieFilter>()},
  };
  return entries;
}

}  // namespace

// Creates each row's filter by both of its names and checks type, texts and detached state, then
// compares the collected names with the factory's own list. The second comparison catches a
// registered filter that has no row here.
TEST(FilterCatalogue, EveryRegisteredNameCreatesItsClass) {
  // Guards the table itself: a row dropped by accident stops the test before the loop.
  ASSERT_EQ(Catalogue().size(), 44u);
  std::vector<std::string> built;
  for (const Entry& e : Catalogue()) {
    // Adds the row's name to each failure message in this pass, as the checks below are the same
    // lines for all rows.
    SCOPED_TRACE(e.registeredAs);
    const std::shared_ptr<FilterObject> byName = FilterObjectFactory::CreateFilter(e.registeredAs);
    // Collected before the fatal check, in table order, for the comparison after the loop.
    built.push_back(e.registeredAs);
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(e.isClass(byName.get()));
    EXPECT_STREQ(byName->GetClassName(), e.className);
    EXPECT_STREQ(byName->GetNickName(), e.nickName);
    // Creation alone must not initialise the filter or give it a context, which is why this test
    // needs no GL fixture.
    EXPECT_FALSE(byName->IsInited());
    EXPECT_EQ(byName->GetAppContext(), nullptr);
    // Two filters answer "AlphaBlend": the one whose class name sorts later,
    // "LottieFilter", is the one the short name makes.
    const std::shared_ptr<FilterObject> byNick = FilterObjectFactory::CreateFilterByNick(e.nickName);
    ASSERT_NE(byNick, nullptr);
    // True for one row only. For "AlphaBlendFilter" the short name makes a LottieFilter, so its
    // class check must fail; the "LottieFilter" row has the same short name and its check must
    // pass. This also relies on LottieFilter not deriving from AlphaBlendFilter, or the
    // dynamic_cast would succeed.
    const bool sharedNick = std::string(e.registeredAs) == "AlphaBlendFilter";
    EXPECT_EQ(e.isClass(byNick.get()), !sharedNick);
    // Compares addresses. Both objects are still alive here, so a reused address cannot blur the
    // result.
    EXPECT_NE(byNick, byName) << "a new filter every time";
  }
  // Vector equality covers count, spelling and order at once, so an extra or moved registration
  // fails here.
  EXPECT_EQ(FilterObjectFactory::GetRegisteredNames(), built) << "registration order";
  // The cast is unchecked and relies on this name creating a LutFilter, which the loop tests with
  // dynamic_cast.
  EXPECT_FALSE(std::static_pointer_cast<LutFilter>(FilterObjectFactory::CreateFilter("LutFilter"))->IsInPassFilter());
}

// The class-name look-up takes exact registered names only: short names,
// other cases, the class name a filter answers in place of its registered
// one, and names of filters that are not registered are refused.
TEST(FilterCatalogue, ExactRegisteredNamesOnly) {
  for (const char* name : {"Amaro", "Lut", "amarofilter", "AMAROFILTER", "AmaroFilter ", " AmaroFilter", "",
                           "LomofiFilter", "LookupFilter", "Filter", "AmaroFilterX", "Amaro\0Filter"}) {
    // The quotes in the message make a leading or trailing blank visible.
    EXPECT_EQ(FilterObjectFactory::CreateFilter(name), nullptr) << '"' << name << '"';
  }
  // Near misses of real short names: "Gaussian" is refused because the filter answers
  // "GaussianBlur", and "Lomo" because it answers "Lomofi".
  for (const char* nick : {"AmaroFilter", "amaro", "Lookup", "Lomo", "Gaussian", ""}) {
    EXPECT_EQ(FilterObjectFactory::CreateFilterByNick(nick), nullptr) << '"' << nick << '"';
  }
  // Refused names leave both maps whole.
  for (const Entry& e : Catalogue())
    if (e.isClass) EXPECT_NE(FilterObjectFactory::CreateFilter(e.registeredAs), nullptr) << e.registeredAs;
  // The loop above looks only at the class names; this checks that the short names still resolve
  // after the refusals.
  EXPECT_NE(FilterObjectFactory::CreateFilterByNick("Lomofi"), nullptr);
}
