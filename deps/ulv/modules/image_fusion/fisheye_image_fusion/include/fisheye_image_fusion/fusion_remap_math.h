// The per-pixel arithmetic of the CUDA fisheye fusion's remap kernel,
// callable from the device and from the host: a region pixel's position on
// the band maps, the NV12 planes sampled there and the fixed-point
// conversion (14 fraction bits) to B, G, R.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hpc/bilinear_mix.h"
#include "hpc/cud_buffer_2d_dev.h"
#include "hpc/host_device.h"

namespace ulv::fusion {

struct FusionCoefficients {
  int crToR, cbToB, crToG, cbToG, lumaScale, lumaOffset;
};

// The table row of the YUV encoding (0 BT.601, else BT.709) and the colour
// range (1 limited, else full).
ULV_HOST_DEVICE inline FusionCoefficients coefficientsFor(int yuvEncode, int colorRange) {
  const bool limited = colorRange == 1;
  if (yuvEncode == 0) {
    return limited ? FusionCoefficients{26149, 33050, -13320, -6419, 19077, 16}
                   : FusionCoefficients{22970, 29032, -11700, -5638, 16384, 0};
  }
  return limited ? FusionCoefficients{29372, 34610, -8731, -3494, 19077, 16}
                 : FusionCoefficients{25802, 30402, -7670, -3069, 16384, 0};
}

// The element types of the kernel's views: luma, Cb-Cr pairs, band-map
// positions.
using LumaTexel = cud::Texel<unsigned char, 1>;
using ChromaTexel = cud::Texel<unsigned char, 2>;
using BandTexel = cud::Texel<float, 2>;

// Bilinear sample at pixel position (sx, sy), clamped to the plane.
template <typename V, int C>
ULV_HOST_DEVICE inline void clampedBilinear(const cud::CudBuffer2DDev<const cud::Texel<V, C>>& p, float sx,
                                            float sy, float out[C]) {
  const float lastX = static_cast<float>(p.width - 1), lastY = static_cast<float>(p.height - 1);
  sx = sx > 0.0f ? (sx < lastX ? sx : lastX) : 0.0f;
  sy = sy > 0.0f ? (sy < lastY ? sy : lastY) : 0.0f;
  const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  const int x1 = x0 + 1 < p.width ? x0 + 1 : p.width - 1;
  const int y1 = y0 + 1 < p.height ? y0 + 1 : p.height - 1;
  const float ax = sx - static_cast<float>(x0), ay = sy - static_cast<float>(y0);
  for (int c = 0; c < C; ++c) {
    out[c] = BilinearMix(static_cast<float>(p.at(x0, y0).c[c]), static_cast<float>(p.at(x1, y0).c[c]),
                         static_cast<float>(p.at(x0, y1).c[c]), static_cast<float>(p.at(x1, y1).c[c]), ax, ay);
  }
}

ULV_HOST_DEVICE inline unsigned char clampByte(int v) {
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// B, G, R of one luma and chroma sample.
ULV_HOST_DEVICE inline void yuvToBgr(int Y, int cb, int cr, const FusionCoefficients& k, unsigned char out[3]) {
  const int base = (Y - k.lumaOffset) * k.lumaScale + 8192;
  out[2] = clampByte((base + (cr - 128) * k.crToR) >> 14);
  out[0] = clampByte((base + (cb - 128) * k.cbToB) >> 14);
  out[1] = clampByte((base + (cb - 128) * k.cbToG + (cr - 128) * k.crToG) >> 14);
}

// Region pixel (x, y) of an outW x outH region image of one lens: the band
// map sampled corner to corner, the lens's NV12 planes at that position. A
// normalised position spans a plane's edges, pixel i centred at (i + 0.5) / w,
// as the lens maps and the render programs place it (and as the CPU fusion
// samples): read half a pixel off, the two opposite lenses see the seam a
// pixel apart and textured seams read as colour differences.
ULV_HOST_DEVICE inline void regionPixel(const cud::CudBuffer2DDev<const LumaTexel>& luma,
                                        const cud::CudBuffer2DDev<const ChromaTexel>& chroma,
                                        const cud::CudBuffer2DDev<const BandTexel>& band, int x, int y, int outW,
                                        int outH, const FusionCoefficients& k, unsigned char out[3]) {
  const float fx = static_cast<float>(x) / static_cast<float>(outW - 1);
  const float fy = static_cast<float>(y) / static_cast<float>(outH - 1);
  float uv[2];
  clampedBilinear(band, static_cast<float>(band.width - 1) * fx, static_cast<float>(band.height - 1) * fy, uv);
  float Y = 0.0f, c[2];
  clampedBilinear(luma, uv[0] * static_cast<float>(luma.width) - 0.5f, uv[1] * static_cast<float>(luma.height) - 0.5f,
                  &Y);
  clampedBilinear(chroma, uv[0] * static_cast<float>(chroma.width) - 0.5f,
                  uv[1] * static_cast<float>(chroma.height) - 0.5f, c);
  yuvToBgr(static_cast<int>(Y + 0.5f), static_cast<int>(c[0] + 0.5f), static_cast<int>(c[1] + 0.5f), k, out);
}

}  // namespace ulv::fusion
