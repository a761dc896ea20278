/*
 * Checks the size, margins and pixel values of the grey bitmap made from a QR code, and that a
 * refused call leaves its outputs alone.
 */
#include "RenderObject/qr_code_bitmap.h"

#include <gtest/gtest.h>

namespace olmrender {
namespace {

// A version 2 code: 25 modules a side.
qrcodegen::QrCode Code25() {
  const auto segments = qrcodegen::QrSegment::makeSegments("salvora");
  return qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::LOW, 2, 2);
}

TEST(QrCodeToGrayBitmap, AnAutomaticSizeCentresTheModulesOnWhite) {
  const qrcodegen::QrCode qr = Code25();
  ASSERT_EQ(qr.getSize(), 25);
  std::vector<uint8_t> bitmap;
  int size = 0;
  ASSERT_TRUE(QrCodeToGrayBitmap(qr, 10, 16, 0, bitmap, size));
  ASSERT_EQ(size, 336);
  ASSERT_EQ(bitmap.size(), size_t(336 * 336));
  // The 25 modules at 10 pixels take 250, and (336 - 250) / 2 leaves 43 white pixels on each side.
  const int b = 43;
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      const bool inside = i >= b && i < b + 250 && j >= b && j < b + 250;
      // getModule takes x before y, so the column j comes first.
      const bool dark = inside && qr.getModule((j - b) / 10, (i - b) / 10);
      ASSERT_EQ(bitmap[size_t(i * size + j)], dark ? 0 : 255) << i << "," << j;
    }
  }
}

TEST(QrCodeToGrayBitmap, ACodeThatDoesNotFitTheSizeIsRefused) {
  // The odd starting values show whether a refusal wrote anything. A size of exactly 250 is
  // refused; 251 is accepted.
  std::vector<uint8_t> bitmap(3, 7);
  int size = -1;
  EXPECT_FALSE(QrCodeToGrayBitmap(Code25(), 10, 16, 250, bitmap, size));
  EXPECT_EQ(bitmap, std::vector<uint8_t>(3, 7));
  EXPECT_EQ(size, -1);
  EXPECT_TRUE(QrCodeToGrayBitmap(Code25(), 10, 16, 251, bitmap, size));
  EXPECT_EQ(size, 251);
}

}  // namespace
}  // namespace olmrender
