// One beautifying look in five strengths (programs in ToneProgram.h).
#pragma once

#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Filters/FilterObject.h"

namespace olmrender {

// Level 1 to 5; the level is the class's template argument, so each filter
// holds nothing beyond the base.
template <int level>
class BeautifyLevelFilter : public FilterObject {
  static_assert(level >= 1 && level <= 5, "beautify levels run from 1 to 5");
  static constexpr const char* kClassNames[5] = {"BeautifyLevel1Filter", "BeautifyLevel2Filter",
                                                 "BeautifyLevel3Filter", "BeautifyLevel4Filter",
                                                 "BeautifyLevel5Filter"};
  static constexpr const char* kNickNames[5] = {"Beautify1", "Beautify2", "Beautify3", "Beautify4", "Beautify5"};

 public:
  const char* GetClassName() const override { return kClassNames[level - 1]; }
  const char* GetNickName() const override { return kNickNames[level - 1]; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  Kestrel::ShaderSetup GetShaderSetup() override { return tone_program::BeautifyProgram(level); }
};

using BeautifyLevel1Filter = BeautifyLevelFilter<1>;
using BeautifyLevel2Filter = BeautifyLevelFilter<2>;
using BeautifyLevel3Filter = BeautifyLevelFilter<3>;
using BeautifyLevel4Filter = BeautifyLevelFilter<4>;
using BeautifyLevel5Filter = BeautifyLevelFilter<5>;

}  // namespace olmrender
