/*
 * Defines the shared vertex layouts and generates the two sphere meshes as binary blobs.
 * BuildIcoSphere makes an icosahedron, corrects its winding, splits the triangles level by level
 * and packs the result behind a 64-byte header. The mesh accessors each build their blob on the
 * first call and return a reference to the same one from then on.
 */
#include "Filters/RenderStaticTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace olmrender {

using Kestrel::VertexAttr;
using Kestrel::VertexFormat;

const Kestrel::VertexLayout kPosTexVertexLayout{{VertexAttr::Position, VertexFormat::Float3},
                                                {VertexAttr::TexCoord0, VertexFormat::Float2}};
const Kestrel::VertexLayout kPosTex2VertexLayout{{VertexAttr::Position, VertexFormat::Float3},
                                                 {VertexAttr::TexCoord0, VertexFormat::Float2},
                                                 {VertexAttr::TexCoord1, VertexFormat::Float2}};
const Kestrel::VertexLayout kRotationVertexLayout{{VertexAttr::Instance0, VertexFormat::Float3},
                                                  {VertexAttr::Instance1, VertexFormat::Float3},
                                                  {VertexAttr::Instance2, VertexFormat::Float3}};

const char* const kLogoObjectName = "LogoObject";

namespace {

using Vec3 = std::array<float, 3>;
using Tri = std::array<uint32_t, 3>;

// The input must not be the zero vector, whose division by a length of 0 would give NaN.
Vec3 Normalised(double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
}

// An icosahedron with its poles on y, the lower pole first, subdivided
// `levels` times with every new vertex pushed onto the unit sphere; every
// triangle counter-clockwise seen from outside.
std::vector<uint8_t> BuildIcoSphere(int levels) {
  std::vector<Vec3> v;
  v.push_back({0.0f, -1.0f, 0.0f});
  // Height and ring radius satisfy y * y + r * r = 1/5 + 4/5 = 1, which puts both rings on the
  // unit sphere.
  const double y = 1.0 / std::sqrt(5.0), r = 2.0 / std::sqrt(5.0);
  for (int k = 0; k < 5; ++k) {
    const double a = 2.0 * M_PI * k / 5.0;
    v.push_back(Normalised(r * std::cos(a), -y, r * std::sin(a)));
  }
  for (int k = 0; k < 5; ++k) {
    // The half step turns the upper ring by 36 degrees against the lower one, so each upper vertex
    // sits between two lower ones.
    const double a = 2.0 * M_PI * (k + 0.5) / 5.0;
    v.push_back(Normalised(r * std::cos(a), y, r * std::sin(a)));
  }
  v.push_back({0.0f, 1.0f, 0.0f});
  std::vector<Tri> t;
  for (uint32_t k = 0; k < 5; ++k) {
    // Vertex 0 is the lower pole, 1 to 5 the lower ring, 6 to 10 the upper ring and 11 the upper
    // pole. The modulo closes the rings: for k = 4, l1 is 1 and u1 is 6.
    const uint32_t l0 = 1 + k, l1 = 1 + (k + 1) % 5, u0 = 6 + k, u1 = 6 + (k + 1) % 5;
    t.push_back({0, l1, l0});
    t.push_back({l0, l1, u0});
    t.push_back({u0, l1, u1});
    t.push_back({u0, u1, 11});
  }
  // Counter-clockwise seen from outside, (b - a) x (c - a) along a + b + c;
  // the subdivision keeps the winding.
  for (Tri& f : t) {
    const Vec3 &a = v[f[0]], &b = v[f[1]], &c = v[f[2]];
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // The corner sum points outwards because the sphere is centred on the origin; a negative
    // product means the normal points inwards, and swapping two corners turns it round.
    if (n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]) < 0.0)
      std::swap(f[1], f[2]);
  }
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
    auto mid = [&](uint32_t a, uint32_t b) {
      // Ordering the ends lets the two triangles on an edge share one midpoint: 2 to 5 and 5 to 2
      // both look up (2, 5). Otherwise vertices would be duplicated and the blob would outgrow the
      // size constants in the header.
      const auto key = std::minmax(a, b);
      const auto it = midpoints.find(key);
      if (it != midpoints.end()) return it->second;
      v.push_back(Normalised(double(v[a][0]) + v[b][0], double(v[a][1]) + v[b][1], double(v[a][2]) + v[b][2]));
      const auto index = static_cast<uint32_t>(v.size() - 1);
      midpoints.emplace(key, index);
      return index;
    };
    std::vector<Tri> next;
    for (const Tri& f : t) {
      const uint32_t ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
      next.push_back({f[0], ab, ca});
      next.push_back({ab, f[1], bc});
      next.push_back({ca, bc, f[2]});
      next.push_back({ab, bc, ca});
    }
    t = std::move(next);
  }
  // Three levels give 642 vertices and 20 * 64 = 1280 triangles, so 64 + 12 * 1922 = 23128 bytes.
  // Header bytes after the two counts stay zero.
  std::vector<uint8_t> blob(64 + 12 * (v.size() + t.size()), 0);
  const uint32_t counts[2] = {static_cast<uint32_t>(v.size()), static_cast<uint32_t>(t.size())};
  std::memcpy(blob.data(), counts, 8);
  std::memcpy(blob.data() + 64, v.data(), 12 * v.size());
  std::memcpy(blob.data() + 64 + 12 * v.size(), t.data(), 12 * t.size());
  return blob;
}

}  // namespace

const std::vector<uint8_t>& IcoSphereSmallMesh() {
  static const std::vector<uint8_t> mesh = BuildIcoSphere(3);
  return mesh;
}

const std::vector<uint8_t>& IcoSphereLargeMesh() {
  static const std::vector<uint8_t> mesh = BuildIcoSphere(4);
  return mesh;
}

const std::vector<uint8_t>& IcoSphereMeshForLevel(int level) {
  // This level is not the subdivision count: 0 selects the mesh split three times, while 1, 2 or
  // -1 selects the one split four times.
  return level == 0 ? IcoSphereSmallMesh() : IcoSphereLargeMesh();
}

bool IsSameSampleMeta(const cvn::MediaSampleMeta& current, const cvn::MediaSampleMeta& cached) {
  return current.IsSameFrame(cached);
}

}  // namespace olmrender
