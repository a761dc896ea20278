// Which standard streams were terminals when the program started. Recorded
// once before main; the MP4 repair engine's console output reads it.
#pragma once

#include <streambuf>

namespace olmrender {

// True when the buffer is that of std::cin, std::cout, std::cerr or
// std::clog as they were at start and its descriptor (0, 1, 2, 2) was then
// a terminal.
bool IsTerminalStreamBuffer(const std::streambuf* buffer);

}  // namespace olmrender
