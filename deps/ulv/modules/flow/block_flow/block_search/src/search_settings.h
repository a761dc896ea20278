// What the analysis and the recalculation share of their construction: the
// block sizes they accept, the search-type codes, and how a super frame is
// checked and viewed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/frame_levels.h"
#include "block_search/super.h"

namespace ulv::block_flow::detail {

bool IsSearchBlockSize(int32_t width, int32_t height);

// The stored code and parameter of a search-type argument.
struct SearchSetting {
  int32_t type;
  int32_t parameter;
};
SearchSetting MapSearchType(int32_t argument, int32_t parameter);

// Logs the message at verbose severity, as every construction check does,
// and throws it as std::invalid_argument.
[[noreturn]] void Refuse(const std::string& message);

// Points `target` into a super frame whose first levels are laid out as
// `layout` builds them (it may hold more levels below); a list of neither 1
// nor 3 matrices, or matrices too small for the planes `planeMask` selects, is
// logged ("super error!") and leaves `target` as it was.
bool LoadSuperFrame(const std::vector<cv::Mat>& super, const Super& layout, int32_t planeMask,
                    FrameLevels& target);

// area x value / 64: a value given for an 8x8 block, for a width x height block.
inline int32_t ScaledToBlock(int32_t value, int32_t width, int32_t height) {
  return width * height * value / 64;
}

}  // namespace ulv::block_flow::detail
