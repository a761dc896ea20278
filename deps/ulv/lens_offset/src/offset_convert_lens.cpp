/*
 * Takes one lens out of an offset record, joins two single-lens records into a pair, or exchanges
 * the two lenses of a pair. Records are read into Lenses, and the result is built in a fresh
 * LensOffset. ExtractLens stores lens version 0 or 1 to tell which lens it took, and MergeLenses
 * uses that mark to restore the order. Pairs are treated as side by side: the second centre is
 * counted from the left edge of the whole frame.
 */
#include "convert_util.h"
#include "lens_offset/offset_convert.h"
#include "lens_offset/rotation.h"
#include "lens_rig_math.h"

namespace cvn {
namespace {

// All per-lens values of a record, read through its getters.
struct Lenses {
  int n = 0;
  unsigned version = 0;
  int lensVersion = 0;
  std::vector<int> w, h, types;
  std::vector<float> cx, cy, r, fx, fy, xi, rx, ry, rz;
  std::vector<cv::Vec3f> t;
  std::vector<std::vector<float>> d;

  // Checks sizes, types and rotations against the lens count. Distortions and translations may be
  // missing, so the callers test d and t before indexing them.
  bool Read(const LensOffset& o) {
    n = o.lensCount;
    version = o.offsetVersion;
    if (n < 1) return false;
    o.GetLensVersion(lensVersion);
    o.GetImageSizes(w, h);
    o.GetLensTypes(types);
    o.GetRotations(rx, ry, rz);
    o.GetTranslations(t);
    o.GetDistortions(d);
    bool circles = false;
    if (version == 0 || version == 2) circles = o.GetFisheyeCircles(cx, cy, r);
    if (version == 3) circles = o.GetOmniIntrinsics(cx, cy, fx, fy, xi);
    if (!circles) return false;
    const size_t count = static_cast<size_t>(n);
    for (size_t s : {w.size(), h.size(), types.size(), rx.size(), ry.size(), rz.size()}) {
      if (s != count) return false;
    }
    return true;
  }
};

// Applies the turns in list order, starting from the identity. Rotations do not commute, so
// reordering a list changes the result.
cv::Matx33f Turned(std::initializer_list<std::pair<char, float>> turns) {
  cv::Matx33f M = cv::Matx33f::eye();
  for (const auto& [axis, angle] : turns) {
    if (axis == 'x') RotationMatrixX(angle, M);
    if (axis == 'y') RotationMatrixY(angle, M);
    if (axis == 'z') RotationMatrixZ(angle, M);
  }
  return M;
}

}  // namespace

// A single-lens record comes back unchanged with 0, whatever the index. A bad index or unreadable
// record gives -1 with the input copied to out.
int OffsetConvert::ExtractLens(const std::string& in, std::string& out, int index) {
  const std::string input = in;
  LensOffset o;
  o.Parse(input);
  if (o.lensCount == 1) {
    out = input;
    return 0;
  }
  Lenses l;
  if (index < 0 || index >= o.lensCount || !l.Read(o)) {
    out = input;
    return -1;
  }
  if (l.n == 2) {
    l.w[0] /= 2;
    l.w[1] /= 2;
    // Counts the second centre from its own half: in a frame 3840 wide, 2880 becomes 960.
    l.cx[1] -= static_cast<float>(l.w[0]);
  }
  const size_t i = static_cast<size_t>(index);
  LensOffset e;
  e.SetOffsetVersion(l.version);
  e.SetLensCount(1);
  e.SetRotations({l.rx[i]}, {l.ry[i]}, {l.rz[i]});
  if (l.version == 3) {
    e.SetOmniIntrinsics({l.cx[i]}, {l.cy[i]}, {l.fx[i]}, {l.fy[i]}, {l.xi[i]});
  } else {
    e.SetFisheyeCircles({l.cx[i]}, {l.cy[i]}, {l.r[i]});
  }
  if (i < l.d.size()) e.SetDistortions({l.d[i]});
  e.SetImageSizes({l.w[i]}, {l.h[i]});
  e.SetLensTypes({l.types[i]});
  if (l.t.size() == static_cast<size_t>(l.n)) e.SetTranslations({l.t[i]});
  e.SetLensVersion(index != 0 ? 1 : 0);
  return detail::WriteOrCopy(e, input, out) ? 0 : -1;
}

// Accepts the two records in either order but needs one of each mark, the same lens type and the
// same version. On failure out is not touched.
int OffsetConvert::MergeLenses(const std::string& inA, const std::string& inB, std::string& out) {
  LensOffset a, b;
  a.Parse(inA);
  b.Parse(inB);
  Lenses la, lb;
  if (a.lensCount != 1 || b.lensCount != 1 || !la.Read(a) || !lb.Read(b)) return -1;
  if (la.types[0] != lb.types[0] || la.version != lb.version) return -1;
  const Lenses* first = nullptr;
  const Lenses* second = nullptr;
  if (la.lensVersion == 0 && lb.lensVersion == 1) {
    first = &la;
    second = &lb;
  } else if (la.lensVersion == 1 && lb.lensVersion == 0) {
    first = &lb;
    second = &la;
  } else {
    return -1;
  }
  const int w = la.w[0];
  const int h = la.h[0];
  const int T = la.types[0];
  LensOffset m;
  m.SetOffsetVersion(la.version);
  m.SetLensCount(2);
  m.SetRotations({first->rx[0], second->rx[0]}, {first->ry[0], second->ry[0]},
                 {first->rz[0], second->rz[0]});
  // Undoes the shift made by ExtractLens: with w = 1920 a second centre at 960 returns to 2880, in
  // a frame 3840 wide.
  const std::vector<float> cx = {first->cx[0], second->cx[0] + static_cast<float>(w)};
  const std::vector<float> cy = {first->cy[0], second->cy[0]};
  if (la.version == 3) {
    m.SetOmniIntrinsics(cx, cy, {first->fx[0], second->fx[0]}, {first->fy[0], second->fy[0]},
                        {first->xi[0], second->xi[0]});
  } else {
    m.SetFisheyeCircles(cx, cy, {first->r[0], second->r[0]});
  }
  if (!first->d.empty() && !second->d.empty()) m.SetDistortions({first->d[0], second->d[0]});
  if (!first->t.empty() && !second->t.empty()) m.SetTranslations({first->t[0], second->t[0]});
  m.SetLensTypes({T, T});
  m.SetImageSizes({2 * w, 2 * w}, {h, h});
  const bool apex = T == 70 || T == 71 || T == 77 || T == 78 || T == 79;
  m.SetLensVersion(apex ? 11 : 12);
  std::string merged;
  if (m.Format(merged) != 1) return -1;
  out = merged;
  return 0;
}

void OffsetConvert::SelfieConvertSwap(const std::string& in, std::string& out) {
  const std::string input = in;
  out = input;
  LensOffset o;
  o.Parse(input);
  Lenses l;
  if (o.lensCount != 2 || !l.Read(o)) return;
  // A half turn about y, which makes the other lens the reference of the pair.
  const cv::Matx33f L = Turned({{'y', 180.0f}});
  const cv::Matx33f F =
      Turned({{'y', l.ry[0] + 90.0f}, {'z', l.rz[0]}, {'x', l.rx[0]}, {'z', 180.0f}});
  const cv::Matx33f E = Turned({{'y', l.ry[1] + 90.0f}, {'z', l.rz[1]}, {'x', l.rx[1]}});
  const cv::Matx33f Z = Turned({{'z', 180.0f}});
  // The transpose of a rotation is its inverse, so D is the rotation between the two lenses; the
  // translation below needs it.
  const cv::Matx33f D = E * F.t();
  // The new lens 0 is built from E, the old lens 1, and the new lens 1 from F, the old lens 0. The
  // 180 degree z turn moves along: F has it built in, and Z.t() supplies the matching one for the
  // new first lens.
  const cv::Matx33f A[2] = {E * L * Z.t(), F * L};
  std::vector<float> rx(2), ry(2), rz(2);
  for (int k = 0; k < 2; ++k) detail::LensAngles(A[k], rx[k], ry[k], rz[k]);
  LensOffset s;
  s.SetOffsetVersion(l.version);
  s.SetLensTypes(l.types);
  s.SetLensVersion(l.lensVersion);
  s.SetRotations(rx, ry, rz);
  // Each centre crosses to the other half before the swap. With width 3840, 950 and 2890 become
  // 2870 and 970, and after the swap 970 and 2870.
  l.cx[0] += static_cast<float>(l.w[1] / 2);
  l.cx[1] -= static_cast<float>(l.w[0] / 2);
  std::swap(l.cx[0], l.cx[1]);
  std::swap(l.cy[0], l.cy[1]);
  if (l.version == 3) {
    std::swap(l.fx[0], l.fx[1]);
    std::swap(l.fy[0], l.fy[1]);
    std::swap(l.xi[0], l.xi[1]);
    s.SetOmniIntrinsics(l.cx, l.cy, l.fx, l.fy, l.xi);
  } else {
    std::swap(l.r[0], l.r[1]);
    s.SetFisheyeCircles(l.cx, l.cy, l.r);
  }
  if (l.version == 2 || l.version == 3) {
    if (l.d.size() == 2) {
      // Lists of unequal length exchange their shared leading part; further coefficients stay
      // where they are.
      const size_t common = std::min(l.d[0].size(), l.d[1].size());
      for (size_t k = 0; k < common; ++k) std::swap(l.d[0][k], l.d[1][k]);
      s.SetDistortions(l.d);
    }
    if (l.t.size() == 2) {
      // Inverts the transform between the lenses: if p1 = D * p0 + t, then p0 = D.t() * p1 - D.t()
      // * t. The entry of lens 0 is kept.
      l.t[1] = -(D.t() * l.t[1]);
      s.SetTranslations(l.t);
    }
  }
  std::swap(l.w[0], l.w[1]);
  std::swap(l.h[0], l.h[1]);
  s.SetImageSizes(l.w, l.h);
  s.SetLensCount(2);
  detail::WriteOrCopy(s, input, out);
}

}  // namespace cvn
