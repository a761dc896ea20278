/*
 * Turns OBJ text or binary mesh bytes into vertex positions and index triangles. A factory fixes
 * the source kind, and Parse goes by it to ParseMesh, which walks the bytes itself, or to
 * ParseObj, which leaves the text to tinyobj. Both build local arrays, check every index against
 * the vertex count and move the result into the members as the last step, so a failed parse
 * changes nothing a caller can see.
 */
#include "Algo/MeshImporter.h"

#include <cstring>
#include <fstream>

#include <tiny_obj_loader.h>

namespace olmrender {
namespace {

constexpr size_t kHeaderBytes = 64;

int32_t ReadInt32(const uint8_t* p) {
  // Joined byte by byte, lowest first, so neither the host's byte order nor the alignment of p
  // matters: 01 02 00 00 gives 1 + 2 x 256 = 513.
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  int32_t out;
  std::memcpy(&out, &v, 4);
  return out;
}

float ReadFloat(const uint8_t* p) {
  const int32_t bits = ReadInt32(p);
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

}  // namespace

MeshImporter::MeshImporter(SourceKind kind, std::string path, awl::ReadOnlyBufferRef buffer)
    : kind_(kind), path_(std::move(path)), buffer_(std::move(buffer)) {}

std::unique_ptr<MeshImporter> MeshImporter::FromObjFile(const std::string& path) {
  return std::unique_ptr<MeshImporter>(new MeshImporter(SourceKind::OBJ_FILE, path, {}));
}
std::unique_ptr<MeshImporter> MeshImporter::FromObjBuffer(awl::ReadOnlyBufferRef buffer) {
  return std::unique_ptr<MeshImporter>(new MeshImporter(SourceKind::OBJ_BUFFER, {}, std::move(buffer)));
}
std::unique_ptr<MeshImporter> MeshImporter::FromMeshFile(const std::string& path) {
  return std::unique_ptr<MeshImporter>(new MeshImporter(SourceKind::MESH_FILE, path, {}));
}
std::unique_ptr<MeshImporter> MeshImporter::FromMeshBuffer(awl::ReadOnlyBufferRef buffer) {
  return std::unique_ptr<MeshImporter>(new MeshImporter(SourceKind::MESH_BUFFER, {}, std::move(buffer)));
}

bool MeshImporter::Parse() {
  switch (kind_) {
    case SourceKind::MESH_FILE: {
      // Opened at the end, so that tellg gives the size and an oversized file is refused before
      // memory is taken for it.
      std::ifstream file(path_, std::ios::binary | std::ios::ate);
      if (!file) return false;
      const std::streamoff size = file.tellg();
      if (size < 0 || size > kMaxMeshFileBytes) return false;
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      file.seekg(0);
      if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
      return ParseMesh(bytes.data(), bytes.size());
    }
    case SourceKind::MESH_BUFFER:
      return ParseMesh(buffer_.Data(), static_cast<size_t>(std::max(0, buffer_.Size())));
    case SourceKind::OBJ_FILE:
    case SourceKind::OBJ_BUFFER:
      return ParseObj();
  }
  return false;
}

bool MeshImporter::ParseMesh(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size < kHeaderBytes) return false;
  const int32_t v = ReadInt32(data);
  const int32_t t = ReadInt32(data + 4);
  if (v < 0 || t < 0) return false;
  // 12 bytes for each vertex and each triangle: 8 vertices and 12 triangles need 64 + 12 x 20 =
  // 304 bytes. The 64-bit sum cannot overflow with two int32 counts, and the check comes before
  // the arrays are sized by them. Extra bytes at the end are accepted.
  const unsigned long long needed = kHeaderBytes + 12ull * (static_cast<unsigned long long>(v) + t);
  if (size < needed) return false;
  std::vector<std::array<float, 3>> vertices(static_cast<size_t>(v));
  const uint8_t* p = data + kHeaderBytes;
  for (auto& vertex : vertices) {
    for (float& c : vertex) {
      c = ReadFloat(p);
      p += 4;
    }
  }
  std::vector<std::array<int32_t, 3>> triangles(static_cast<size_t>(t));
  for (auto& triangle : triangles) {
    for (int32_t& index : triangle) {
      index = ReadInt32(p);
      p += 4;
      // An index past the vertices would be read outside them when drawn.
      if (index < 0 || index >= v) return false;
    }
  }
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  return true;
}

bool MeshImporter::ParseObj() {
  tinyobj::ObjReaderConfig config;
  config.triangulate = true;
  config.vertex_color = true;
  config.mtl_search_path = "";
  tinyobj::ObjReader reader;
  bool parsed = false;
  if (kind_ == SourceKind::OBJ_FILE) {
    parsed = reader.ParseFromFile(path_, config);
  } else {
    if (buffer_.Empty()) return false;
    size_t length = static_cast<size_t>(buffer_.Size());
    // One closing zero of a C string is not part of the text; the Empty check above keeps length -
    // 1 from wrapping.
    if (buffer_.Data()[length - 1] == 0) --length;
    parsed = reader.ParseFromString(std::string(reinterpret_cast<const char*>(buffer_.Data()), length), "", config);
  }
  if (!parsed || !reader.Valid()) return false;
  const auto& shapes = reader.GetShapes();
  // A mesh split into several shapes is refused, as is one without faces.
  if (shapes.size() != 1 || shapes[0].mesh.num_face_vertices.empty() ||
      shapes[0].mesh.num_face_vertices[0] != 3) {
    return false;
  }
  const auto& positions = reader.GetAttrib().vertices;
  const auto& indices = shapes[0].mesh.indices;
  std::vector<std::array<float, 3>> vertices(positions.size() / 3);
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i] = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
  }
  std::vector<std::array<int32_t, 3>> triangles(indices.size() / 3);
  for (size_t i = 0; i < triangles.size(); ++i) {
    // Only the position index of each corner is taken; normal and texture indices are dropped.
    triangles[i] = {indices[3 * i].vertex_index, indices[3 * i + 1].vertex_index, indices[3 * i + 2].vertex_index};
    for (const int32_t index : triangles[i]) {
      if (index < 0 || static_cast<size_t>(index) >= vertices.size()) return false;
    }
  }
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  return true;
}

}  // namespace olmrender
