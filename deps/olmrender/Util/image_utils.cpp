/*
 * Decodes an encoded picture to RGB24 or RGBA and hands it out as an AVFrame or as a byte buffer.
 * Both entry points run the same sequence: choose the output format, decode with that format's
 * channel count, log and leave on failure, then copy the pixels out. Outputs are written only
 * after the last check that can fail, which is what keeps them untouched on a false return.
 */
#include "Util/image_utils.h"

#include <cstring>
#include <optional>

#include "Util/decoded_image.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender {
namespace ImageUtils {
namespace {

// The channel count doubles as bytes per pixel, one byte per channel, so it must agree with the
// format.
struct Chosen {
  int format;
  int channels;
};

// The format to produce and the decoded picture, or nothing (logged).
std::optional<Chosen> Choose(const std::vector<int>& acceptFormats, const char* context) {
  CHECK(!acceptFormats.empty());
  // The caller's order decides and other formats are skipped: {RGBA, RGB24} yields RGBA, whatever
  // channels the picture itself has.
  for (int format : acceptFormats) {
    if (format == AV_PIX_FMT_RGB24) return Chosen{format, 3};
    if (format == AV_PIX_FMT_RGBA) return Chosen{format, 4};
  }
  LLOG(ERROR) << context << "formats not support";
  return std::nullopt;
}

// The failure text comes from a static call, not from the image, so it is logged straight after
// the decode it describes.
bool Decoded(const DecodedImage& image, const char* context) {
  if (image.Ok()) return true;
  LLOG(ERROR) << context << "failed to load image with error: " << DecodedImage::FailureText();
  return false;
}

}  // namespace

bool DecodeToFrame(const uint8_t* data, int size, const std::vector<int>& acceptFormats,
                   std::shared_ptr<AVFrame>& frame) {
  static constexpr const char* kContext = "olmrender::ImageUtils::DecodeToFrame: ";
  const std::optional<Chosen> chosen = Choose(acceptFormats, kContext);
  if (!chosen) return false;
  // A negative size becomes 0 here; cast directly, it would turn into a huge size_t.
  const DecodedImage image(data, size > 0 ? static_cast<size_t>(size) : 0, chosen->channels);
  if (!Decoded(image, kContext)) return false;

  std::shared_ptr<AVFrame> decoded = cvn::NewVideoAVFrame(image.Width(), image.Height(), chosen->format, 1);
  if (!decoded) {
    LLOG(ERROR) << kContext << "no memory for a " << image.Width() << "x" << image.Height() << " frame";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(image.Width()) * static_cast<size_t>(chosen->channels);
  for (int row = 0; row < image.Height(); ++row) {
    // Copied row by row because the frame's linesize need not equal the packed row. At width 5 in
    // RGB24, row 2 is read from byte 30 but written at 2 * linesize.
    std::memcpy(decoded->data[0] + static_cast<size_t>(row) * static_cast<size_t>(decoded->linesize[0]),
                image.Pixels() + static_cast<size_t>(row) * rowBytes, rowBytes);
  }
  frame = std::move(decoded);
  return true;
}

bool DecodeToBuffer(const uint8_t* data, int size, const std::vector<int>& acceptFormats, int* width,
                    int* height, awl::WritableBufferRef* buffer) {
  static constexpr const char* kContext = "olmrender::ImageUtils::DecodeToBuffer: ";
  const std::optional<Chosen> chosen = Choose(acceptFormats, kContext);
  if (!chosen) return false;
  const DecodedImage image(data, size > 0 ? static_cast<size_t>(size) : 0, chosen->channels);
  if (!Decoded(image, kContext)) return false;
  // stb_image keeps the pixel bytes of a picture within the int range.
  const int bytes = static_cast<int>(image.ByteSize());
  buffer->SetSize(bytes);
  buffer->SetData(image.Pixels(), bytes);
  *width = image.Width();
  *height = image.Height();
  return true;
}

}  // namespace ImageUtils
}  // namespace olmrender
