/*
 * Probes the picture's edges with the camera's screen-to-sphere test and turns the disc it finds
 * into a rectangle of x, y, width and height. The top edge is tried first, then the left one, then
 * the middle row, and a bisection measures where the disc begins. Only the left and top halves are
 * searched and the result is mirrored, so the disc is taken to be centred in the picture.
 */
#include "Renderer/sphere_content_rect.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "RenderModel/sphere_render_model.h"

namespace olmrender {

namespace {

// Bisection in whole pixels from 0 (outside the sphere) to n (inside).
uint16_t EdgeSearch(uint16_t n, const std::function<bool(float)>& hitAt) {
  int lo = 0, hi = n, last = 0, mid = 0;
  while (lo < hi) {
    mid = (lo + hi) >> 1;
    // Once hi is lo + 1 the midpoint stays at lo, so without this test the loop would not end; hi
    // is then the first pixel found inside.
    if (mid == last) return static_cast<uint16_t>(hi);
    last = mid;
    if (hitAt(static_cast<float>(mid) / (2.0f * n)))
      hi = mid;
    else
      lo = mid;
  }
  return static_cast<uint16_t>(mid);
}

// A disc that meets an edge at offsets a and b from its centre has the root as its radius; the
// factor makes that half the side of the inscribed square. 120 and 50 give 130, then 91.
uint16_t HalfDiagonal(int a, int b) {
  return static_cast<uint16_t>(static_cast<float>(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b)) *
                               0.70710677f);
}

}  // namespace

std::optional<std::array<float, 4>> SphereContentRect(RenderModel& model, float W, float H) {
  auto* sphere = dynamic_cast<SphereRenderModel*>(&model);
  if (!sphere || sphere->GetRenderModelType().GetCategory() != 1) return std::nullopt;
  const std::shared_ptr<BaseCameraController>& controller = sphere->GetCameraController();
  if (!controller || !(controller->GetDistance() > 1.0f)) return std::nullopt;
  const auto hit = [&controller](float u, float v) {
    glm::vec3 point;
    return controller->ScreenPointToSphere(glm::vec2(u, v), point);
  };
  if (hit(0, 0) && hit(0, 1) && hit(1, 0) && hit(1, 1)) return std::nullopt;

  const uint16_t hw = static_cast<uint16_t>(static_cast<int>(W * 0.5f));
  const uint16_t hh = static_cast<uint16_t>(static_cast<int>(H * 0.5f));
  const auto square = [W, H](uint16_t d) {
    return std::array<float, 4>{0.5f - d / W, 0.5f - d / H, 2.0f * d / W, 2.0f * d / H};
  };
  const auto columns = [W, hw](uint16_t x0) {
    return std::array<float, 4>{x0 / W, 0.0f, 1.0f - static_cast<float>(x0) / hw, 1.0f};
  };
  const auto rows = [H, hh](uint16_t y0) {
    return std::array<float, 4>{0.0f, y0 / H, 1.0f, 1.0f - static_cast<float>(y0) / hh};
  };
  if (hit(0.5f, 0)) {
    const uint16_t x0 = EdgeSearch(hw, [&hit](float t) { return hit(t, 0); });
    const int c = hw - x0;
    if (c > hh) return columns(x0);
    const uint16_t d = HalfDiagonal(hh, c);
    // Here c <= hh keeps d within the height, so only the width can be too small; the disc then
    // crosses the left edge as well.
    if (d < hw) return square(d);
    return rows(EdgeSearch(hh, [&hit](float t) { return hit(0, t); }));
  }
  if (hit(0, 0.5f)) {
    const uint16_t y0 = EdgeSearch(hh, [&hit](float t) { return hit(0, t); });
    const int c = hh - y0;
    if (c > hw) return rows(y0);
    return square(HalfDiagonal(c, hw));
  }
  const uint16_t x0 = EdgeSearch(hw, [&hit](float t) { return hit(t, 0.5f); });
  return square(static_cast<uint16_t>((hw - x0) * 0.70710677f));
}

}  // namespace olmrender
