// An encoded picture from bytes, decoded into a frame and into a buffer: the
// first byte picks the accepted pixel formats, the rest is the file. Neither
// function may crash or read outside the bytes; what they hand back must
// agree with each other and with the size the header claims: width x height
// x channels bytes, frame rows without padding, the same pixels in both.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Util/decoded_image.h"
#include "Util/image_utils.h"
#include "awl/buffer_ref.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

struct Accepted {
  std::vector<int> formats;
  int channels;  // 0: no producible format, both functions refuse
};

const Accepted kAccepted[] = {
    {{AV_PIX_FMT_RGB24}, 3},
    {{AV_PIX_FMT_RGBA}, 4},
    {{AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGB24}, 4},
    {{AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA}, 3},
    {{AV_PIX_FMT_NV12}, 0},
};

// Headers claiming more pixels than this, yet no more than the decoder's
// bound, are skipped: they decode, only slowly. Their refusal past the bound
// is still exercised.
constexpr uint64_t kFuzzedPixels = uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every refused input logs a line; the run is faster without them.
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Accepted& accepted = kAccepted[data[0] % (sizeof kAccepted / sizeof kAccepted[0])];
  const uint8_t* file = data + 1;
  const int fileSize = static_cast<int>(size - 1);

  int claimedWidth = 0, claimedHeight = 0;
  const bool claimed = olmrender::DecodedImage::ReadSize(file, size - 1, &claimedWidth, &claimedHeight);
  const uint64_t claimedPixels = uint64_t(claimedWidth) * uint64_t(claimedHeight);
  if (claimed && claimedPixels > kFuzzedPixels && claimedPixels <= olmrender::DecodedImage::kMaxPixels) return 0;

  std::shared_ptr<AVFrame> frame;
  const bool framed = olmrender::ImageUtils::DecodeToFrame(file, fileSize, accepted.formats, frame);
  int width = -1, height = -1;
  awl::WritableBufferRef buffer;
  const bool buffered =
      olmrender::ImageUtils::DecodeToBuffer(file, fileSize, accepted.formats, &width, &height, &buffer);

  if (framed != buffered) std::abort();
  if (!framed) {
    // Refusals leave the outputs alone.
    if (frame || width != -1 || height != -1 || !buffer.Empty()) std::abort();
    return 0;
  }
  if (accepted.channels == 0 || !claimed || claimedPixels > olmrender::DecodedImage::kMaxPixels) std::abort();
  if (width != claimedWidth || height != claimedHeight || width <= 0 || height <= 0) std::abort();
  const size_t rowBytes = size_t(width) * size_t(accepted.channels);
  if (size_t(buffer.Size()) != rowBytes * size_t(height) || buffer.Data() == nullptr) std::abort();

  const int format = accepted.channels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  if (frame->format != format || frame->width != width || frame->height != height) std::abort();
  if (frame->linesize[0] != static_cast<int>(rowBytes) || frame->data[0] == nullptr) std::abort();
  if (std::memcmp(frame->data[0], buffer.Data(), size_t(buffer.Size())) != 0) std::abort();
  return 0;
}
