/*
 * Matches a caller's ordered wish list against the concrete reader's formats; the caller's order
 * wins, not the reader's.
 */
#include "Media/TextureReader/TextureReader.h"

#include <algorithm>

namespace olmrender {

int TextureReader::ResolvePixelFormat(const std::vector<int>& wanted) const {
  const std::vector<int> supported = GetSupportedPixelFormats();
  for (int format : wanted)
    if (std::find(supported.begin(), supported.end(), format) != supported.end()) return format;
  return -1;
}

}  // namespace olmrender
