/*
 * Rewrites the rotations, centres and sizes inside an offset text when a picture is turned, or
 * when its lenses are re-expressed against the default rig angles. The conversions share one
 * pattern: copy the input, set the output to that copy, parse, load a Rig, change it and write it
 * back. An early return therefore leaves the output equal to the input, and the caller may pass
 * the same string for both.
 */
#include <cmath>

#include <opencv2/calib3d.hpp>

#include "convert_util.h"
#include "lens_offset/offset_convert.h"
#include "lens_rig_math.h"

namespace cvn {
namespace {

using detail::LensAngles;
using detail::LensMatrix;

cv::Matx33f Rz(float angle) {
  cv::Matx33f M = cv::Matx33f::eye();
  detail::TurnZ(angle, M);
  return M;
}

cv::Matx33f Ry(float angle) {
  cv::Matx33f M = cv::Matx33f::eye();
  detail::TurnY(angle, M);
  return M;
}

// The cast drops the fraction before the test, so 90.4 counts as 90, while 270 and -180 are
// refused.
bool AcceptedTurn(float angle, int& a) {
  a = static_cast<int>(angle);
  return a == 0 || a == 90 || a == 180 || a == -90;
}

// Turns a centre about the middle of its W x H frame with the upper 2 x 2 of M.
void TurnCentre(const cv::Matx33f& M, int a, int W, int H, float& cx, float& cy) {
  const float dx = cx - static_cast<float>(W / 2);
  const float dy = cy - static_cast<float>(H / 2);
  const bool quarter = a == 90 || a == -90;
  // After a quarter turn the frame is H wide and W high, so the new middle is (H/2, W/2). With W =
  // 100, H = 60, centre (70, 30) and an upper part of [0 1; -1 0], the result is (30, 30).
  cx = M(0, 0) * dx + M(0, 1) * dy + static_cast<float>(quarter ? H / 2 : W / 2);
  cy = M(1, 0) * dx + M(1, 1) * dy + static_cast<float>(quarter ? W / 2 : H / 2);
}

struct Rig {
  std::vector<int> w, h;
  std::vector<float> cx, cy, r, rx, ry, rz;

  // The n check makes the later fixed indexing 0 and 1 valid; do not use the arrays after a false
  // return.
  bool Read(const LensOffset& o, size_t n) {
    o.GetImageSizes(w, h);
    o.GetRotations(rx, ry, rz);
    if (!o.GetFisheyeCircles(cx, cy, r)) return false;
    for (size_t s : {w.size(), h.size(), rx.size(), ry.size(), rz.size(), cx.size()}) {
      if (s != n) return false;
    }
    return true;
  }

  void Write(LensOffset& o) const {
    o.SetImageSizes(w, h);
    o.SetFisheyeCircles(cx, cy, r);
    o.SetRotations(rx, ry, rz);
  }

  cv::Matx33f Lens(int i) const { return LensMatrix(rx[i], ry[i], rz[i]); }
  void SetLens(int i, const cv::Matx33f& M) { LensAngles(M, rx[i], ry[i], rz[i]); }
};

}  // namespace

void OffsetConvert::SelfieConvertSingle(const std::string& in, std::string& out, float angle,
                                        int markLensVersion, int updateRotations) {
  const std::string input = in;
  out = input;
  int a = 0;
  if (!AcceptedTurn(angle, a)) return;
  LensOffset o;
  o.Parse(input);
  Rig rig;
  if (o.lensCount != 1 || !rig.Read(o, 1)) return;
  const cv::Matx33f P = Rz(angle).t();
  const cv::Matx33f M = P * rig.Lens(0);
  if (updateRotations != 0) rig.SetLens(0, M);
  // Needs the unturned width and height, so the swap has to come after it.
  TurnCentre(P, a, rig.w[0], rig.h[0], rig.cx[0], rig.cy[0]);
  if (a == 90 || a == -90) std::swap(rig.w[0], rig.h[0]);
  if (markLensVersion != 0) o.SetLensVersion(5);
  rig.Write(o);
  detail::WriteOrCopy(o, input, out);
}

void OffsetConvert::SelfieConvertDual(const std::string& in, std::string& out, float angle,
                                      int exchangeLenses) {
  const std::string input = in;
  out = input;
  int a = 0;
  if (!AcceptedTurn(angle, a)) return;
  LensOffset o;
  o.Parse(input);
  Rig rig;
  if (o.lensCount != 2 || !rig.Read(o, 2)) return;
  const cv::Matx33f P = Rz(angle).t();
  const cv::Matx33f Q = Rz(-angle).t();
  cv::Matx33f L0 = rig.Lens(0), L1 = rig.Lens(1);
  if (exchangeLenses != 0) {
    // The product equals a half turn about the x axis; multiplied on the right, it acts before the
    // lens rotation.
    const cv::Matx33f turn = Rz(180) * Ry(180);
    L0 = L0 * turn;
    L1 = L1 * turn;
  }
  rig.SetLens(0, P * L0);
  rig.SetLens(1, Q * L1);
  rig.w[0] /= 2;
  rig.w[1] /= 2;
  // From here to the rejoining below, both lenses are handled as separate frames with their own
  // origin.
  rig.cx[1] -= static_cast<float>(rig.w[0]);
  TurnCentre(P, a, rig.w[0], rig.h[0], rig.cx[0], rig.cy[0]);
  TurnCentre(Q, a, rig.w[1], rig.h[1], rig.cx[1], rig.cy[1]);
  if (a == 90 || a == -90) {
    std::swap(rig.w[0], rig.h[0]);
    std::swap(rig.w[1], rig.h[1]);
  }
  // Uses the width after the swap. A 6000 x 2800 picture turned by 90 has halves of 2800 x 3000,
  // so a second centre in the middle of its half goes to 1400 + 2800 = 4200.
  rig.cx[1] += static_cast<float>(rig.w[0]);
  rig.w[0] *= 2;
  rig.w[1] *= 2;
  if (exchangeLenses != 0) {
    // Moves each centre into the other half, then swaps the entries so that index 0 still means
    // the left half.
    rig.cx[1] -= static_cast<float>(rig.w[0] / 2);
    rig.cx[0] += static_cast<float>(rig.w[1] / 2);
    for (auto* v : {&rig.rx, &rig.ry, &rig.rz, &rig.cx, &rig.cy, &rig.r}) std::swap((*v)[0], (*v)[1]);
  }
  rig.Write(o);
  detail::WriteOrCopy(o, input, out);
}

void OffsetConvert::AnchorToRigLayout(const std::string& in, std::string& out, int mode) {
  const std::string input = in;
  out = input;
  LensOffset o;
  o.Parse(input);
  Rig rig;
  if (o.lensCount != 2 || !rig.Read(o, 2)) return;
  const cv::Matx33f A = rig.Lens(0) * Rz(180);
  // F is what lens 1 adds to lens 0 after its half turn, so L1 = F * L0 * Rz(180). Mode 0 puts
  // lens 0 on its default and rebuilds lens 1 from F; mode 1 does the reverse. With another mode
  // both lenses take the defaults.
  const cv::Matx33f F = rig.Lens(1) * A.t();
  std::vector<float> nx, ny, nz;
  DefaultRigRotations(nx, ny, nz, o.lensVersion);
  // Only a two-lens layout can anchor a two-lens offset.
  if (nx.size() != 2) return;
  rig.rx = nx;
  rig.ry = ny;
  rig.rz = nz;
  const cv::Matx33f N0 = rig.Lens(0), N1 = rig.Lens(1);
  if (mode == 0) {
    rig.SetLens(1, F * N0 * Rz(180));
  } else if (mode == 1) {
    rig.SetLens(0, F.t() * N1 * Rz(180));
  }
  o.SetRotations(rig.rx, rig.ry, rig.rz);
  detail::WriteOrCopy(o, input, out);
}

// Anchoring with mode 0 first puts the whole deviation from the default layout on lens 1; this
// then shares it between both lenses while keeping their relative turn F.
void OffsetConvert::BalanceToRigLayout(const std::string& in, std::string& out) {
  const std::string input = in;
  out = input;
  std::string anchored;
  AnchorToRigLayout(input, anchored, 0);
  LensOffset o;
  o.Parse(anchored);
  Rig rig;
  if (o.lensCount != 2 || !rig.Read(o, 2)) return;
  const cv::Matx33f A = rig.Lens(0) * Rz(180);
  const cv::Matx33f B = rig.Lens(1);
  const cv::Matx33f F = B * A.t();
  std::vector<float> nx, ny, nz;
  DefaultRigRotations(nx, ny, nz, o.lensVersion);
  if (nx.size() != 2) return;
  const cv::Matx33f N1 = LensMatrix(nx[1], ny[1], nz[1]);
  const cv::Matx33f D = B * N1.t();
  cv::Mat vector;
  // A rotation vector's length is its angle, so halving it halves the turn about the same axis. If
  // D turns by 4 degrees, lens 1 ends 2 degrees from its default.
  cv::Rodrigues(cv::Mat(D), vector);
  vector *= 0.5;
  cv::Mat half;
  cv::Rodrigues(vector, half);
  const cv::Matx33f H(half);
  const cv::Matx33f B2 = H * N1;
  const cv::Matx33f A2 = F.t() * B2 * Rz(180);
  rig.SetLens(0, A2);
  rig.SetLens(1, B2);
  o.SetRotations(rig.rx, rig.ry, rig.rz);
  detail::WriteOrCopy(o, input, out);
}

}  // namespace cvn
