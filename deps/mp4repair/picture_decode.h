// A picture checked by decoding it: random bytes as a picture's tail read
// as its own to every rule of its codec, only its decoder finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

struct AVCodecContext;

namespace cvn::mp4repair {

enum class PictureDecode {
  kWhole,      // decoded without an error
  kErrors,     // a failed send, an error flag, no picture out, or a picture
               // whose decoder read its last blocks from beyond its bytes or
               // finished them short of their end
  kUnchecked,  // no decoder for the stream
};

// The bytes of a track's `index`-th picture of those decoded, valid until
// the next call.
using PictureBytes = std::function<std::pair<const uint8_t*, int32_t>(size_t index)>;

// Decodes `count` pictures of the stream `stream` describes, in decode
// order from a key picture, on one thread, and tells how the last of them
// came out. An H.264 or H.265 picture that decodes without an error is
// decoded again with bytes behind its last unit, which change nothing in a
// whole one; an arithmetic-coded H.264 one also with a bit changed near
// its end, which changes a whole one.
PictureDecode DecodeLastPicture(const AVCodecContext& stream, size_t count, const PictureBytes& picture);

}  // namespace cvn::mp4repair
