/*
 * Paints a QR code into a square grey buffer by filling it with white and then blackening each
 * pixel that falls in a dark module.
 */
#include "RenderObject/qr_code_bitmap.h"

#include "llog/llog.h"

namespace olmrender {

bool QrCodeToGrayBitmap(const qrcodegen::QrCode& qr, int scale, int margin, int size, std::vector<uint8_t>& bitmap,
                        int& outSize) {
  const int q = scale * qr.getSize();
  if (size == 0) {
    // With 21 modules, scale 4 and margin 8, q is 84 and 165 / 16 * 16 gives 160.
    size = (2 * margin + q + 65) / 16 * 16;
  } else if (q >= size) {
    LLOG(ERROR) << "qrcode require size: " << q << ", currently max size: " << size;
    return false;
  }
  bitmap.assign(size_t(size) * size_t(size), 255);
  const int b = (size - q) / 2;
  for (int i = b; i < b + q; ++i) {
    for (int j = b; j < b + q; ++j) {
      if (qr.getModule((j - b) / scale, (i - b) / scale)) bitmap[size_t(i) * size_t(size) + size_t(j)] = 0;
    }
  }
  outSize = size;
  return true;
}

}  // namespace olmrender
