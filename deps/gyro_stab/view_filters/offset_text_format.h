// A parsed lens offset block written back as its underscore-separated text.
#pragma once

#include <string>
#include <vector>

namespace cvn {

// The lens count, then per lens its first three values (6 significant
// digits) and next three (12), then every value after the lens blocks as an
// integer; values 6 … m − 1 of a lens block are not written.
std::string FormatLensOffsetText(int lensCount, const std::vector<double>& values, int valuesPerLens);

}  // namespace cvn
