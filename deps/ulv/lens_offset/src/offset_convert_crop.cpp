/*
 * Rewrites the lens centres, radii or focal lengths and image sizes of an offset string for
 * another sensor crop and output size. A string is parsed into a LensOffset, its values are copied
 * into CropLenses, a pair is split into two single-lens frames, each lens is cropped, and the pair
 * is joined again before writing. The output starts as a copy of the input and the record is
 * written last, so an early return leaves the input text in place.
 */
#include <algorithm>
#include <cstdint>

#include "convert_util.h"
#include "lens_offset/offset_convert.h"

namespace cvn {
namespace {

// The values a crop moves and scales, per lens.
struct CropLenses {
  int n = 0;
  unsigned version = 0;
  std::vector<int> w, h;
  std::vector<float> cx, cy, r, fx, fy, xi;

  // False for versions other than 0, 2 and 3, and when the sizes do not match the lens count.
  // Versions 0 and 2 fill r; version 3 fills fx, fy and xi, so later code must pick its fields by
  // version.
  bool Read(const LensOffset& o) {
    n = o.lensCount;
    version = o.offsetVersion;
    if (n < 1) return false;
    o.GetImageSizes(w, h);
    if (w.size() != static_cast<size_t>(n) || h.size() != static_cast<size_t>(n)) return false;
    if (version == 0 || version == 2) return o.GetFisheyeCircles(cx, cy, r);
    if (version == 3) return o.GetOmniIntrinsics(cx, cy, fx, fy, xi);
    return false;
  }

  // Applies to pixel lengths; xi stays as it is.
  void Scale(int i, float s) {
    cx[i] *= s;
    cy[i] *= s;
    if (version == 3) {
      fx[i] *= s;
      fy[i] *= s;
    } else {
      r[i] *= s;
    }
  }

  void Write(LensOffset& o) const {
    o.SetImageSizes(w, h);
    if (version == 3) {
      o.SetOmniIntrinsics(cx, cy, fx, fy, xi);
    } else {
      o.SetFisheyeCircles(cx, cy, r);
    }
  }
};

bool Positive(std::initializer_list<int> values) {
  for (int v : values) {
    if (v <= 0) return false;
  }
  return true;
}

// Scales one lens to the a x b sensor frame, moves it into the c x d crop
// (centred, shifted by the offsets) and scales the crop to the e x f output;
// false when the lens's frame has another aspect than a x b.
bool CropLens(CropLenses& l, int i, int a, int b, int c, int d, int e, int f, float offsetX,
              float offsetY) {
  if (l.w[i] <= 0 || l.h[i] <= 0) return false;
  // Compares aspects without division, in 64 bits. A 2000 x 1500 lens fits a 4000 x 3000 sensor
  // because 2000 * 3000 equals 1500 * 4000.
  if (static_cast<int64_t>(l.w[i]) * b != static_cast<int64_t>(l.h[i]) * a) return false;
  l.Scale(i, static_cast<float>(a) / static_cast<float>(l.w[i]));
  // Subtracts the crop's left edge in sensor pixels. For a = 4000, c = 3840 and offset 4 that is
  // 80 - 4 = 76, so a centre at 2000 moves to 1924. When c is larger than a the margin is negative
  // and the centre moves outwards.
  l.cx[i] = l.cx[i] - ((a - c) * 0.5f - offsetX);
  l.cy[i] = l.cy[i] - ((b - d) * 0.5f - offsetY);
  // One factor serves both axes because the callers have checked that c x d and e x f share an
  // aspect.
  l.Scale(i, static_cast<float>(e) / static_cast<float>(c));
  l.w[i] = e;
  l.h[i] = f;
  return true;
}

}  // namespace

void OffsetConvert::ConvertCrop(const std::string& in, std::string& out, int a, int b, int c, int d,
                                int e, int f, float offsetX, float offsetY) {
  // Copied first so that in and out may be the same string.
  const std::string input = in;
  out = input;
  if (!Positive({a, b, c, d, e, f})) return;
  if (static_cast<int64_t>(c) * f != static_cast<int64_t>(d) * e) return;
  LensOffset o;
  o.Parse(input);
  CropLenses l;
  if (!l.Read(o)) return;
  bool sideBySide = false;
  if (l.n == 2) {
    // Half the longer side tells the two layouts apart. In a 3840 x 1920 frame a second centre at
    // x = 2880 lies beyond 1920, so the pair is side by side; in a 1920 x 3840 frame x = 960 does
    // not, so it is stacked.
    const float B = static_cast<float>(std::max(l.w[0], l.h[0]) / 2);
    sideBySide = l.cx[1] > B;
    if (sideBySide) {
      l.w[0] /= 2;
      l.w[1] /= 2;
      l.cx[1] -= B;
    } else {
      l.h[0] /= 2;
      l.h[1] /= 2;
      l.cy[1] -= B;
    }
  }
  for (int i = 0; i < l.n; ++i) {
    if (!CropLens(l, i, a, b, c, d, e, f, offsetX, offsetY)) return;
  }
  if (l.n == 2) {
    if (sideBySide) {
      // The lens width is now the output width e, so the shift must come before the doubling: e =
      // 3840 moves the second centre by 3840 in a frame 7680 wide.
      l.cx[1] += static_cast<float>(l.w[0]);
      l.w[0] *= 2;
      l.w[1] *= 2;
    } else {
      l.cy[1] += static_cast<float>(l.h[0]);
      l.h[0] *= 2;
      l.h[1] *= 2;
    }
  }
  l.Write(o);
  detail::WriteOrCopy(o, input, out);
}

// Works like ConvertCrop but with separate offsets per lens, and treats a pair as side by side
// without testing the layout.
void OffsetConvert::ConvertCropPerLens(const std::string& in, std::string& out, int a, int b, int c,
                                       int d, int e, int f, std::vector<float> offsetsX,
                                       std::vector<float> offsetsY) {
  const std::string input = in;
  out = input;
  if (!Positive({a, b, c, d, e, f})) return;
  if (static_cast<int64_t>(c) * f != static_cast<int64_t>(d) * e) return;
  LensOffset o;
  o.Parse(input);
  CropLenses l;
  if (!l.Read(o)) return;
  // Missing offsets become 0 and surplus ones are dropped, so the lists may have any length.
  offsetsX.resize(l.n, 0.0f);
  offsetsY.resize(l.n, 0.0f);
  if (l.n == 2) {
    l.w[0] /= 2;
    l.w[1] /= 2;
    l.cx[1] -= static_cast<float>(l.w[0]);
  }
  for (int i = 0; i < l.n; ++i) {
    if (!CropLens(l, i, a, b, c, d, e, f, offsetsX[i], offsetsY[i])) return;
  }
  if (l.n == 2) {
    l.cx[1] += static_cast<float>(l.w[0]);
    l.w[0] *= 2;
    l.w[1] *= 2;
  }
  l.Write(o);
  detail::WriteOrCopy(o, input, out);
}

void OffsetConvert::ConvertByCropMode(const std::string& in, std::string& out, unsigned mode) {
  // The signs alternate by lens: lens 0 is shifted by 4 and lens 1 by -4. The minus list undoes
  // this: with rows 0 and 1 of the table, a centre at 2000 goes to 1924 and back to 2000.
  const std::vector<float> plus = {4, -4, 4, -4, 4, -4};
  const std::vector<float> minus = {-4, 4, -4, 4, -4, 4};
  const std::vector<float> zeros(8, 0.0f);
  const std::vector<float> down(8, -4.0f);
  struct Row {
    bool perLens;
    int a, b, c, d, e, f;
    const std::vector<float>* x;
    const std::vector<float>* y;
  };
  // Empty on purpose; ConvertCropPerLens pads it with zeros.
  static const std::vector<float> none;
  const Row rows[] = {
      {true, 4000, 3000, 3840, 2880, 3840, 2880, &plus, &none},
      {true, 3840, 2880, 4000, 3000, 4000, 3000, &minus, &none},
      {true, 4000, 3000, 3840, 2160, 3840, 2160, &plus, &none},
      {true, 3840, 2160, 4000, 3000, 4000, 3000, &minus, &none},
      {true, 4000, 3000, 3840, 1920, 3840, 1920, &plus, &none},
      {true, 3840, 1920, 4000, 3000, 4000, 3000, &minus, &none},
      {true, 4000, 3000, 3840, 2880, 3200, 2400, &plus, &none},
      {true, 3840, 2880, 4000, 3000, 4000, 3000, &minus, &none},
      {true, 4000, 3000, 3840, 2880, 1920, 1440, &plus, &none},
      {true, 3840, 2880, 4000, 3000, 4000, 3000, &minus, &none},
      {false, 5280, 3956, 5280, 2972, 5280, 2972, nullptr, nullptr},
      {false, 5280, 3956, 5024, 3380, 5024, 3380, nullptr, nullptr},
      {true, 5280, 3956, 5280, 3940, 5280, 3940, &zeros, &down},
      {true, 5280, 3956, 5280, 2972, 5280, 2972, &zeros, &down},
      {false, 5280, 3956, 5248, 2972, 5248, 2972, nullptr, nullptr},
      {false, 5280, 3956, 5248, 2970, 5248, 2970, nullptr, nullptr},
      {false, 5280, 3956, 5248, 3950, 5248, 3950, nullptr, nullptr},
  };
  if (mode >= sizeof rows / sizeof rows[0]) {
    out = in;
    return;
  }
  const Row& r = rows[mode];
  if (r.perLens) {
    ConvertCropPerLens(in, out, r.a, r.b, r.c, r.d, r.e, r.f, *r.x, *r.y);
  } else {
    ConvertCrop(in, out, r.a, r.b, r.c, r.d, r.e, r.f, 0.0f, 0.0f);
  }
}

}  // namespace cvn
