// Whether a standard stream of the console operations is a terminal.
#pragma once

#include <ios>

namespace cvn::mp4repair {

// True when `stream` is std::cin, std::cout, std::cerr or std::clog as they
// were when the program started and its descriptor (0, 1, 2, 2) was then a
// terminal.
bool IsTerminal(const std::ios& stream);

}  // namespace cvn::mp4repair
