// Frame-layout converters of two-lens offsets: half and full height, side
// by side and stacked. An offset they cannot convert comes back unchanged.
#pragma once

#include <string>

namespace cvn {

void ConvertOffsetToHalfHeight(const std::string& in, std::string& out);
void ConvertOffsetFromHalfHeight(const std::string& in, std::string& out);
void ConvertOffsetSideBySideToStacked(const std::string& in, std::string& out);
void ConvertOffsetStackedToSideBySide(const std::string& in, std::string& out);

}  // namespace cvn
