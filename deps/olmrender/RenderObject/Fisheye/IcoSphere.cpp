#include "RenderObject/Fisheye/IcoSphere.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <glm/geometric.hpp>

namespace olmrender {

IcoSphere IcoSphere::Make(int subdivisions) {
  IcoSphere s;
  // The twelve vertices: the poles on y, two rings of five between them.
  const float ringY = 1.0f / std::sqrt(5.0f);
  const float ringR = 2.0f / std::sqrt(5.0f);
  s.vertices.push_back({0.0f, -1.0f, 0.0f});
  for (int k = 0; k < 5; ++k) {
    const float a = 2.0f * 3.1415927f * static_cast<float>(k) / 5.0f;
    s.vertices.push_back({ringR * std::cos(a), -ringY, ringR * std::sin(a)});
  }
  for (int k = 0; k < 5; ++k) {
    const float a = 2.0f * 3.1415927f * (static_cast<float>(k) + 0.5f) / 5.0f;
    s.vertices.push_back({ringR * std::cos(a), ringY, ringR * std::sin(a)});
  }
  s.vertices.push_back({0.0f, 1.0f, 0.0f});
  for (int k = 0; k < 5; ++k) {
    const auto l = static_cast<uint16_t>(1 + k), l2 = static_cast<uint16_t>(1 + (k + 1) % 5);
    const auto u = static_cast<uint16_t>(6 + k), u2 = static_cast<uint16_t>(6 + (k + 1) % 5);
    s.triangles.push_back({0, l, l2});
    s.triangles.push_back({l, u, l2});
    s.triangles.push_back({l2, u, u2});
    s.triangles.push_back({u, 11, u2});
  }
  // Winding: counter-clockwise seen from outside, (b - a) x (c - a) along a.
  for (auto& t : s.triangles) {
    const glm::vec3 &a = s.vertices[t[0]], &b = s.vertices[t[1]], &c = s.vertices[t[2]];
    if (glm::dot(glm::cross(b - a, c - a), a + b + c) < 0.0f) std::swap(t[1], t[2]);
  }
  for (int level = 0; level < subdivisions; ++level) {
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> middles;
    const auto middle = [&](uint16_t a, uint16_t b) {
      const std::pair<uint16_t, uint16_t> key = std::minmax(a, b);
      const auto it = middles.find(key);
      if (it != middles.end()) return it->second;
      s.vertices.push_back(glm::normalize(s.vertices[a] + s.vertices[b]));
      const auto index = static_cast<uint16_t>(s.vertices.size() - 1);
      middles.emplace(key, index);
      return index;
    };
    std::vector<SphereTriangle> finer;
    finer.reserve(s.triangles.size() * 4);
    for (const auto& t : s.triangles) {
      const uint16_t ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
      finer.push_back({t[0], ab, ca});
      finer.push_back({ab, t[1], bc});
      finer.push_back({ca, bc, t[2]});
      finer.push_back({ab, bc, ca});
    }
    s.triangles = std::move(finer);
  }
  return s;
}

}  // namespace olmrender
