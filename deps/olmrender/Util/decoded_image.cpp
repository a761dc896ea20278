#include "Util/decoded_image.h"

#include <climits>

#include <stb_image.h>

namespace olmrender {

DecodedImage::DecodedImage(const uint8_t* data, size_t size, int channels) : channels_(channels) {
  // stb_image reads at most INT_MAX bytes; a larger buffer is not a picture it can take.
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return;
  // stb_image refuses pictures whose pixel bytes would pass the int range.
  pixels_.reset(stbi_load_from_memory(data, static_cast<int>(size), &width_, &height_, &fileChannels_, channels));
  if (!pixels_) width_ = height_ = fileChannels_ = 0;
}

size_t DecodedImage::ByteSize() const {
  return static_cast<size_t>(width_) * static_cast<size_t>(height_) * static_cast<size_t>(channels_);
}

std::string DecodedImage::FailureText() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "null";
}

void DecodedImage::Free::operator()(uint8_t* pixels) const { stbi_image_free(pixels); }

}  // namespace olmrender
