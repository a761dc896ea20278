// Pairs of recordings made with the same settings: a short healthy reference
// carrying a metadata trailer and a longer original to damage.
#pragma once

#include <string>

namespace cvn::mp4repair::testing {

struct Recording {
  const char* name;
  const char* codecs;     // ffmpeg encoder arguments
  const char* extension;  // container
  const char* reference_flags = "";
};

// The reference: 2 seconds, with a version-3 trailer appended.
std::string Reference(const Recording& recording);
// The original: 5 seconds of other pictures and sound, index last.
std::string Original(const Recording& recording);

// Appends a version-3 metadata trailer to the file.
void AppendTrailer(const std::string& path);

}  // namespace cvn::mp4repair::testing
