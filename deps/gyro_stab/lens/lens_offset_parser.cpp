/*
 * Splits an offset text at underscores, picks a layout by the upper half of the last field and
 * fills one calibration record per lens. Each layout parser sizes the list through ReadHeader,
 * checks the exact field count and only then reads fixed blocks of fields by index. Unreadable
 * numbers set a flag that is tested once after the loop, so a failed parse can leave the list
 * partly filled and callers must discard it. The legacy layouts and format 2 go through the circle
 * form of a lens; format 3 writes the record directly.
 */
#include <Eigen/Geometry>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"
#include "lens/lens_polynomial.h"
#include "lens/offset_angles.h"

namespace cvn {
namespace {

// The fields read as atoi and atof would read them, refusing what they
// leave undefined or what is no finite number.
class FieldReader {
 public:
  explicit FieldReader(const std::vector<std::string>& fields) : fields_(fields) {}

  // Reads the leading integer as atoi does: "12abc" gives 12 and text without digits gives 0,
  // neither an error. The index is not checked, so callers compare the field count first.
  int32_t Int(size_t i) {
    // strtoll sets errno on overflow but never clears it; a stale ERANGE would refuse a good
    // field.
    errno = 0;
    const long long v = std::strtoll(fields_[i].c_str(), nullptr, 10);
    if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      ok_ = false;
      return 0;
    }
    return static_cast<int32_t>(v);
  }
  double Double(size_t i) {
    const double v = std::strtod(fields_[i].c_str(), nullptr);
    // strtod accepts "nan" and "inf" and turns "1e999" into infinity; all three end here.
    if (!std::isfinite(v)) ok_ = false;
    return v;
  }
  int32_t TruncatedDouble(size_t i) {
    const double v = Double(i);
    // Written as a negation so that NaN is refused too, since casting NaN or an out-of-range value
    // to an integer is undefined.
    if (!(std::abs(v) < 2147483648.0)) {
      ok_ = false;
      return 0;
    }
    return static_cast<int32_t>(v);
  }
  bool ok() const { return ok_; }

 private:
  // Not owned: the field vector must outlive the reader.
  const std::vector<std::string>& fields_;
  bool ok_ = true;
};

struct Header {
  int64_t lenses = 0;
  int32_t version = 0;
  int64_t fieldCount = 0;
};

// Reads the lens count and version word and sizes the list; 1 for no lens,
// −1 for unreadable fields, else 0 with the header filled.
int ReadHeader(const std::vector<std::string>& f, LensCalibList& out, Header& h) {
  if (f.empty()) return -1;
  FieldReader reader(f);
  h.lenses = reader.Int(0);
  h.version = reader.Int(f.size() - 1);
  h.fieldCount = static_cast<int64_t>(f.size());
  if (!reader.ok()) return -1;
  // The list is not touched for a count of zero and still holds what the caller passed in.
  if (h.lenses == 0) return 1;
  // No layout holds more lenses than fields: a larger count is refused
  // before anything is allocated for it.
  out.Resize(h.lenses <= h.fieldCount ? h.lenses : 0);
  // Also reached with an empty list, after a negative or too large count, so every parser must
  // match the field count before it indexes a lens.
  return 0;
}

void SetAngles(LensCalib& lens, double a1, double a2, double a3) {
  lens.rotation = OffsetAnglesToRotation(a1, a2, a3);
}

// Reads lensVersion, so it has to run after the lenses are filled.
void MirrorFirstOfTwo(LensCalibList& list) {
  if (list.Count() == 2 && list[0].lensVersion == 5) list[0].mirror = 1;
}

// The text gives only the circle and the image size; the curve and the field of view come from the
// lens type, and the focal length follows from them.
void MakeLegacyLens(LensCalib& lens, int32_t lensType, double radius, double cx, double cy, int32_t width,
                    int32_t height) {
  const std::array<double, 5> c = GetDefaultLensPolynomial(lensType);
  LegacyLensParams p;
  p.c0 = c[0];
  p.c1 = c[1];
  p.c2 = c[2];
  p.c3 = c[3];
  p.c4 = c[4];
  p.fov = GetFovByLensType(lensType);
  p.lensType = lensType;
  p.width = width;
  p.height = height;
  p.cx = cx;
  p.cy = cy;
  p.radius = radius;
  LegacyLensParams::ToLensCalib(p, lens);
}

}  // namespace

int64_t FindFirstOf(const std::string& text, const std::string& set, int64_t start) {
  // A start at the very end counts as no match, which ends the loop in SplitString after a
  // trailing delimiter.
  if (set.empty() || start < 0 || start >= static_cast<int64_t>(text.size())) return -1;
  const size_t at = text.find_first_of(set, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// Empty pieces in the middle are kept, so that field positions stay right: "2__5_" gives "2", ""
// and "5".
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out) {
  int64_t start = 0;
  for (int64_t at; (at = FindFirstOf(text, delimiters, start)) >= 0; start = at + 1) {
    out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
  }
  if (start < static_cast<int64_t>(text.size())) out.push_back(text.substr(static_cast<size_t>(start)));
}

int ParseLensCalibs(const std::string& text, LensCalibList& out) {
  if (text.empty()) return -1;
  std::vector<std::string> fields;
  SplitString(text, "_", fields);
  if (fields.empty()) return -1;
  FieldReader reader(fields);
  const int32_t word = reader.Int(fields.size() - 1);
  if (!reader.ok()) return -1;
  // A word of 131072 (2 << 16) selects format 2, 196608 format 3, and 0 to 65535 the legacy
  // layouts. Negative words match no case.
  switch (word >> 16) {
    case 0: return ParseLensCalibsV1(fields, out);
    case 2: return ParseLensCalibsV2(fields, out);
    case 3: return ParseLensCalibsV3(fields, out);
    default: return -1;
  }
}

int ParseLensCalibsV3(const std::vector<std::string>& f, LensCalibList& out) {
  Header h;
  if (const int rc = ReadHeader(f, out, h); rc != 0) return rc;
  // The lens count, 19 fields per lens and the version word: 40 fields for two lenses.
  if (h.fieldCount != 19 * h.lenses + 2) return -1;
  FieldReader r(f);
  // Bits 8 to 15 of the word: 197888 is 0x30500 and gives lens version 5.
  const int32_t lensVersion = (h.version >> 8) & 0xff;
  for (int64_t i = 0; i < h.lenses; ++i) {
    const size_t b = static_cast<size_t>(1 + 19 * i);
    LensCalib& lens = out[static_cast<size_t>(i)];
    lens.xi = r.Double(b);
    lens.fx = r.Double(b + 1);
    lens.fy = r.Double(b + 2);
    lens.cx = r.Double(b + 3);
    lens.cy = r.Double(b + 4);
    SetAngles(lens, r.Double(b + 5), r.Double(b + 6), r.Double(b + 7));
    lens.translation = {r.Double(b + 8), r.Double(b + 9), r.Double(b + 10)};
    lens.distortion.clear();
    for (size_t k = 11; k <= 15; ++k) lens.distortion.push_back(r.Double(b + k));
    lens.width = r.Int(b + 16);
    lens.height = r.Int(b + 17);
    lens.lensType = r.Int(b + 18);
    lens.modelType = 3;
    lens.lensVersion = lensVersion;
    // Two lenses share one side-by-side image, and the text gives its full width. The width is
    // halved first because the centre shift uses the half: for lens 1, width 7680 and cx 5760
    // become 3840 and 1920.
    if (h.lenses == 2) {
      lens.width /= 2;
      lens.cx -= static_cast<double>(i) * lens.width;
    }
  }
  if (!r.ok()) return -1;
  MirrorFirstOfTwo(out);
  return 0;
}

int ParseLensCalibsV2(const std::vector<std::string>& f, LensCalibList& out) {
  Header h;
  if (const int rc = ReadHeader(f, out, h); rc != 0) return rc;
  if (h.fieldCount != 16 * h.lenses + 2) return -1;
  FieldReader r(f);
  const int32_t lensVersion = (h.version >> 8) & 0xff;
  constexpr double kDegree = M_PI / 180;
  for (int64_t i = 0; i < h.lenses; ++i) {
    const size_t b = static_cast<size_t>(1 + 16 * i);
    LensCalib& lens = out[static_cast<size_t>(i)];
    LegacyLensParams p;
    p.radius = r.Double(b);
    p.cx = r.Double(b + 1);
    p.cy = r.Double(b + 2);
    const double a1 = r.Double(b + 3), a2 = r.Double(b + 4), a3 = r.Double(b + 5);
    const Eigen::Vector3d t(r.Double(b + 6), r.Double(b + 7), r.Double(b + 8));
    // The value is dropped, but a field that is not finite still fails the parse.
    r.Double(b + 9);  // the constant term, always 1
    p.c0 = 0;
    p.c1 = 1;
    // The text holds radian coefficients and the circle form wants degrees; ToLensCalib divides
    // the factors out again, so k1 = 0.1 passes through as 0.001745 and returns as 0.1.
    p.c2 = r.Double(b + 10) * kDegree;
    p.c3 = r.Double(b + 11) * kDegree * kDegree;
    p.c4 = r.Double(b + 12) * kDegree * kDegree * kDegree;
    p.width = r.Int(b + 13);
    p.height = r.Int(b + 14);
    p.lensType = r.Int(b + 15);
    p.fov = GetFovByLensType(p.lensType);
    if (h.lenses == 2) {
      p.width /= 2;
      p.cx -= static_cast<double>(i) * p.width;
    }
    LegacyLensParams::ToLensCalib(p, lens);
    SetAngles(lens, a1, a2, a3);
    lens.translation = t;
    lens.lensVersion = lensVersion;
  }
  if (!r.ok()) return -1;
  MirrorFirstOfTwo(out);
  return 0;
}

int ParseLensCalibsV1(const std::vector<std::string>& f, LensCalibList& out) {
  Header h;
  if (const int rc = ReadHeader(f, out, h); rc != 0) return rc;
  FieldReader r(f);
  const int64_t n = h.lenses;
  if (n == 1 || n == 2) {
    // The lens count, six fields per lens, the full width, the height and the version word: 16
    // fields for two lenses.
    if (h.fieldCount != 6 * n + 4) return 3;
    const int32_t lensWidth = r.Int(static_cast<size_t>(6 * n + 1)) / static_cast<int32_t>(n);
    const int32_t height = r.Int(static_cast<size_t>(6 * n + 2));
    // One word serves all lenses: 1315 is 0x0523, lens type 35 in the low byte and lens version 5
    // above it.
    const int32_t lensType = h.version & 0xff;
    for (int64_t i = 0; i < n; ++i) {
      const size_t b = static_cast<size_t>(1 + 6 * i);
      LensCalib& lens = out[static_cast<size_t>(i)];
      MakeLegacyLens(lens, lensType, r.Double(b), r.Double(b + 1) - static_cast<double>(i) * lensWidth,
                     r.Double(b + 2), lensWidth, height);
      SetAngles(lens, r.Double(b + 3), r.Double(b + 4), r.Double(b + 5));
      lens.lensVersion = h.version >> 8;
    }
  } else if (h.fieldCount == 12 * n + 2 || h.fieldCount == 9 * n + 2) {
    // Here each block carries its own image size and lens type. Three lenses take 38 fields with
    // translations and 29 without.
    const bool withTranslation = h.fieldCount == 12 * n + 2;
    const int64_t block = withTranslation ? 12 : 9;
    for (int64_t i = 0; i < n; ++i) {
      const size_t b = static_cast<size_t>(1 + block * i);
      LensCalib& lens = out[static_cast<size_t>(i)];
      // The short layout may write the width as a decimal: "3.84e3" gives 3840, where an integer
      // read would stop at 3.
      const int32_t width = withTranslation ? r.Int(b + 6) : r.TruncatedDouble(b + 6);
      MakeLegacyLens(lens, r.Int(b + 8), r.Double(b), r.Double(b + 1), r.Double(b + 2), width, r.Int(b + 7));
      SetAngles(lens, r.Double(b + 3), r.Double(b + 4), r.Double(b + 5));
      if (withTranslation) lens.translation = {r.Double(b + 9), r.Double(b + 10), r.Double(b + 11)};
      // The lens type sits in the block, so the whole word is the lens version and is not shifted.
      lens.lensVersion = h.version;
    }
  } else {
    return -1;
  }
  if (!r.ok()) return -1;
  MirrorFirstOfTwo(out);
  return 0;
}

}  // namespace cvn
