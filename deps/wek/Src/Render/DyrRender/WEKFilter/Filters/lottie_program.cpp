#include "Render/DyrRender/WEKFilter/Filters/lottie_program.h"

#include "Filters/Composite/LottieProgram.h"
#include "Filters/FilterProgram.h"

namespace wek {
namespace frender {

// The render library's transition program under the export's own name.
Kestrel::ShaderSetup WEKLottieProgram::Setup() {
  return olmrender::filter_program::ProgramBuilder("WEKLottieProgram",
                                                   olmrender::lottie_program::TransitionFragment())
      .FragmentBlock({"FSParams", "_97", kFSParamsHash, kFSParamsBytes})
      .Sampler("imageIn")
      .Sampler("imageOut")
      .Sampler("lottieMask")
      .Build();
}

}  // namespace frender
}  // namespace wek
