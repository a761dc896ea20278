// How much of a file plays: every video and audio sample its own index
// gives, decoded in software, counted as decoding or not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace repair {

struct DecodableSamples {
  int64_t video = 0;   // video frames that decoded without error
  int64_t audio = 0;   // audio frames that decoded without error
  int64_t failed = 0;  // samples of those tracks that could not be read or decoded
};

// Null when the file does not open as MP4/MOV through its own index, or when
// keep_going (asked before every sample) answered false.
std::optional<DecodableSamples> CountDecodableSamples(const std::string& utf8_path,
                                                      const std::function<bool()>& keep_going);

}  // namespace repair
