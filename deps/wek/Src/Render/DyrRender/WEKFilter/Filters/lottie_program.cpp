#include "Render/DyrRender/WEKFilter/Filters/lottie_program.h"

#include "Filters/Composite/LottieProgram.h"
#include "Filters/FilterProgram.h"

namespace wek {
namespace frender {

// The render library's transition program under the export's own name,
// its radial blur taking 20 x amount / 100 samples.
Kestrel::ShaderSetup WEKLottieProgram::Setup() {
  return olmrender::filter_program::ProgramBuilder(
             "WEKLottieProgram", olmrender::lottie_program::TransitionFragment("int(20.0 * amount / 100.0)"))
      .FragmentBlock({"FSParams", "_97", kFSParamsHash, kFSParamsBytes})
      .Sampler("imageIn")
      .Sampler("imageOut")
      .Sampler("lottieMask")
      .Build();
}

}  // namespace frender
}  // namespace wek
