/*
 * Converts lens calibration between underscore-separated text and per-lens vectors, and hands
 * those vectors out one lens at a time or whole. Validate is the gate both ways: Parse and
 * ParseFields read nothing until it passes, and Format and FormatSelectedLenses run it on what
 * they built before storing or returning it. The offset version, in the closing field's high bits,
 * picks the layout, which IntegerFieldsOf, ParseFields and Format each spell out and must agree
 * on. Setters change neither lensCount nor text, so indexed readers check vector sizes, and Format
 * brings text up to date.
 */
#include "lens_offset/lens_offset.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "Util/lens_defaults.h"
#include "offset_fields.h"

namespace cvn {

using detail::FieldFloat;
using detail::FieldIsFinite;
using detail::FieldInt;
using detail::FieldIsInteger;
using detail::SplitFields;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
// The smallest image-circle radius or focal length, in pixels, that the
// text's "%0.3f" keeps above 0.
constexpr float kMinLensScale = 0.001f;

// Admits the bytes the numbers are written with, including the exponent's e, as in 1e-5. Other
// letters are refused, so a value printed as nan or inf fails here, and so do a plus sign, a space
// and an upper-case E.
bool IsOffsetByte(char c) {
  return c == '_' || c == '.' || c == '-' || c == 'e' || (c >= '0' && c <= '9');
}

void AppendF(std::string& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the printing pass needs its own copy, taken before the
  // first vsnprintf runs.
  va_copy(again, args);
  // With no buffer and size 0, vsnprintf only returns the length. A negative result (an error) or
  // 0 appends nothing.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    // Floats as large as 3e38 print with 39 digits before the point.
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    // Appends n bytes, leaving the terminating zero in the buffer and out of the string.
    s.append(buffer.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

template <typename T>
bool Holds(const std::vector<T>& v, int n) {
  return v.size() == static_cast<size_t>(n);
}

// Lets the callers index several vectors up to n - 1 after one test. Longer vectors are refused as
// well as shorter ones, since a length other than lensCount means that the record's parts do not
// belong together.
bool AllHold(int n, std::initializer_list<size_t> sizes) {
  for (size_t s : sizes) {
    if (s != static_cast<size_t>(n)) return false;
  }
  return true;
}

// Writes the six fields that open a version 0 lens. The angles go out as z, y, x, the order in
// which readSix in ParseFields takes them back; swapping two would still pass Validate.
void AppendLegacyLens(std::string& s, const LensOffset& o, int i) {
  AppendF(s, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", o.radii[i], o.centerXs[i], o.centerYs[i],
          o.rotZ[i], o.rotY[i], o.rotX[i]);
}

// Lenses of three and more: twelve fields per lens when every lens has a
// translation, else nine; the closing field is the lens version itself.
void AppendRigLens(std::string& s, const LensOffset& o, int i, bool withTranslation) {
  AppendLegacyLens(s, o, i);
  AppendF(s, "%d_%d_%d_", o.widths[i], o.heights[i], o.lensTypes[i]);
  if (withTranslation) {
    AppendF(s, "%0.3f_%0.3f_%0.3f_", o.translations[i][0], o.translations[i][1],
            o.translations[i][2]);
  }
}

// Where a layout keeps the fields read as integers: image sizes, and the lens
// count, type words and closing word; and the lens scales: the image-circle
// radius, or the two focal lengths of version 3.
struct IntegerFields {
  std::vector<size_t> sizes;
  std::vector<size_t> others;
  std::vector<size_t> scales;
};

// `version` and `count` have passed the layout test.
IntegerFields IntegerFieldsOf(int lenses, int version, size_t count) {
  IntegerFields f;
  // Field 0 is the lens count and the last field is the closing word, in each layout.
  f.others = {0, count - 1};
  size_t block = 9;  // one lens, or nine per lens
  size_t size_at = 6;
  // Version 2 puts 13 fields ahead of the width: radius, centre, three angles, three translations
  // and four distortion values. For the second lens (i = 1) base is 17, so the sizes are fields 30
  // and 31 and the type is field 32.
  if (version == 2) {
    block = 16;
    size_at = 13;
  } else if (version == 3) {
    // Version 3 has 16 fields ahead of the width: xi, two focal lengths, centre, three angles,
    // three translations and five distortion values.
    block = 19;
    size_at = 16;
  } else if (lenses == 2) {
    // Two version 0 lenses share one size and one type word after their two groups of six: fields
    // 1 to 6, 7 to 12, then 13, 14 and 15. The radii open the groups, at 1 and 7.
    f.sizes = {13, 14};
    f.others.push_back(15);
    f.scales = {1, 7};
    return f;
  } else if (count == static_cast<size_t>(lenses) * 12 + 2) {
    block = 12;
  }
  // For a single version 0 lens base is 1, giving sizes 7 and 8 and type word 9. Field 9 is also
  // the closing word, so it is listed twice, which only repeats a test.
  for (int i = 0; i < lenses; ++i) {
    const size_t base = 1 + block * static_cast<size_t>(i);
    f.sizes.push_back(base + size_at);
    f.sizes.push_back(base + size_at + 1);
    f.others.push_back(base + size_at + 2);
    // The block opens with xi in version 3, so the focal lengths are one and two fields further
    // on. Elsewhere the radius comes first.
    if (version == 3) {
      f.scales.push_back(base + 1);
      f.scales.push_back(base + 2);
    } else {
      f.scales.push_back(base);
    }
  }
  return f;
}

}  // namespace

// Returns 0 for text that ParseFields can index without further checks, else -1. The order of
// tests matters: bytes first, then number syntax, then the lens count and layout, and only then
// the fields whose positions depend on that layout.
int LensOffset::Validate(const std::string& text) {
  for (char c : text) {
    if (!IsOffsetByte(c)) return -1;
  }
  const std::vector<std::string> fields = SplitFields(text);
  for (size_t i = 0; i < fields.size(); ++i) {
    // A field may hold one point, and the leading lens count none.
    const size_t dots = std::count(fields[i].begin(), fields[i].end(), '.');
    if (dots > 1 || (i == 0 && dots > 0)) return -1;
    if (!FieldIsFinite(fields[i])) return -1;
  }
  if (!FieldIsInteger(fields.front()) || !FieldIsInteger(fields.back())) return -1;
  // Held in 64 bits and limited to 1 to 8 before it is multiplied into the field counts below.
  const long long n = FieldInt(fields.front());
  if (n < 1 || n > 8) return -1;
  // The version sits above the low 16 bits: 131328 is 2 * 65536 + 256, so it gives 2. A negative
  // closing word shifts to a negative version, matches no case and is refused.
  const int v = FieldInt(fields.back()) >> 16;
  const long long f = static_cast<long long>(fields.size());
  bool layout = false;
  switch (v) {
    case 0:
      // The exact field count is the layout test. One lens has 1 + 9 fields, two have 1 + 12 + 3,
      // and a rig of three has 38 with translations or 29 without. Version 1 has no case, so
      // layout stays false.
      if (n == 1) layout = f == 10;
      else if (n == 2) layout = f == 16;
      else layout = f == n * 12 + 2 || f == n * 9 + 2;
      break;
    case 2: layout = f == n * 16 + 2; break;
    case 3: layout = f == n * 19 + 2; break;
    default: break;
  }
  if (!layout) return -1;
  // Fields read as integers mean what atoi reads; sizes lie within what the
  // conversions compute in 32 bits (they double and scale them).
  const IntegerFields integers = IntegerFieldsOf(static_cast<int>(n), v, fields.size());
  for (size_t i : integers.others) {
    if (!FieldIsInteger(fields[i])) return -1;
  }
  // A lens of no picture, image circle or focal length maps every direction
  // to one point (or divides by zero): what it draws is no picture. The
  // scales are written with three decimals: below a thousandth of a pixel
  // the written text would hold 0.
  for (size_t i : integers.sizes) {
    if (!FieldIsInteger(fields[i])) return -1;
    const int value = FieldInt(fields[i]);
    if (value < 1 || value > kMaxImageSide) return -1;
  }
  for (size_t i : integers.scales) {
    if (!(FieldFloat(fields[i]) >= kMinLensScale)) return -1;
  }
  return 0;
}

// Replaces the record's contents from the text and then fills in what the text does not carry.
// Invalid input returns early and leaves the record as it was.
void LensOffset::Parse(const std::string& input) {
  if (Validate(input) != 0) return;
  // The argument may be this record's own text.
  const std::string copy = input;
  text = copy;
  ParseFields(copy);
  const int n = lensCount;
  // Version 3 text has no image-circle radius, so one is worked out from the intrinsics and the
  // lens type's default field of view. That needs the fields filled by ParseFields, hence the
  // order.
  if (offsetVersion == 3) {
    radii.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
      // Multiplying degrees by pi / 360 gives half the field of view in radians: 180 degrees gives
      // pi / 2. The cosine is then practically 0, so rho below comes to about 1 / xi.
      const double h = olmrender::GetDefaultFovByLensType(lensTypes[i] & 0xff) * kPi / 360.0;
      const double denominator = xis[i] + std::cos(h);
      // The radius stays 0 when the edge ray has no projection.
      if (denominator == 0.0) continue;
      const double rho = std::sin(h) / denominator;
      const double q = rho * rho;
      const std::vector<float>& d = distortions[i];
      // Only the first three distortion values enter, as factors of the 2nd, 4th and 6th power of
      // rho. The square root of focalX * focalY serves as one focal length for both axes.
      const double radius = std::sqrt(focalXs[i] * focalYs[i]) * rho *
                            (1.0 + d[0] * q + d[1] * q * q + d[2] * q * q * q);
      // Checked while still a double, because narrowing a value beyond float's range is undefined.
      // A radius that fails stays 0.
      if (std::isfinite(radius) && std::fabs(radius) <= 3.0e38) radii[i] = static_cast<float>(radius);
    }
  }
  // Image scales set for an earlier text are dropped, so the getters answer in the new text's own
  // pixels.
  scales.assign(n, 1.0f);
}

// Fills the vectors from the text but sets neither text nor scales, and not radii for version 3;
// Parse does those. It validates for itself, so the unchecked indexing below holds for direct
// callers too.
void LensOffset::ParseFields(const std::string& input) {
  if (Validate(input) != 0) return;
  const std::vector<std::string> fv = SplitFields(input);
  auto F = [&](size_t i) { return FieldFloat(fv[i]); };
  auto I = [&](size_t i) { return FieldInt(fv[i]); };
  const int last = I(fv.size() - 1);
  offsetVersion = static_cast<uint32_t>(last >> 16);
  const int n = I(0);
  lensCount = n;
  if (offsetVersion == 0) {
    for (auto* v : {&centerXs, &centerYs, &radii, &rotX, &rotY, &rotZ}) v->assign(n, 0.0f);
    widths.assign(n, 0);
    heights.assign(n, 0);
    lensTypes.assign(n, 0);
    const size_t count = fv.size();
    // Reads what AppendLegacyLens writes, in the same order, from field `at` on.
    auto readSix = [&](int lens, size_t at) {
      radii[lens] = F(at);
      centerXs[lens] = F(at + 1);
      centerYs[lens] = F(at + 2);
      rotZ[lens] = F(at + 3);
      rotY[lens] = F(at + 4);
      rotX[lens] = F(at + 5);
    };
    // Both lenses receive the shared size and type, so later code can index by lens without
    // knowing this layout.
    if (n == 2) {
      for (int i = 0; i < 2; ++i) {
        readSix(i, 1 + 6 * i);
        widths[i] = I(13);
        heights[i] = I(14);
        lensTypes[i] = I(15) & 0xff;
      }
      // The type word packs the lens version above an 8-bit type: 1043 is 4 * 256 + 19, so version
      // 4 and type 19.
      lensVersion = static_cast<uint32_t>(I(15) >> 8);
    } else if (count == static_cast<size_t>(n) * 12 + 2) {
      translations.assign(n, cv::Vec3f());
      for (int i = 0; i < n; ++i) {
        const size_t at = 1 + 12 * i;
        readSix(i, at);
        widths[i] = I(at + 6);
        heights[i] = I(at + 7);
        lensTypes[i] = I(at + 8);
        translations[i] = cv::Vec3f(F(at + 9), F(at + 10), F(at + 11));
      }
      lensVersion = static_cast<uint32_t>(last);
    } else {
      for (int i = 0; i < n; ++i) {
        const size_t at = 1 + 9 * i;
        readSix(i, at);
        widths[i] = I(at + 6);
        heights[i] = I(at + 7);
        lensTypes[i] = I(at + 8) & 0xff;
      }
      // One lens: the type word closes the text. Nine per lens: the closing
      // field is the lens version itself, as Format writes it.
      lensVersion = static_cast<uint32_t>(n == 1 ? last >> 8 : last);
    }
  } else if (offsetVersion == 2) {
    for (auto* v : {&centerXs, &centerYs, &radii, &rotX, &rotY, &rotZ}) v->assign(n, 0.0f);
    widths.assign(n, 0);
    heights.assign(n, 0);
    lensTypes.assign(n, 0);
    translations.assign(n, cv::Vec3f());
    distortions.resize(n);
    distortionPolys.resize(n);
    for (int i = 0; i < n; ++i) {
      const size_t at = 1 + 16 * i;
      radii[i] = F(at);
      centerXs[i] = F(at + 1);
      centerYs[i] = F(at + 2);
      rotZ[i] = F(at + 3);
      rotY[i] = F(at + 4);
      rotX[i] = F(at + 5);
      translations[i] = cv::Vec3f(F(at + 6), F(at + 7), F(at + 8));
      const float d[4] = {F(at + 9), F(at + 10), F(at + 11), F(at + 12)};
      distortions[i].insert(distortions[i].end(), d, d + 4);
      // Scales the coefficients by powers of kDegToRad, so that a polynomial stated for radians
      // takes and gives degrees. With k = kDegToRad and r = k * t, t + d[1] * k * t * t equals (r
      // + d[1] * r * r) / k. The linear term is fixed at 1, so d[0] has no part in it.
      distortionPolys[i].insert(distortionPolys[i].end(),
                                {0.0, 1.0, d[1] * kDegToRad, d[2] * kDegToRad * kDegToRad,
                                 d[3] * kDegToRad * kDegToRad * kDegToRad});
      widths[i] = I(at + 13);
      heights[i] = I(at + 14);
      lensTypes[i] = I(at + 15);
    }
    // The version is in the bits above 16, so only the second byte is kept: 131328 >> 8 is 513,
    // and its low byte is 1.
    lensVersion = static_cast<uint32_t>((last >> 8) & 0xff);
  } else if (offsetVersion == 3) {
    for (auto* v : {&xis, &focalXs, &focalYs, &centerXs, &centerYs, &rotX, &rotY, &rotZ}) {
      v->assign(n, 0.0f);
    }
    widths.assign(n, 0);
    heights.assign(n, 0);
    lensTypes.assign(n, 0);
    translations.assign(n, cv::Vec3f());
    distortions.resize(n);
    for (int i = 0; i < n; ++i) {
      const size_t at = 1 + 19 * i;
      xis[i] = F(at);
      focalXs[i] = F(at + 1);
      focalYs[i] = F(at + 2);
      centerXs[i] = F(at + 3);
      centerYs[i] = F(at + 4);
      rotZ[i] = F(at + 5);
      rotY[i] = F(at + 6);
      rotX[i] = F(at + 7);
      translations[i] = cv::Vec3f(F(at + 8), F(at + 9), F(at + 10));
      for (size_t k = 0; k < 5; ++k) distortions[i].push_back(F(at + 11 + k));
      widths[i] = I(at + 16);
      heights[i] = I(at + 17);
      lensTypes[i] = I(at + 18);
    }
    lensVersion = static_cast<uint32_t>((last >> 8) & 0xff);
  }
}

// Writes the record in its own offset version's layout. Returns 1 after setting both text and out,
// or 0 with both untouched, since the text is built in a local string.
int LensOffset::Format(std::string& out) {
  const int n = lensCount;
  if (n < 1 || n > 8) return 0;
  // The vectors that all three versions need. Radii are checked per version, because version 3
  // does not write them.
  const bool common = AllHold(n, {centerXs.size(), centerYs.size(), rotX.size(), rotY.size(),
                                  rotZ.size(), widths.size(), heights.size(), lensTypes.size()});
  if (!common) return 0;
  std::string s;
  AppendF(s, "%u_", static_cast<unsigned>(n));
  if (offsetVersion == 2) {
    if (!AllHold(n, {radii.size(), translations.size(), distortions.size()})) return 0;
    for (int i = 0; i < n; ++i) {
      const std::vector<float>& d = distortions[i];
      // Four values are printed, so a shorter list is refused before d[3] is read.
      if (d.size() < 4) return 0;
      AppendF(s,
              "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%d_%d_"
              "%d_",
              radii[i], centerXs[i], centerYs[i], rotZ[i], rotY[i], rotX[i], translations[i][0],
              translations[i][1], translations[i][2], d[0], d[1], d[2], d[3], widths[i], heights[i],
              lensTypes[i]);
    }
    // Packs what ParseFields unpacks: lens version 1 gives (512 | 1) << 8 = 131328. The closing
    // field has no underscore after it, as one would add a field.
    AppendF(s, "%d", static_cast<int>(((2u << 8) | lensVersion) << 8));
  } else if (offsetVersion == 3) {
    if (!AllHold(n, {xis.size(), focalXs.size(), focalYs.size(), translations.size(),
                     distortions.size()})) {
      return 0;
    }
    for (int i = 0; i < n; ++i) {
      const std::vector<float>& d = distortions[i];
      if (d.size() < 5) return 0;
      AppendF(s,
              "%0.6f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_"
              "%0.8f_%0.8f_%d_%d_%d_",
              xis[i], focalXs[i], focalYs[i], centerXs[i], centerYs[i], rotZ[i], rotY[i], rotX[i],
              translations[i][0], translations[i][1], translations[i][2], d[0], d[1], d[2], d[3],
              d[4], widths[i], heights[i], lensTypes[i]);
    }
    AppendF(s, "%d", static_cast<int>(((3u << 8) | lensVersion) << 8));
  } else if (offsetVersion == 0) {
    if (!Holds(radii, n)) return 0;
    // Two lenses are written with the first lens's size and type only, since the layout has one
    // place for them.
    if (n == 2) {
      AppendLegacyLens(s, *this, 0);
      AppendLegacyLens(s, *this, 1);
      AppendF(s, "%d_%d_%d", widths[0], heights[0],
              static_cast<int>(lensVersion << 8 | static_cast<uint32_t>(lensTypes[0])));
    } else if (n == 1) {
      AppendLegacyLens(s, *this, 0);
      AppendF(s, "%d_%d_%d", widths[0], heights[0],
              static_cast<int>(lensVersion << 8 | static_cast<uint32_t>(lensTypes[0])));
    } else {
      // Translations are written for all the lenses or for none, because Validate tells the
      // layouts apart by field count alone.
      const bool withTranslation = Holds(translations, n);
      for (int i = 0; i < n; ++i) AppendRigLens(s, *this, i, withTranslation);
      AppendF(s, "%d", static_cast<int>(lensVersion));
    }
  } else {
    return 0;
  }
  // Catches values that the record can hold but the text cannot: a radius that prints as 0.000, a
  // nan, or an image side out of range. Nothing is stored before this passes.
  if (Validate(s) != 0) return 0;
  text = s;
  out = s;
  return 1;
}

// Writes the chosen lenses in a version 0 layout, whatever offsetVersion says, so radii must be
// present. For a rig of four with three chosen the count is 3, followed by 27 or 36 lens fields
// and the lens version.
int LensOffset::FormatSelectedLenses(std::string& out, const std::vector<bool>& mask) {
  const int n = lensCount;
  if (n < 1 || n > 8) return 0;
  if (!AllHold(n, {radii.size(), centerXs.size(), centerYs.size(), rotX.size(), rotY.size(),
                   rotZ.size(), widths.size(), heights.size(), lensTypes.size()})) {
    return 0;
  }
  // A mask whose length differs from the lens count, an empty one included, selects all the
  // lenses. This also keeps mask[i] within range.
  const bool all = mask.size() != static_cast<size_t>(n);
  auto selected = [&](int i) { return all || mask[i]; };
  int count = 0;
  for (int i = 0; i < n; ++i) count += selected(i) ? 1 : 0;
  std::string s;
  AppendF(s, "%u_", static_cast<unsigned>(count));
  if (n == 2) {
    AppendLegacyLens(s, *this, 0);
    AppendLegacyLens(s, *this, 1);
    AppendF(s, "%d_%d_%d", widths[0], heights[0],
            static_cast<int>(lensVersion << 8 | static_cast<uint32_t>(lensTypes[0])));
  } else {
    const bool withTranslation = Holds(translations, n);
    for (int i = 0; i < n; ++i) {
      if (selected(i)) AppendRigLens(s, *this, i, withTranslation);
    }
    AppendF(s, "%d", static_cast<int>(lensVersion));
  }
  // Selections that leave no layout of their own (one of two lenses, fewer
  // than three of a rig) are refused rather than written as invalid text.
  if (Validate(s) != 0) return 0;
  // Only text changes; the vectors and lensCount still describe the full set of lenses.
  text = s;
  out = s;
  return 1;
}

// Returns one single-lens record per lens, or an empty list when a needed vector does not have one
// entry per lens.
std::vector<LensOffset> LensOffset::SplitByLens() const {
  std::vector<LensOffset> records;
  const int n = lensCount;
  if (n < 1 || !AllHold(n, {widths.size(), heights.size(), centerXs.size(), centerYs.size(),
                            radii.size(), rotX.size(), rotY.size(), rotZ.size()})) {
    return records;
  }
  for (int c = 0; c < n; ++c) {
    LensOffset r = *this;
    r.lensCount = 1;
    // Cuts a per-lens vector down to lens c's entry. The vectors passed with `true` had their
    // sizes checked above; the rest may be empty, and are left as they are unless they have one
    // entry per lens.
    auto keep = [&](auto& v, bool always) {
      if (always || v.size() == static_cast<size_t>(n)) v = {v[c]};
    };
    keep(r.widths, true);
    keep(r.heights, true);
    keep(r.centerXs, true);
    keep(r.centerYs, true);
    keep(r.radii, true);
    keep(r.rotX, true);
    keep(r.rotY, true);
    keep(r.rotZ, true);
    keep(r.scales, false);
    keep(r.lensTypes, false);
    keep(r.translations, false);
    keep(r.distortions, false);
    keep(r.distortionPolys, false);
    keep(r.xis, false);
    keep(r.focalXs, false);
    keep(r.focalYs, false);
    records.push_back(std::move(r));
  }
  // Two lenses may share one picture, side by side or stacked. The longer side tells which; a
  // square size is taken as a picture per lens and left alone.
  if (n == 2) {
    const int w1 = widths[1];
    const int h1 = heights[1];
    if (w1 > h1) {
      // Halving comes first, since the shift uses the halved width. For 4000 x 2000, both records
      // become 2000 wide, and a second centre at x = 3000 moves to 1000 in its own half.
      for (auto& r : records) r.widths[0] /= 2;
      records[1].centerXs[0] -= static_cast<float>(records[1].widths[0]);
    } else if (h1 > w1) {
      for (auto& r : records) r.heights[0] /= 2;
      records[1].centerYs[0] -= static_cast<float>(records[1].heights[0]);
    }
  }
  return records;
}

// Other values are ignored without notice and the current version stays.
void LensOffset::SetOffsetVersion(unsigned v) {
  if (v == 0 || v == 2 || v == 3) offsetVersion = v;
}

int LensOffset::GetLensCount(int& n) const {
  n = lensCount;
  return 1;
}

int LensOffset::GetLensVersion(int& v) const {
  v = static_cast<int>(lensVersion);
  return 1;
}

int LensOffset::GetLensTypes(std::vector<int>& out) const {
  out = lensTypes;
  return 1;
}

// Returns 0 and leaves the output untouched for an index without an entry, as the other indexed
// getters here do.
int LensOffset::GetLensType(int& type, int index) const {
  if (!HasLens(index) || static_cast<size_t>(index) >= lensTypes.size()) return 0;
  type = lensTypes[index];
  return 1;
}

// Stores the lists unchecked. A length that does not match lensCount shows up later, when Format
// refuses the record or an indexed getter fails.
void LensOffset::SetImageSizes(const std::vector<int>& w, const std::vector<int>& h) {
  widths = w;
  heights = h;
}

int LensOffset::GetImageSizes(std::vector<int>& w, std::vector<int>& h) const {
  w = widths;
  h = heights;
  return 1;
}

int LensOffset::GetImageSize(int& w, int& h, int index) const {
  if (!HasLens(index) || static_cast<size_t>(index) >= widths.size() ||
      static_cast<size_t>(index) >= heights.size()) {
    return 0;
  }
  w = widths[index];
  h = heights[index];
  return 1;
}

void LensOffset::SetFisheyeCircles(const std::vector<float>& cx, const std::vector<float>& cy,
                                   const std::vector<float>& r) {
  centerXs = cx;
  centerYs = cy;
  radii = r;
}

// Does not check the index: callers test HasLens first. Without one scale per lens, values are
// taken at their original size.
float LensOffset::Scale(int index) const {
  return Holds(scales, lensCount) ? scales[index] : 1.0f;
}

bool LensOffset::GetFisheyeCircle(float& cx, float& cy, float& r, int index) const {
  if (offsetVersion == 1 || offsetVersion > 3) return false;
  if (!HasLens(index) || static_cast<size_t>(index) >= centerXs.size() ||
      static_cast<size_t>(index) >= centerYs.size() || static_cast<size_t>(index) >= radii.size()) {
    return false;
  }
  const float s = Scale(index);
  cx = centerXs[index] * s;
  cy = centerYs[index] * s;
  r = radii[index] * s;
  return true;
}

// Collects into local vectors, so one failing lens leaves the caller's outputs as they were.
bool LensOffset::GetFisheyeCircles(std::vector<float>& cx, std::vector<float>& cy,
                                   std::vector<float>& r) const {
  if (offsetVersion == 1 || offsetVersion > 3) return false;
  std::vector<float> x(lensCount > 0 ? lensCount : 0), y(x.size()), rr(x.size());
  for (int i = 0; i < lensCount; ++i) {
    if (!GetFisheyeCircle(x[i], y[i], rr[i], i)) return false;
  }
  cx = std::move(x);
  cy = std::move(y);
  r = std::move(rr);
  return true;
}

void LensOffset::SetOmniIntrinsics(const std::vector<float>& cx, const std::vector<float>& cy,
                                   const std::vector<float>& fx, const std::vector<float>& fy,
                                   const std::vector<float>& xi) {
  centerXs = cx;
  centerYs = cy;
  focalXs = fx;
  focalYs = fy;
  xis = xi;
}

bool LensOffset::GetOmniIntrinsic(float& cx, float& cy, float& fx, float& fy, float& xi,
                                  int index) const {
  if (offsetVersion != 3 || !HasLens(index)) return false;
  const size_t i = static_cast<size_t>(index);
  if (i >= centerXs.size() || i >= centerYs.size() || i >= focalXs.size() || i >= focalYs.size() ||
      i >= xis.size()) {
    return false;
  }
  const float s = Scale(index);
  cx = centerXs[i] * s;
  cy = centerYs[i] * s;
  fx = focalXs[i] * s;
  fy = focalYs[i] * s;
  // Centres and focal lengths are in pixels and follow the image scale; xi is a ratio of the
  // projection model and does not.
  xi = xis[i];
  return true;
}

bool LensOffset::GetOmniIntrinsics(std::vector<float>& cx, std::vector<float>& cy,
                                   std::vector<float>& fx, std::vector<float>& fy,
                                   std::vector<float>& xi) const {
  if (offsetVersion != 3) return false;
  const size_t n = lensCount > 0 ? static_cast<size_t>(lensCount) : 0;
  std::vector<float> a(n), b(n), c(n), d(n), e(n);
  for (size_t i = 0; i < n; ++i) {
    if (!GetOmniIntrinsic(a[i], b[i], c[i], d[i], e[i], static_cast<int>(i))) return false;
  }
  cx = std::move(a);
  cy = std::move(b);
  fx = std::move(c);
  fy = std::move(d);
  xi = std::move(e);
  return true;
}

void LensOffset::SetRotations(const std::vector<float>& x, const std::vector<float>& y,
                              const std::vector<float>& z) {
  rotX = x;
  rotY = y;
  rotZ = z;
}

int LensOffset::GetRotations(std::vector<float>& x, std::vector<float>& y,
                             std::vector<float>& z) const {
  x = rotX;
  y = rotY;
  z = rotZ;
  return 1;
}

int LensOffset::GetRotation(float& x, float& y, float& z, int index) const {
  const size_t i = static_cast<size_t>(index);
  if (!HasLens(index) || i >= rotX.size() || i >= rotY.size() || i >= rotZ.size()) return 0;
  x = rotX[i];
  y = rotY[i];
  z = rotZ[i];
  return 1;
}

int LensOffset::GetTranslations(std::vector<cv::Vec3f>& out) const {
  out = translations;
  return 1;
}

int LensOffset::GetTranslation(cv::Vec3f& out, int index) const {
  if (!HasLens(index) || static_cast<size_t>(index) >= translations.size()) return 0;
  out = translations[index];
  return 1;
}

// Sets the factors that the circle and intrinsics getters apply. They are computed from the stored
// sizes, which stay unchanged, so repeated calls do not build on each other. Any list too short
// for the lens count leaves the scales alone.
void LensOffset::SetScaleByImageSize(const std::vector<int>& newWidths,
                                     const std::vector<int>& newHeights) {
  const size_t n = static_cast<size_t>(std::max(lensCount, 0));
  if (scales.size() != n || widths.size() < n || heights.size() < n || newWidths.size() < n ||
      newHeights.size() < n) {
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    // Compares the aspect ratios exactly by cross-multiplying in 64 bits. From 4000 x 2000 to 2000
    // x 1000 both products are 4000000 and the scale is 0.5; to 2000 x 1500 they differ, and the
    // scale is 0.
    const bool same = static_cast<int64_t>(heights[i]) * newWidths[i] ==
                      static_cast<int64_t>(newHeights[i]) * widths[i];
    scales[i] = (same && widths[i] != 0)
                    ? static_cast<float>(newWidths[i]) / static_cast<float>(widths[i])
                    : 0.0f;
  }
}

}  // namespace cvn
