// The filter registry: creation by class name and by short name, where two
// filters that answer one short name resolve to the one whose class name
// sorts later, whatever the order they registered in.
#include <gtest/gtest.h>

#include <string>

#include "Filters/FilterObjectFactory.h"

using namespace olmrender;

namespace {

// A filter that answers the texts it is given; never attached, so it
// creates no GPU resources.
class NamedFilter : public FilterObject {
 public:
  NamedFilter(const char* className, const char* nick, const char* kind)
      : className_(className), nick_(nick), kind_(kind) {}
  const char* GetClassName() const override { return className_; }
  const char* GetNickName() const override { return nick_; }
  void SetInputTexture(const Kestrel::Id&) override {}
  const char* kind_;

 protected:
  Kestrel::ShaderSetup GetShaderSetup() override { return Kestrel::ShaderSetup(); }

 private:
  const char* className_;
  const char* nick_;
};

class NamedFactory : public FilterObjectFactory {
 public:
  NamedFactory(const char* registeredAs, const char* className, const char* nick)
      : FilterObjectFactory(registeredAs), registeredAs_(registeredAs), className_(className), nick_(nick) {}
  std::shared_ptr<FilterObject> Create() override {
    return std::make_shared<NamedFilter>(className_, nick_, registeredAs_);
  }

 private:
  const char* registeredAs_;
  const char* className_;
  const char* nick_;
};

// In registration order; "LottieFilter" answers the short name of the
// alpha blend and sorts after it.
NamedFactory alphaBlend("AlphaBlendFilter", "AlphaBlendFilter", "AlphaBlend");
NamedFactory lomo("LomoFilter", "LomofiFilter", "Lomofi");
NamedFactory f1977("F1977Filter", "F1977Filter", "1977");
NamedFactory gaussian("GaussianFilter", "GaussianFilter", "GaussianBlur");
// Registered against the byte order of their names.
NamedFactory zeta("ZetaFilter", "ZetaFilter", "Twin");
NamedFactory beta("BetaFilter", "BetaFilter", "Twin");
NamedFactory lottie("LottieFilter", "LottieFilter", "AlphaBlend");

const char* KindOf(const std::shared_ptr<FilterObject>& filter) {
  return filter ? static_cast<NamedFilter*>(filter.get())->kind_ : "null";
}

}  // namespace

TEST(FilterRegistry, ClassNamesAreTheRegisteredNames) {
  EXPECT_STREQ(KindOf(FilterObjectFactory::CreateFilter("LomoFilter")), "LomoFilter");
  EXPECT_STREQ(FilterObjectFactory::CreateFilter("LomoFilter")->GetClassName(), "LomofiFilter");
  for (const char* unknown : {"LomofiFilter", "", "lomofilter", "LookupFilter"}) {
    EXPECT_EQ(FilterObjectFactory::CreateFilter(unknown), nullptr) << unknown;
  }
  const auto& names = FilterObjectFactory::GetRegisteredNames();
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names.front(), "AlphaBlendFilter");
  EXPECT_EQ(names.back(), "LottieFilter");
  EXPECT_FALSE(FilterObjectFactory::CreateFilter("AlphaBlendFilter")->IsInited()) << "detached";
}

TEST(FilterRegistry, ShortNamesResolveInClassNameOrder) {
  const struct {
    const char* nick;
    const char* kind;
  } cases[] = {{"AlphaBlend", "LottieFilter"},  // "LottieFilter" sorts after "AlphaBlendFilter"
               {"Lomofi", "LomoFilter"},
               {"1977", "F1977Filter"},
               {"GaussianBlur", "GaussianFilter"},
               {"Twin", "ZetaFilter"},
               {"Lookup", "null"},
               {"Lottie", "null"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(KindOf(FilterObjectFactory::CreateFilterByNick(c.nick)), c.kind) << c.nick;
  }
  // Looking up does not change what the maps hold.
  EXPECT_STREQ(KindOf(FilterObjectFactory::CreateFilterByNick("AlphaBlend")), "LottieFilter");
  EXPECT_STREQ(KindOf(FilterObjectFactory::CreateFilter("AlphaBlendFilter")), "AlphaBlendFilter");
}
