// One beautifying look in five strengths (programs in ToneProgram.h).
#pragma once

#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Filters/FilterObject.h"

namespace olmrender {

class BeautifyFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return className_; }
  const char* GetNickName() const override { return nickName_; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  BeautifyFilter(int level, const char* className, const char* nickName)
      : level_(level), className_(className), nickName_(nickName) {}
  Kestrel::ShaderSetup GetShaderSetup() override { return tone_program::BeautifyProgram(level_); }

 private:
  int level_;
  const char* className_;
  const char* nickName_;
};

class BeautifyLevel1Filter : public BeautifyFilter {
 public:
  BeautifyLevel1Filter() : BeautifyFilter(1, "BeautifyLevel1Filter", "Beautify1") {}
};
class BeautifyLevel2Filter : public BeautifyFilter {
 public:
  BeautifyLevel2Filter() : BeautifyFilter(2, "BeautifyLevel2Filter", "Beautify2") {}
};
class BeautifyLevel3Filter : public BeautifyFilter {
 public:
  BeautifyLevel3Filter() : BeautifyFilter(3, "BeautifyLevel3Filter", "Beautify3") {}
};
class BeautifyLevel4Filter : public BeautifyFilter {
 public:
  BeautifyLevel4Filter() : BeautifyFilter(4, "BeautifyLevel4Filter", "Beautify4") {}
};
class BeautifyLevel5Filter : public BeautifyFilter {
 public:
  BeautifyLevel5Filter() : BeautifyFilter(5, "BeautifyLevel5Filter", "Beautify5") {}
};

}  // namespace olmrender
