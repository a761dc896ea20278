// What the render library uses of the lens geometry code. Until that code
// is built here, the merge answers that it cannot merge.
#pragma once

#include <string>

namespace cvn {

// -1 when the three offsets cannot be merged; otherwise 0 with the merged
// offset in out.
int MergeOffsetV1V2V3(const std::string& v1, const std::string& v2, const std::string& v3,
                      std::string& out);

}  // namespace cvn
