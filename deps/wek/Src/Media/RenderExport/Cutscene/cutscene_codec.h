// The codec of every cached cut-scene picture, written and read back.
#pragma once

namespace wek {

inline constexpr const char* kCutsceneCodec = "mjpeg";

}  // namespace wek
