/*
 * Applies a numbered conversion to an offset string, such as a change of frame layout, a crop or a
 * move to another lens type. CodeFor turns the number into an action with its parameters;
 * ConvertByLensType parses the record into Values, lets one helper change them and writes them
 * back into the same record, so fields outside Values keep their parsed content. The output starts
 * as a copy of the input, which therefore remains when a code is unknown or does not suit the
 * record. Version 3 lenses are refitted with the OffsetConvert fits, while version 0 radii are
 * simply multiplied.
 */
#include <cmath>

#include "Util/lens_defaults.h"
#include "convert_util.h"
#include "lens_offset/offset_convert.h"

namespace cvn {
namespace {

// The type in which a radius is multiplied. The two can differ in the last digits of the result,
// so a factor must keep the precision it is listed with.
enum class Precision { kSingle, kDouble };

struct Factor {
  double value;
  Precision precision;

  float Apply(float radius) const {
    return precision == Precision::kSingle ? radius * static_cast<float>(value)
                                           : static_cast<float>(static_cast<double>(radius) * value);
  }
};

// What a conversion code does.
enum class Kind { kNone, kHalve, kUnhalve, kStack, kUnstack, kCrop, kRadius, kModel, kRetag, kFixed, kHalf1920, kLinear };

// Fields that an action does not use keep their defaults. The type is the lens type to store, and
// crop holds the source width and height followed by the cropped ones.
struct Code {
  Kind kind = Kind::kNone;
  int type = 0;
  Factor factor{1.0, Precision::kSingle};
  int crop[4] = {0, 0, 0, 0};
};

// Several codes come in opposite pairs: 0 and 1 halve and restore the height, 2 and 3 stack and
// unstack, 9 and 10 crop 1520 to 1504 and back. Numbers not listed give kNone.
Code CodeFor(int code) {
  const Precision S = Precision::kSingle;
  const Precision D = Precision::kDouble;
  switch (code) {
    case 0: return {Kind::kHalve};
    case 1: return {Kind::kUnhalve};
    case 2: case 13: case 15: case 21: case 26: case 35: case 39: return {Kind::kStack};
    case 3: case 14: case 16: case 22: case 27: case 36: case 40: return {Kind::kUnstack};
    case 4: return {Kind::kRadius, 17, {1.016, S}};
    case 5: return {Kind::kRadius, 27, {0.907, S}};
    case 6: return {Kind::kRadius, 24, {1.025, S}};
    case 7: return {Kind::kRadius, 29, {0.995, S}};
    case 8: return {Kind::kRadius, 55, {0.982012093488407, D}};
    case 9: case 17: return {Kind::kCrop, 0, {}, {1520, 1520, 1504, 1504}};
    case 10: case 18: return {Kind::kCrop, 0, {}, {1504, 1504, 1520, 1520}};
    case 11: case 19: return {Kind::kCrop, 0, {}, {3040, 3040, 2880, 2880}};
    case 12: case 20: return {Kind::kCrop, 0, {}, {2880, 2880, 3040, 3040}};
    case 23: return {Kind::kRadius, 38, {1.0048, S}};
    case 24: return {Kind::kRadius, 39, {0.90933, S}};
    case 25: return {Kind::kRadius, 40, {1.034982, S}};
    case 28: return {Kind::kRadius, 51, {0.980387, S}};
    case 29: return {Kind::kModel, 42, {0.980387, S}};
    case 30: return {Kind::kModel, 52, {0.9081, S}};
    case 31: return {Kind::kModel, 43, {1.006809095165075, D}};
    case 32: return {Kind::kModel, 44, {1.0051261, S}};
    case 33: return {Kind::kRetag, 53, {0.988137332351144, D}};
    case 34: return {Kind::kRetag, 54, {0.942633633408415, D}};
    case 37: return {Kind::kModel, 59, {0.9772, S}};
    case 38: return {Kind::kFixed, 64, {1.009010158762571, D}};
    case 41: return {Kind::kHalf1920};
    case 42: return {Kind::kLinear, 77};
    case 43: return {Kind::kLinear, 78};
    case 44: return {Kind::kLinear, 79};
    case 45: return {Kind::kModel, 83, {0.9804455, S}};
    case 46: return {Kind::kLinear, 86};
    case 47: return {Kind::kLinear, 87};
    default: return {};
  }
}

struct Values {
  unsigned version = 0;
  int n = 0;
  std::vector<int> w, h, types;
  std::vector<float> cx, cy, r, fx, fy, xi;
  std::vector<std::vector<float>> d;

  // The circles must be readable even for version 3, where the intrinsics then replace the
  // centres.
  bool Read(const LensOffset& o) {
    version = o.offsetVersion;
    n = o.lensCount;
    if (n < 1) return false;
    o.GetImageSizes(w, h);
    o.GetLensTypes(types);
    o.GetDistortions(d);
    if (w.size() != static_cast<size_t>(n) || h.size() != w.size() || types.size() != w.size()) {
      return false;
    }
    if (!o.GetFisheyeCircles(cx, cy, r)) return false;
    if (version == 3 && !o.GetOmniIntrinsics(cx, cy, fx, fy, xi)) return false;
    return true;
  }

  // Distortions are written back for version 3 alone, the one version whose helpers refit them;
  // otherwise the record keeps those it was parsed with.
  void Write(LensOffset& o) const {
    o.SetImageSizes(w, h);
    o.SetLensTypes(types);
    if (version == 3) {
      o.SetOmniIntrinsics(cx, cy, fx, fy, xi);
      o.SetDistortions(d);
    } else {
      o.SetFisheyeCircles(cx, cy, r);
    }
  }

  void Retag(int type) { types.assign(n, type); }
};

// A full frame scaled to 3840 x 1920 and cut to the half-height frame of
// 3840 x 960, or (inverse) a half-height frame back to the full height.
bool HalveHeight(Values& v, bool inverse) {
  if (v.h[0] <= 0) return false;
  // Both lenses are first brought to a frame 3840 wide, since the shift in the second loop is
  // worked out from that width. A height of 1440 gives a forward factor of 1920 / 1440, about
  // 1.333.
  const float s = (inverse ? 960.0f : 1920.0f) / static_cast<float>(v.h[0]);
  for (int k = 0; k < 2; ++k) {
    v.w[k] = 3840;
    v.h[k] = inverse ? 960 : 1920;
    v.cx[k] *= s;
    v.cy[k] *= s;
    v.r[k] *= s;
  }
  for (int k = 0; k < 2; ++k) {
    if (inverse) {
      v.h[k] *= 2;
      // Exact opposite of the shift in the other branch. The width term is 3840 * 24 / 1152 + 0.5
      // = 80.5; going forward, a centre at 960 becomes 80.5 - 960 + 960 = 80.5, and here 80.5 -
      // (80.5 - 960) returns it to 960.
      v.cy[k] = v.cy[k] - (static_cast<float>(v.w[k] * 24) / 1152.0f + 0.5f -
                           static_cast<float>(v.h[k] / 2));
    } else {
      v.h[k] /= 2;
      v.cy[k] = (static_cast<float>(v.w[k] * 24) / 1152.0f + 0.5f) - static_cast<float>(v.h[k]) +
                v.cy[k];
    }
  }
  return true;
}

// Turns a side-by-side pair into a stacked one. In a 3840 x 1920 frame a second centre at (2880,
// 960) moves to (960, 2880) in 1920 x 3840. The centre is moved first because it needs the old
// sizes.
void Stack(Values& v) {
  v.cx[1] = static_cast<float>(v.cx[1] - 0.5 * v.w[1]);
  v.cy[1] = v.cy[1] + static_cast<float>(v.h[1]);
  for (int k = 0; k < 2; ++k) {
    v.w[k] /= 2;
    v.h[k] *= 2;
  }
}

// Opposite order to Stack: the sizes are restored first, so that the shifts use the same 3840 and
// 1920 and (960, 2880) returns to (2880, 960).
void Unstack(Values& v) {
  for (int k = 0; k < 2; ++k) {
    v.w[k] *= 2;
    v.h[k] /= 2;
  }
  v.cx[1] = static_cast<float>(v.cx[1] + 0.5 * v.w[1]);
  v.cy[1] = v.cy[1] - static_cast<float>(v.h[1]);
}

// Scales by height to a 3840 x 1920 frame, then removes the upper 960 rows, so a scaled centre at
// y = 1000 ends at 40. It handles radii and focal lengths alike, so it suits any version that Read
// accepts.
bool Half1920(Values& v) {
  if (v.h[0] <= 0) return false;
  const float s = 1920.0f / static_cast<float>(v.h[0]);
  for (int k = 0; k < 2; ++k) {
    v.w[k] = 3840;
    v.h[k] = 1920;
    v.cx[k] *= s;
    v.cy[k] *= s;
    if (v.version == 3) {
      v.fx[k] *= s;
      v.fy[k] *= s;
    } else {
      v.r[k] *= s;
    }
  }
  for (int k = 0; k < 2; ++k) {
    v.h[k] /= 2;
    v.cy[k] -= static_cast<float>(v.h[k]);
  }
  return true;
}

// Touches two entries without a check; the callers return early unless the record has two lenses.
void ScaleRadii(Values& v, const Factor& factor) {
  for (int k = 0; k < 2; ++k) v.r[k] = factor.Apply(v.r[k]);
}

// Refits each version-3 lens to the target type's distortion (or the fixed
// model's) and sets its focal length so that the scale between the lens's
// curve and its own type's default curve is kept.
void RefitOmni(Values& v, int type, bool fixedModel) {
  const std::vector<float> fixed = {0.2651210129261017f, -0.5171399712562561f, -0.6660730242729187f,
                                    0.0f, 0.0f};
  constexpr float kFixedXi = 1.996109962463379f;
  for (int i = 0; i < v.n; ++i) {
    std::vector<float> D2;
    if (fixedModel) {
      D2 = fixed;
    } else {
      // The lens keeps its own xi here; the fixed model brings its own, which replaces it below.
      OffsetConvert::FitOmniDistortion(type, v.xi[i], D2);
    }
    const float f = std::sqrt(v.fx[i] * v.fy[i]);
    // Measures the lens's present curve against the default curve of its present type, so it must
    // run before fx, fy, xi and d are overwritten.
    const double s = OffsetConvert::FitDefaultScale(v.types[i], v.xi[i], f, v.d[i]);
    const float xi = fixedModel ? kFixedXi : v.xi[i];
    // Carries that scale over: the new focal length brings the new model closest to s times the
    // target type's default curve.
    const double f2 = OffsetConvert::FitOmniFocal(type, xi, s, D2);
    v.fx[i] = v.fy[i] = static_cast<float>(f2);
    v.xi[i] = xi;
    v.d[i] = D2;
  }
}

void LinearRefit(Values& v, int type) {
  std::vector<float> D2;
  double a0 = 0.0;
  for (int i = 0; i < v.n; ++i) {
    // The fit depends on the type and xi alone, so a second lens with practically the same xi as
    // the first reuses its result.
    if (i == 0 || std::fabs(v.xi[i] - v.xi[0]) > 1e-8f) {
      D2.clear();
      a0 = OffsetConvert::FitOmniLinear(type, v.xi[i], D2);
    }
    const float f = std::sqrt(v.fx[i] * v.fy[i]);
    const double s = OffsetConvert::FitDefaultScale(v.types[i], v.xi[i], f, v.d[i]);
    // a0 matches the target's default curve at scale 1, so multiplying by s keeps the scale of
    // this lens.
    v.fx[i] = v.fy[i] = static_cast<float>(s * a0);
    v.d[i] = D2;
  }
}

bool HasFieldOfView(int type) { return olmrender::GetDefaultFovByLensType(type) > 0.0; }

}  // namespace

void OffsetConvert::ConvertByLensType(const std::string& in, std::string& out, int code) {
  const std::string input = in;
  out = input;
  const Code c = CodeFor(code);
  if (c.kind == Kind::kNone) return;
  if (c.kind == Kind::kCrop) {
    // The output size equals the crop size, so the centres shift but the final scale factor is 1.
    ConvertCrop(input, out, c.crop[0], c.crop[1], c.crop[2], c.crop[3], c.crop[2], c.crop[3], 0.0f,
                0.0f);
    return;
  }
  LensOffset o;
  o.Parse(input);
  Values v;
  if (!v.Read(o)) return;
  const bool two = v.n == 2;
  const bool legacy = v.version == 0;
  switch (c.kind) {
    case Kind::kHalve:
    case Kind::kUnhalve:
      // HalveHeight scales radii but no focal lengths, hence the limit to version 0.
      if (!two || !legacy || !HalveHeight(v, c.kind == Kind::kUnhalve)) return;
      break;
    case Kind::kStack:
      if (!two) return;
      Stack(v);
      break;
    case Kind::kUnstack:
      if (!two) return;
      Unstack(v);
      break;
    case Kind::kRadius:
      if (!two || !legacy) return;
      ScaleRadii(v, c.factor);
      v.Retag(c.type);
      break;
    case Kind::kModel:
    case Kind::kFixed:
      if (!two) return;
      if (v.version == 2) {
        // Through the legacy form and back; the lens type rides along.
        std::string text;
        if (ConvertToLegacy(input, text) != 0) return;
        // The text is now version 0, so the inner call takes the radius branch and does not come
        // back here. It also shows why the input is copied first: in and out are the same string.
        ConvertByLensType(text, text, code);
        if (ConvertToV2(text, text) != 0) return;
        LensOffset check;
        check.Parse(text);
        // The inner call reports no failure, so the stored lens type is what shows that the
        // conversion took place.
        if (check.lensCount != 2 || check.lensTypes[0] != c.type) return;
        out = text;
        return;
      }
      if (v.version == 3) {
        // The types are tested before the refit because the fits sample over the field of view and
        // would have nothing to work on without one.
        if (!HasFieldOfView(c.type)) return;
        for (int type : v.types) {
          if (!HasFieldOfView(type)) return;
        }
        RefitOmni(v, c.type, c.kind == Kind::kFixed);
      } else {
        ScaleRadii(v, c.factor);
      }
      v.Retag(c.type);
      break;
    case Kind::kRetag:
      if (!two) return;
      // In versions 2 and 3 nothing but the lens type changes.
      if (legacy) ScaleRadii(v, c.factor);
      v.Retag(c.type);
      break;
    case Kind::kHalf1920:
      if (!two || !Half1920(v)) return;
      break;
    case Kind::kLinear:
      // Takes one or two lenses but version 3 alone, since the linear fit works on xi and focal
      // lengths.
      if ((v.n != 1 && v.n != 2) || v.version != 3 || !HasFieldOfView(c.type)) return;
      for (int type : v.types) {
        if (!HasFieldOfView(type)) return;
      }
      LinearRefit(v, c.type);
      v.Retag(c.type);
      break;
    default:
      return;
  }
  v.Write(o);
  detail::WriteOrCopy(o, input, out);
}

}  // namespace cvn
