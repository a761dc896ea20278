// The stabilised video gets its source's sound back: the source's audio
// packets are copied as they are, and every picture takes the time of the
// source frame it was made from (the k-th picture the time of the source's
// k-th frame), so picture and sound stay in sync whatever the source's start
// offset or frame timing.
#pragma once

#include <string>

namespace vstab_fisheye {

// Writes output (MP4) from the pictures of videoOnly and the first audio
// stream of source; false with the reason when it cannot.
bool CombineWithSourceSound(const std::string& videoOnly, const std::string& source, const std::string& output,
                            std::string& error);

}  // namespace vstab_fisheye
