#include "trailer_layout.h"

#include <algorithm>
#include <limits>

#include "extra_info/result_code.h"

namespace extra_info {
namespace layout {

const char kBlockTag[kTagSize + 1] = "8db42d694ccc418790edff439fe026bf";
const char kGyroTag[kTagSize + 1] = "9c792b1ac55c40418d36ffb0d1d16b58";

std::array<uint8_t, kV3TailSize> MakeV3Tail(uint32_t blockSize) {
  std::array<uint8_t, kV3TailSize> tail{};
  PutU32(tail.data() + 32, blockSize);
  PutU32(tail.data() + 36, 3);
  std::memcpy(tail.data() + 40, kBlockTag, kTagSize);
  return tail;
}

std::array<uint8_t, kV3FooterSize> MakeV3Footer(uint8_t version, uint8_t type, int32_t size) {
  std::array<uint8_t, kV3FooterSize> footer{};
  footer[0] = version;
  footer[1] = type;
  PutU32(footer.data() + 2, static_cast<uint32_t>(size));
  return footer;
}

std::array<uint8_t, kV2TailSize> MakeV2Tail(uint32_t metadataSize) {
  std::array<uint8_t, kV2TailSize> tail{};
  PutU32(tail.data(), metadataSize);
  PutU32(tail.data() + 4, 2);
  std::memcpy(tail.data() + 8, kBlockTag, kTagSize);
  return tail;
}

std::array<uint8_t, kV2GyroTrailerSize> MakeV2GyroTrailer(uint32_t gyroSize) {
  std::array<uint8_t, kV2GyroTrailerSize> trailer{};
  PutU32(trailer.data(), gyroSize);
  std::memcpy(trailer.data() + 12, kGyroTag, kTagSize);
  return trailer;
}

int ReplaceFrom(IOSource* source, uint64_t position, const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return kResultFrameError;
  }
  uint64_t end = 0;
  if (int r = source->GetSize(&end)) return r;
  if (position > end) return kResultFrameError;
  const uint64_t length = size;
  const uint64_t overlap = std::min<uint64_t>(length, end - position);
  const bool grows = length > overlap;
  if (grows) {
    const int r = source->Write(data + overlap, static_cast<int32_t>(length - overlap),
                                static_cast<int64_t>(end));
    if (r != 0) {
      source->Truncate(end);
      return r;
    }
  }
  if (overlap > 0) {
    if (int r = source->Write(data, static_cast<int32_t>(overlap), static_cast<int64_t>(position))) {
      // A write that stored nothing leaves the old content whole once the new end is gone.
      if (grows) source->Truncate(end);
      return r;
    }
  }
  if (position + length < end) {
    if (int r = source->Truncate(position + length)) {
      // The old end now follows the new content; spoil its tag so that the stale tail
      // there is not taken for a block.
      const uint64_t stale = std::min<uint64_t>(end - position - length, kTagSize);
      const std::vector<uint8_t> zeros(stale, 0);
      source->Write(zeros.data(), static_cast<int32_t>(stale), static_cast<int64_t>(end - stale));
      return r;
    }
  }
  return 0;
}

}  // namespace layout
}  // namespace extra_info
