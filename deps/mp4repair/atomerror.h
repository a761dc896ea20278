// Reading, parsing and writing failures inside the engine travel as a thrown
// text; Mp4::Repair and the reference opening catch them.
#pragma once

#include <string>

namespace cvn::mp4repair {

[[noreturn]] inline void Fail(const std::string& message) { throw message; }

}  // namespace cvn::mp4repair
