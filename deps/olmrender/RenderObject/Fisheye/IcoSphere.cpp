/*
 * Makes a unit sphere by refining an icosahedron and flattens it into a byte buffer. Make produces
 * the vertices and triangles, MeshBytes writes them behind a 64-byte header, and StoredMesh keeps
 * two such buffers for the life of the process.
 */
#include "RenderObject/Fisheye/IcoSphere.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include <glm/geometric.hpp>

namespace olmrender {

IcoSphere IcoSphere::Make(int subdivisions) {
  IcoSphere s;
  // The twelve vertices: the poles on y, two rings of five between them.
  const float ringY = 1.0f / std::sqrt(5.0f);
  // The squares of ringY and ringR are 1/5 and 4/5, which sum to 1, so the ring vertices already
  // lie on the unit sphere.
  const float ringR = 2.0f / std::sqrt(5.0f);
  s.vertices.push_back({0.0f, -1.0f, 0.0f});
  for (int k = 0; k < 5; ++k) {
    const float a = 2.0f * 3.1415927f * static_cast<float>(k) / 5.0f;
    s.vertices.push_back({ringR * std::cos(a), -ringY, ringR * std::sin(a)});
  }
  for (int k = 0; k < 5; ++k) {
    // The half step turns the upper ring by 36 degrees, so its vertex 0 sits between the lower
    // ones at 0 and 72 degrees.
    const float a = 2.0f * 3.1415927f * (static_cast<float>(k) + 0.5f) / 5.0f;
    s.vertices.push_back({ringR * std::cos(a), ringY, ringR * std::sin(a)});
  }
  s.vertices.push_back({0.0f, 1.0f, 0.0f});
  for (int k = 0; k < 5; ++k) {
    // Index 0 is the lower pole, 1 to 5 the lower ring, 6 to 10 the upper ring and 11 the upper
    // pole. The modulo closes the ring: k = 4 gives l = 5 and l2 = 1.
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
    // The corner sum points outward, so a negative product means the normal points inward, and
    // swapping two corners turns it round.
    if (glm::dot(glm::cross(b - a, c - a), a + b + c) < 0.0f) std::swap(t[1], t[2]);
  }
  for (int level = 0; level < subdivisions; ++level) {
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> middles;
    const auto middle = [&](uint16_t a, uint16_t b) {
      // Sorting the pair lets both triangles on an edge find the same middle: (7, 3) and (3, 7)
      // share one key. Without it the vertex would be stored twice and the vertex count would be
      // wrong.
      const std::pair<uint16_t, uint16_t> key = std::minmax(a, b);
      const auto it = middles.find(key);
      if (it != middles.end()) return it->second;
      s.vertices.push_back(glm::normalize(s.vertices[a] + s.vertices[b]));
      // Indices are 16 bits wide, which limits subdivisions to 6 (40962 vertices); 7 would need
      // 163842.
      const auto index = static_cast<uint16_t>(s.vertices.size() - 1);
      middles.emplace(key, index);
      return index;
    };
    std::vector<SphereTriangle> finer;
    finer.reserve(s.triangles.size() * 4);
    for (const auto& t : s.triangles) {
      const uint16_t ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
      // Three corner triangles and the central one, each listed in the parent's direction, so the
      // winding fixed above survives every level.
      finer.push_back({t[0], ab, ca});
      finer.push_back({ab, t[1], bc});
      finer.push_back({ca, bc, t[2]});
      finer.push_back({ab, bc, ca});
    }
    s.triangles = std::move(finer);
  }
  return s;
}

namespace {

// Little-endian, as the binary mesh format stores its fields.
void PutInt32(uint8_t* at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutFloat(uint8_t* at, float value) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  PutInt32(at, bits);
}

// The header (the two counts, then 56 reserved bytes), the vertices and the
// triangles.
awl::ReadOnlyBufferRef MeshBytes(const IcoSphere& sphere) {
  const size_t vertices = sphere.vertices.size(), triangles = sphere.triangles.size();
  // Twelve bytes per entry, three floats or three indices widened to 32 bits. Three subdivisions
  // give 642 vertices and 1280 triangles, so 64 + 12 * 1922 = 23128 bytes.
  awl::WritableBufferRef buffer(static_cast<int>(64 + 12 * (vertices + triangles)));
  uint8_t* out = buffer.MutableData();
  std::memset(out, 0, 64);
  PutInt32(out, static_cast<int32_t>(vertices));
  PutInt32(out + 4, static_cast<int32_t>(triangles));
  uint8_t* at = out + 64;
  for (const glm::vec3& v : sphere.vertices) {
    for (int c = 0; c < 3; ++c, at += 4) PutFloat(at, v[c]);
  }
  for (const SphereTriangle& t : sphere.triangles) {
    for (int c = 0; c < 3; ++c, at += 4) PutInt32(at, t[c]);
  }
  return awl::ReadOnlyBufferRef(std::move(buffer));
}

}  // namespace

awl::ReadOnlyBufferRef IcoSphere::StoredMesh(int level) {
  // The first call builds both meshes, whichever level it asks for.
  static const awl::ReadOnlyBufferRef coarse = MeshBytes(Make(3));
  static const awl::ReadOnlyBufferRef fine = MeshBytes(Make(4));
  return level == 0 ? coarse : fine;
}

}  // namespace olmrender
