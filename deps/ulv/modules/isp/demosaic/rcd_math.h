// The per-pixel arithmetic of the RCD demosaic, shared by the host tiles and
// the CUDA kernels. Every function takes pointers at the current pixel of
// dense buffers whose rows are `s` elements apart (the working image: 3 floats
// per pixel, rows 3 * s apart) and reads the neighbours from there.
#pragma once

#include "isp/common/host_device.h"

namespace ulv::isp::internal {

constexpr float kRcdEps = 1e-5f;
constexpr float kRcdEpsSq = 1e-10f;
// What the direction maps hold where no statistic was computed: no preference.
constexpr float kRcdNoDirection = 0.5f;

ISP_HOST_DEVICE inline float RcdAbs(float v) { return v < 0.f ? -v : v; }
ISP_HOST_DEVICE inline float RcdClamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// High-pass response along the direction `u` (an element offset) at q.
ISP_HOST_DEVICE inline float RcdHighPass(const float* q, int u) {
  return q[-3 * u] - q[-u] - q[u] + q[3 * u] - 3.f * (q[-2 * u] + q[2 * u]) + 6.f * q[0];
}

ISP_HOST_DEVICE inline float RcdDirectionStat(const float* p, int u, float eps_sq) {
  const float a = RcdHighPass(p - u, u), b = RcdHighPass(p, u), c = RcdHighPass(p + u, u);
  const float s = a * a + b * b + c * c;
  return s > eps_sq ? s : eps_sq;
}

// The share of direction u1 against u2: VH with (s, 1), PQ with (s + 1, s - 1).
ISP_HOST_DEVICE inline float RcdDirectionMap(const float* p, int u1, int u2, float eps_sq) {
  const float a = RcdDirectionStat(p, u1, eps_sq), b = RcdDirectionStat(p, u2, eps_sq);
  return a / (a + b);
}

// The centre of a direction map, or the mean of its diagonal neighbours when
// that is further from no preference.
ISP_HOST_DEVICE inline float RcdRefined(const float* m, int s) {
  const float centre = m[0];
  const float n = (m[-s - 1] + m[-s + 1] + m[s - 1] + m[s + 1]) / 4.f;
  return RcdAbs(0.5f - n) > RcdAbs(0.5f - centre) ? n : centre;
}

ISP_HOST_DEVICE inline float RcdLowPass(const float* c, int s) {
  return 0.25f * c[0] + 0.125f * (c[-s] + c[s] + c[-1] + c[1]) +
         0.0625f * (c[-s - 1] + c[-s + 1] + c[s - 1] + c[s + 1]);
}

// Green at a red/blue site from the normalised raw c, the low-pass map l and
// the vertical/horizontal map vh.
ISP_HOST_DEVICE inline float RcdGreenAtRB(const float* c, const float* l, const float* vh, int s, float eps) {
  const float d = RcdRefined(vh, s);
  const float n_grad = eps + RcdAbs(c[-s] - c[s]) + RcdAbs(c[0] - c[-2 * s]) + RcdAbs(c[-s] - c[-3 * s]) +
                       RcdAbs(c[-2 * s] - c[-4 * s]);
  const float s_grad = eps + RcdAbs(c[-s] - c[s]) + RcdAbs(c[0] - c[2 * s]) + RcdAbs(c[s] - c[3 * s]) +
                       RcdAbs(c[2 * s] - c[4 * s]);
  const float w_grad =
      eps + RcdAbs(c[-1] - c[1]) + RcdAbs(c[0] - c[-2]) + RcdAbs(c[-1] - c[-3]) + RcdAbs(c[-2] - c[-4]);
  const float e_grad =
      eps + RcdAbs(c[-1] - c[1]) + RcdAbs(c[0] - c[2]) + RcdAbs(c[1] - c[3]) + RcdAbs(c[2] - c[4]);
  const float n_est = c[-s] * (1.f + (l[0] - l[-2 * s]) / (l[0] + eps + l[-2 * s]));
  const float s_est = c[s] * (1.f + (l[0] - l[2 * s]) / (l[0] + eps + l[2 * s]));
  const float w_est = c[-1] * (1.f + (l[0] - l[-2]) / (l[0] + eps + l[-2]));
  const float e_est = c[1] * (1.f + (l[0] - l[2]) / (l[0] + eps + l[2]));
  const float v_est = (s_grad * n_est + n_grad * s_est) / (n_grad + s_grad);
  const float h_est = (e_grad * w_est + w_grad * e_est) / (e_grad + w_grad);
  return RcdClamp01((1.f - d) * v_est + d * h_est);
}

// The opposite colour at a red/blue site, held in channel k, from the
// diagonal colour differences of the working image px.
ISP_HOST_DEVICE inline float RcdOppositeAtRB(const float* px, const float* pq, int s, int k, float eps) {
  const int r = 3 * s;
  auto X = [&](int dy, int dx) { return px[dy * r + dx * 3 + k]; };
  auto G = [&](int dy, int dx) { return px[dy * r + dx * 3 + 1]; };
  const float d = RcdRefined(pq, s);
  const float g0 = G(0, 0);
  const float nw_grad = eps + RcdAbs(X(-1, -1) - X(1, 1)) + RcdAbs(X(-1, -1) - X(-3, -3)) + RcdAbs(g0 - G(-2, -2));
  const float ne_grad = eps + RcdAbs(X(-1, 1) - X(1, -1)) + RcdAbs(X(-1, 1) - X(-3, 3)) + RcdAbs(g0 - G(-2, 2));
  const float sw_grad = eps + RcdAbs(X(-1, 1) - X(1, -1)) + RcdAbs(X(1, -1) - X(3, -3)) + RcdAbs(g0 - G(2, -2));
  const float se_grad = eps + RcdAbs(X(-1, -1) - X(1, 1)) + RcdAbs(X(1, 1) - X(3, 3)) + RcdAbs(g0 - G(2, 2));
  const float nw_est = X(-1, -1) - G(-1, -1), ne_est = X(-1, 1) - G(-1, 1);
  const float sw_est = X(1, -1) - G(1, -1), se_est = X(1, 1) - G(1, 1);
  const float p_est = (nw_grad * se_est + se_grad * nw_est) / (nw_grad + se_grad);
  const float q_est = (ne_grad * sw_est + sw_grad * ne_est) / (ne_grad + sw_grad);
  return RcdClamp01(g0 + (1.f - d) * p_est + d * q_est);
}

// Channel k (0 or 2) at a green site from the cardinal colour differences.
ISP_HOST_DEVICE inline float RcdColourAtG(const float* px, const float* vh, int s, int k, float eps) {
  const int r = 3 * s;
  auto X = [&](int dy, int dx) { return px[dy * r + dx * 3 + k]; };
  auto G = [&](int dy, int dx) { return px[dy * r + dx * 3 + 1]; };
  const float d = RcdRefined(vh, s);
  const float g0 = G(0, 0);
  const float n_grad = eps + RcdAbs(g0 - G(-2, 0)) + RcdAbs(X(-1, 0) - X(1, 0)) + RcdAbs(X(-1, 0) - X(-3, 0));
  const float s_grad = eps + RcdAbs(g0 - G(2, 0)) + RcdAbs(X(-1, 0) - X(1, 0)) + RcdAbs(X(1, 0) - X(3, 0));
  const float w_grad = eps + RcdAbs(g0 - G(0, -2)) + RcdAbs(X(0, -1) - X(0, 1)) + RcdAbs(X(0, -1) - X(0, -3));
  const float e_grad = eps + RcdAbs(g0 - G(0, 2)) + RcdAbs(X(0, -1) - X(0, 1)) + RcdAbs(X(0, 1) - X(0, 3));
  const float n_est = X(-1, 0) - G(-1, 0), s_est = X(1, 0) - G(1, 0);
  const float w_est = X(0, -1) - G(0, -1), e_est = X(0, 1) - G(0, 1);
  const float v_est = (s_grad * n_est + n_grad * s_est) / (n_grad + s_grad);
  const float h_est = (e_grad * w_est + w_grad * e_est) / (e_grad + w_grad);
  return RcdClamp01(g0 + (1.f - d) * v_est + d * h_est);
}

}  // namespace ulv::isp::internal
