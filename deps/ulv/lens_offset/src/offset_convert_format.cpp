/*
 * Converts offset records between versions 0, 2 and 3 by sampling the lens curve of the input and
 * fitting the target's model to it. Each conversion parses the text, checks and copies it into
 * Source, computes the new lens values and fills a fresh LensOffset that is formatted at the end.
 * The result is 0 on success or when the record already has the wanted version, and -1 otherwise.
 * On failure ConvertToOmni leaves out untouched, whereas the other two have already copied the
 * input there.
 */
#include <algorithm>
#include <iostream>

#include "convert_util.h"
#include "cost_functors.h"
#include "lens_curves.h"

namespace cvn {

using detail::DefaultCurve;
using detail::kPi;
using detail::OmniRho;
using detail::OmniU;

namespace {

// The values every format conversion reads from its input.
struct Source {
  int n = 0;
  int lensVersion = 0;
  std::vector<int> w, h, types;
  std::vector<float> cx, cy, r, f, rx, ry, rz;
  std::vector<cv::Vec3f> t;
  std::vector<std::vector<float>> d;

  // The size checks let the conversions index by lens. Translations are not among them: t may stay
  // empty, and the conversions that write it fill in zeros.
  bool Read(const LensOffset& o) {
    n = o.lensCount;
    if (n < 1) return false;
    o.GetImageSizes(w, h);
    o.GetLensTypes(types);
    o.GetRotations(rx, ry, rz);
    o.GetTranslations(t);
    o.GetLensVersion(lensVersion);
    o.GetDistortions(d);
    o.GetFocals(f);
    if (!o.GetFisheyeCircles(cx, cy, r)) return false;
    const size_t count = static_cast<size_t>(n);
    for (size_t s : {w.size(), h.size(), types.size(), rx.size(), d.size(), f.size()}) {
      if (s != count) return false;
    }
    for (const auto& lens : d) {
      // The polynomials below read d[0] to d[3].
      if (lens.size() < 4) return false;
    }
    return true;
  }

  // Writes what a conversion carries over unchanged. Centres, radii, focal lengths, distortions
  // and translations are left to the caller, as they depend on the target version.
  void WriteCommon(LensOffset& o, unsigned version) const {
    o.SetOffsetVersion(version);
    o.SetLensCount(n);
    o.SetRotations(rx, ry, rz);
    o.SetLensTypes(types);
    o.SetLensVersion(lensVersion);
    o.SetImageSizes(w, h);
  }
};

// The low byte of the type selects the curve, so 333 (0x14D) is looked up as 77. A type without a
// field of view would leave the fits without a usable range of angles.
bool HasFieldOfView(const std::vector<int>& types) {
  for (int type : types) {
    if (DefaultCurve(type & 0xff).fov <= 0.0) return false;
  }
  return true;
}

}  // namespace

// A negative xi asks for xi to be fitted per lens; otherwise the given value is used for all
// lenses.
int OffsetConvert::ConvertToOmni(const std::string& in, std::string& out, float xi) {
  const std::string input = in;
  LensOffset o;
  o.Parse(input);
  if (o.lensCount < 1) return -1;
  if (o.offsetVersion == 3) {
    out = input;
    return 0;
  }
  Source s;
  if ((o.offsetVersion != 0 && o.offsetVersion != 2) || !s.Read(o) || !HasFieldOfView(s.types)) {
    return -1;
  }
  if (s.n == 2) {
    // Puts the second lens of a side-by-side pair into its own half, so that size below is that of
    // one lens: 3840 wide with a centre at 2880 becomes 1920 and 960.
    s.w[0] /= 2;
    s.w[1] /= 2;
    s.cx[1] -= static_cast<float>(s.w[0]);
  }
  std::vector<float> fx(s.n), xis(s.n);
  std::vector<std::vector<float>> distortions(s.n);
  for (int i = 0; i < s.n; ++i) {
    const DefaultCurve curve(s.types[i] & 0xff);
    const std::vector<float>& d = s.d[i];
    const double size = std::max(s.w[i], s.h[i]);
    if (size <= 0.0 || s.f[i] == 0.0f) return -1;
    std::vector<std::pair<double, double>> samples;
    for (double angle = 0.0; angle <= curve.fov / 2; angle += 0.1) {
      const double th = angle * kPi / 180.0;
      // The radius follows the record's own polynomial in the angle, not the default curve of the
      // type.
      samples.emplace_back(
          th, s.f[i] * (d[0] * th + d[1] * th * th + d[2] * th * th * th + d[3] * th * th * th * th));
    }
    ceres::Problem problem;
    double J[5] = {1.0, size, 0.0, 0.0, 0.0};
    problem.AddParameterBlock(J, 5);
    double xiBlock = 1.0, f = size, k[3] = {0.0, 0.0, 0.0};
    // First stage: five values are fitted together, but only xi and the focal length are kept. The
    // distortion starts again from zero in the second stage.
    if (xi < 0.0f) {
      for (const auto& [th, radius] : samples) {
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<EquiToOmniCostFun1, 1, 5>(
                                     new EquiToOmniCostFun1{th, radius}),
                                 nullptr, J);
      }
      ceres::Solver::Summary summary;
      ceres::Solve(detail::FitOptions(), &problem, &summary);
      // A poor first fit ends the conversion, since the second stage would hold its xi fixed.
      if (summary.termination_type != ceres::CONVERGENCE || !(summary.final_cost < 1e-5)) return -1;
      xiBlock = J[0];
      f = J[1];
    } else {
      xiBlock = xi;
    }
    std::cout << xiBlock << std::endl;
    // The first-stage residuals stay in the same problem but depend on J alone, so they do not
    // pull on f or k.
    for (const auto& [th, radius] : samples) {
      problem.AddResidualBlock(new ceres::AutoDiffCostFunction<EquiToOmniCostFun2, 1, 1, 1, 3>(
                                   new EquiToOmniCostFun2{th, radius}),
                               nullptr, &xiBlock, &f, k);
    }
    // The block has to be in the problem before it can be held constant. The loop above ensures
    // that, as the sample at angle 0 is present for every positive field of view.
    problem.SetParameterBlockConstant(&xiBlock);
    ceres::Solver::Summary summary;
    ceres::Solve(detail::FitOptions(), &problem, &summary);
    std::cout << summary.final_cost << std::endl << xiBlock << std::endl;
    fx[i] = static_cast<float>(f);
    xis[i] = static_cast<float>(xiBlock);
    distortions[i] = {static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2]),
                      0.0f, 0.0f};
  }
  if (s.t.empty()) s.t.assign(s.n, cv::Vec3f());
  if (s.n == 2) {
    s.cx[1] += static_cast<float>(s.w[0]);
    s.w[0] *= 2;
    s.w[1] *= 2;
  }
  LensOffset v3;
  s.WriteCommon(v3, 3);
  // The fit yields one focal length, which is used for both axes.
  v3.SetOmniIntrinsics(s.cx, s.cy, fx, fx, xis);
  v3.SetTranslations(s.t);
  v3.SetDistortions(distortions);
  std::string text;
  if (v3.Format(text) != 1) return -1;
  // Assigned after formatting has succeeded, so a failure cannot leave a partial text.
  out = text;
  return 0;
}

int OffsetConvert::ConvertToV2(const std::string& in, std::string& out) {
  const std::string input = in;
  out = input;
  LensOffset o;
  o.Parse(input);
  if (o.lensCount < 1) return -1;
  if (o.offsetVersion == 2) return 0;
  Source s;
  if ((o.offsetVersion != 0 && o.offsetVersion != 3) || !s.Read(o) || !HasFieldOfView(s.types)) {
    return -1;
  }
  LensOffset v2;
  s.WriteCommon(v2, 2);
  v2.SetTranslations(s.t.empty() ? std::vector<cv::Vec3f>(s.n) : s.t);
  // From version 0 the circles and distortions carry over as they are; no fit is needed.
  if (o.offsetVersion == 0) {
    v2.SetFisheyeCircles(s.cx, s.cy, s.r);
    v2.SetDistortions(s.d);
  } else {
    std::vector<float> cx, cy, fx, fy, xis;
    o.GetOmniIntrinsics(cx, cy, fx, fy, xis);
    const float h0 = static_cast<float>(s.h[0]);
    const float q0 = static_cast<float>(s.w[0] / 2);
    std::vector<float> radii(s.n);
    std::vector<std::vector<float>> distortions(s.n);
    for (int j = 0; j < s.n; ++j) {
      const DefaultCurve curve(s.types[j] & 0xff);
      // Merely the starting value for the solver. A 3840 x 1920 pair gives q0 = 1920 and h0 =
      // 1920, hence a radius of 960.
      const float f0 = FocalFromRadius(s.types[j], 0.5f * std::max(q0, h0));
      if (f0 == 0.0f) return -1;
      double block[4] = {f0, curve.g1, curve.g2, curve.g3};
      ceres::Problem problem;
      for (double angle = 0.0; angle < curve.fov / 2; angle += 0.1) {
        const double th = angle * kPi / 180.0;
        // Samples the omni curve of the input; the solver then looks for the angle polynomial that
        // gives the same radii.
        const double radius = s.f[j] * OmniRho(OmniU(th, xis[j]), s.d[j]);
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<Omini2EquidCostFunc, 1, 4>(
                                     new Omini2EquidCostFunc{radius, th}),
                                 nullptr, block);
      }
      // This fit alone shows the solver's progress.
      ceres::Solver::Options options = detail::FitOptions();
      options.minimizer_progress_to_stdout = true;
      ceres::Solver::Summary summary;
      ceres::Solve(options, &problem, &summary);
      // The leading coefficient is fixed at 1 because the focal length carries the scale. That
      // focal length is not stored itself but goes into the radius below.
      distortions[j] = {1.0f, static_cast<float>(block[1]), static_cast<float>(block[2]),
                        static_cast<float>(block[3])};
      // Half the field of view in radians, about 1.745 for 200 degrees. The circle radius is the
      // fitted polynomial at this angle times the fitted focal length.
      const float tm = static_cast<float>(curve.fov * kPi / 360.0);
      const float tm3 = tm * tm * tm;
      const float tm4 = tm3 * tm;
      radii[j] = static_cast<float>((tm * tm * block[1] + tm + tm3 * block[2] + tm4 * block[3]) *
                                    static_cast<float>(block[0]));
    }
    v2.SetFisheyeCircles(cx, cy, radii);
    v2.SetDistortions(distortions);
  }
  return detail::WriteOrCopy(v2, input, out) ? 0 : -1;
}

// The result holds circles but no distortions or translations, so the shape of the input curve is
// reduced to one radius per lens that suits the type's default curve best.
int OffsetConvert::ConvertToLegacy(const std::string& in, std::string& out) {
  const std::string input = in;
  out = input;
  LensOffset o;
  o.Parse(input);
  if (o.lensCount < 1) return -1;
  if (o.offsetVersion == 0) return 0;
  Source s;
  if ((o.offsetVersion != 2 && o.offsetVersion != 3) || !s.Read(o) || !HasFieldOfView(s.types)) {
    return -1;
  }
  std::vector<float> fx, fy, xis, cx = s.cx, cy = s.cy;
  if (o.offsetVersion == 3) o.GetOmniIntrinsics(cx, cy, fx, fy, xis);
  std::vector<float> radii(s.n);
  for (int i = 0; i < s.n; ++i) {
    const DefaultCurve curve(s.types[i] & 0xff);
    const std::vector<float>& d = s.d[i];
    // Half the field of view in radians, in each version's own order of operations.
    const double tm = o.offsetVersion == 3 ? curve.fov / 360.0 * kPi : curve.fov * kPi / 360.0;
    double P = 0.0;
    if (o.offsetVersion == 2) {
      // Recovers the focal length from the circle: the radius at the edge divided by the
      // polynomial there, with the linear term taken as 1.
      P = s.r[i] / (tm + d[1] * tm * tm + d[2] * tm * tm * tm + d[3] * tm * tm * tm * tm);
    }
    double ab = 0.0, aa = 0.0;
    // The counter is a float, rounded at each step, unlike the double counters of the other loops;
    // another type would shift the sample angles slightly.
    for (float angle = 0.0f; angle < curve.fov / 2; angle = static_cast<float>(angle + 0.1)) {
      const double th = angle * kPi / 180.0;
      const double A = curve.Normalised(th);
      // For version 3 the geometric mean joins the two focal lengths: 900 and 1600 give 1200.
      const double B =
          o.offsetVersion == 3
              ? std::sqrt(fx[i] * fy[i]) * OmniRho(OmniU(th, xis[i]), d)
              : P * (th + d[1] * th * th + d[2] * th * th * th + d[3] * th * th * th * th);
      ab += A * B;
      aa += A * A;
    }
    if (!(aa > 0.0)) return -1;
    // ab / aa is the least-squares scale from the default curve to the input's curve; applied to
    // the default curve at the edge it gives the circle's radius.
    radii[i] = static_cast<float>(ab / aa * curve.Normalised(tm));
  }
  LensOffset legacy;
  s.WriteCommon(legacy, 0);
  legacy.SetFisheyeCircles(cx, cy, radii);
  return detail::WriteOrCopy(legacy, input, out) ? 0 : -1;
}

}  // namespace cvn
