// A ProRes 422 encoder library: open an encoder, set its properties, ask the
// largest size of one encoded frame, encode one frame, close it.
#pragma once

#include <cstdint>

namespace prores {

using PREncoderRef = struct PREncoder*;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}
constexpr uint32_t kCodecTypeApcn = FourCC('a', 'p', 'c', 'n');  // ProRes 422
constexpr uint32_t kPixelFormat2vuy = FourCC('2', 'v', 'u', 'y');  // 8-bit 4:2:2, U Y V Y
constexpr uint32_t kPropertyFrameRate = FourCC('f', 'f', 'p', 's');
constexpr uint32_t kPropertyColorPrimaries = FourCC('f', 'c', 'o', 'l');
constexpr uint32_t kPropertyTransfer = FourCC('f', 'x', 'f', 'r');
constexpr uint32_t kPropertyMatrix = FourCC('f', 'm', 'a', 't');

struct PRCodecParams {
  uint32_t codecType;
  uint32_t reserved;
};

struct PRSourceFrame {
  const uint8_t* baseAddress;
  int rowBytes;
  uint32_t pixelFormat;
  int width;
  int height;
};

// Error codes of PREncodeFrame.
constexpr int kPRNoErr = 0;
constexpr int kPRParamErr = -50;
constexpr int kPRBufferTooSmallErr = -1001;
constexpr int kPREncoderErr = -1002;

PREncoderRef PROpenEncoder(int reserved0, int reserved1);
int PRSetEncoderProperty(PREncoderRef encoder, uint32_t property, uint32_t size, const void* value);
int PRGetCompressedFrameSize(uint32_t codecType, int width, int height, int* maxFrameSize,
                             int* reserved);
int PREncodeFrame(PREncoderRef encoder, const PRCodecParams* codec, const PRSourceFrame* source,
                  uint8_t* destination, int destinationSize, int* bytesWritten);
void PRCloseEncoder(PREncoderRef encoder);

}  // namespace prores
