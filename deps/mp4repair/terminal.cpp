#include "terminal.h"

#include "Source/terminal_streams.h"

namespace cvn::mp4repair {

// The flags are the ones recorded before main beside the camera names.
bool IsTerminal(const std::ios& stream) { return olmrender::IsTerminalStreamBuffer(stream.rdbuf()); }

}  // namespace cvn::mp4repair
