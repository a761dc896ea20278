/*
 * Validates block sizes, translates search arguments into stored codes and attaches super frames
 * to level views. Bad settings end in an exception, whereas an unusable super frame is logged and
 * reported by a false return.
 */
#include "search_settings.h"

#include <algorithm>
#include <stdexcept>

#include "block_search/block_plane.h"
#include "llog/llog.h"

namespace ulv::block_flow::detail {
namespace {

struct Size {
  int32_t x, y;
};

// Pairs are width first and not symmetric: 16x2 is accepted, 2x16 is not.
constexpr Size kSearchBlockSizes[] = {
    {64, 64}, {64, 48}, {64, 32}, {64, 16}, {48, 64}, {48, 48}, {48, 24}, {48, 12},
    {32, 64}, {32, 32}, {32, 24}, {32, 16}, {32, 8},  {24, 48}, {24, 32}, {24, 24},
    {24, 12}, {24, 6},  {16, 64}, {16, 32}, {16, 16}, {16, 12}, {16, 8},  {16, 4},
    {16, 2},  {12, 48}, {12, 24}, {12, 16}, {12, 12}, {12, 6},  {12, 3},  {8, 32},
    {8, 16},  {8, 8},   {8, 4},   {8, 2},   {8, 1},   {6, 24},  {6, 12},  {6, 6},
    {6, 3},   {4, 8},   {4, 4},   {4, 2},   {3, 6},   {3, 3},   {2, 4},   {2, 2}};

// The width must match exactly, while surplus rows are accepted.
bool fits(const cv::Mat& m, int32_t width, int32_t height) {
  return m.type() == CV_8UC1 && m.dims == 2 && m.cols == width && m.rows >= height;
}

}  // namespace

bool IsSearchBlockSize(int32_t width, int32_t height) {
  return std::any_of(std::begin(kSearchBlockSizes), std::end(kSearchBlockSizes),
                     [&](const Size& s) { return s.x == width && s.y == height; });
}

// Argument 2 and unlisted values end in the logarithmic search. Parameters are raised to at least
// 1, or 0 for the n-step search: (3, 0) becomes exhaustive with 1.
SearchSetting MapSearchType(int32_t argument, int32_t parameter) {
  switch (argument) {
    case 0:
      return {kOneAtATimeSearch, std::max(parameter, 1)};
    case 1:
      return {kNStepSearch, std::max(parameter, 0)};
    case 3:
      return {kExhaustiveSearch, std::max(parameter, 1)};
    case 4:
      return {kHexagonSearch, std::max(parameter, 1)};
    case 5:
      return {kUnevenMultiHexagonSearch, std::max(parameter, 1)};
    case 6:
      return {kHorizontalSearch, std::max(parameter, 1)};
    case 7:
      return {kVerticalSearch, std::max(parameter, 1)};
    default:
      return {kLogarithmicSearch, std::max(parameter, 1)};
  }
}

void Refuse(const std::string& message) {
  LLOG(VERBOSE) << message;
  throw std::invalid_argument(message);
}

bool LoadSuperFrame(const std::vector<cv::Mat>& super, const Super& layout, int32_t planeMask,
                    FrameLevels& target) {
  const bool withChroma = (planeMask & (kPlaneU | kPlaneV)) != 0;
  // The count is tested first, so that an empty list never reaches super[0].
  bool usable = (super.size() == 1 || super.size() == 3) &&
                fits(super[0], layout.superWidth(), layout.superHeight());
  // Chroma matrices are measured only when the mask selects a chroma plane.
  if (usable && withChroma)
    usable = super.size() == 3 &&
             fits(super[1], layout.chromaSuperWidth(), layout.chromaSuperHeight()) &&
             fits(super[2], layout.chromaSuperWidth(), layout.chromaSuperHeight());
  if (!usable) {
    LLOG(ERROR) << "super error!";
    return false;
  }
  const bool three = super.size() == 3;
  // The step of super[1] stands for both chroma planes, so the two must share it.
  const int32_t chromaPitch = three ? static_cast<int32_t>(super[1].step) : 0;
  // Only raw pointers are handed over, which do not keep the matrices alive; they must outlive the
  // use of `target`.
  target.attach(planeMask, super[0].data, static_cast<int32_t>(super[0].step),
                three ? super[1].data : nullptr, chromaPitch, three ? super[2].data : nullptr,
                chromaPitch);
  return true;
}

}  // namespace ulv::block_flow::detail
