// Reads a triangle mesh (vertex positions and vertex-index triangles) from
// Wavefront OBJ text or from the render library's binary mesh format, out of
// a file or out of bytes already in memory. Parse reports every failure by
// returning false; the arrays then keep what they held.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "awl/buffer_ref.h"

namespace olmrender {

class MeshImporter {
 public:
  enum class SourceKind { OBJ_FILE = 0, OBJ_BUFFER = 1, MESH_FILE = 2, MESH_BUFFER = 3 };

  // Binary files above this size are refused.
  static constexpr long long kMaxMeshFileBytes = 10 * 1024 * 1024;

  static std::unique_ptr<MeshImporter> FromObjFile(const std::string& path);
  static std::unique_ptr<MeshImporter> FromObjBuffer(awl::ReadOnlyBufferRef buffer);
  static std::unique_ptr<MeshImporter> FromMeshFile(const std::string& path);
  static std::unique_ptr<MeshImporter> FromMeshBuffer(awl::ReadOnlyBufferRef buffer);

  bool Parse();
  const std::vector<std::array<float, 3>>& Vertices() const { return vertices_; }
  const std::vector<std::array<int32_t, 3>>& Triangles() const { return triangles_; }

 private:
  MeshImporter(SourceKind kind, std::string path, awl::ReadOnlyBufferRef buffer);
  bool ParseMesh(const uint8_t* data, size_t size);
  bool ParseObj();

  SourceKind kind_;
  std::string path_;
  awl::ReadOnlyBufferRef buffer_;
  std::vector<std::array<float, 3>> vertices_;
  std::vector<std::array<int32_t, 3>> triangles_;
};

}  // namespace olmrender
