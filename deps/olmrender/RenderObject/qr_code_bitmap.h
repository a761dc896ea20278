// A QR code as a square 8-bit grey bitmap: dark modules 0, the rest 255.
#pragma once

#include <cstdint>
#include <vector>

#include <qrcodegen/qrcodegen.hpp>

namespace olmrender {

// `scale` pixels per module; `size` 0 picks the largest multiple of 16 not
// above 2 margin + code + 65. The code is centred. False (bitmap untouched,
// logged) when the code does not fit a given size.
bool QrCodeToGrayBitmap(const qrcodegen::QrCode& qr, int scale, int margin, int size, std::vector<uint8_t>& bitmap,
                        int& outSize);

}  // namespace olmrender
