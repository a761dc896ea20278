// The mesh importer: the binary format from files and buffers with its size
// and header checks, and OBJ text with its acceptance rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Algo/MeshImporter.h"

using namespace olmrender;

namespace {

// Builds a 64-byte header with the two counts at bytes 0 and 4, then 12 bytes per vertex and 12
// per triangle. The announced counts are separate from the payload sizes so that a header can
// disagree with its data. Indices wrap at payloadVertices, which must not be zero when there are
// triangles: four vertices and two triangles give 0 1 2 and 3 0 1.
std::vector<uint8_t> MeshBytes(int32_t v, int32_t t, size_t payloadVertices, size_t payloadTriangles) {
  std::vector<uint8_t> bytes(64 + 12 * (payloadVertices + payloadTriangles), 0);
  std::memcpy(bytes.data(), &v, 4);
  std::memcpy(bytes.data() + 4, &t, 4);
  float* positions = reinterpret_cast<float*>(bytes.data() + 64);
  for (size_t i = 0; i < 3 * payloadVertices; ++i) positions[i] = 0.5f * static_cast<float>(i);
  int32_t* indices = reinterpret_cast<int32_t*>(bytes.data() + 64 + 12 * payloadVertices);
  for (size_t i = 0; i < 3 * payloadTriangles; ++i) indices[i] = static_cast<int32_t>(i % payloadVertices);
  return bytes;
}

// A complete mesh of four vertices and two triangles whose last index is `index`.
std::vector<uint8_t> MeshIndexed(int32_t index) {
  std::vector<uint8_t> bytes = MeshBytes(4, 2, 4, 2);
  // Overwrites the third index of the second triangle, where MeshBytes left 5 % 4 = 1.
  std::memcpy(bytes.data() + bytes.size() - 4, &index, 4);
  return bytes;
}

// Callers pass temporaries and Text passes a local vector, so the returned reference has to stay
// valid after the vector is gone.
awl::ReadOnlyBufferRef Buffer(const std::vector<uint8_t>& bytes) {
  return awl::ReadOnlyBufferRef(awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())));
}

awl::ReadOnlyBufferRef Text(const std::string& text, bool trailingZero) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The zero counts towards the buffer's size. Without it nothing marks the end of the text but
  // that size.
  if (trailingZero) bytes.push_back(0);
  return Buffer(bytes);
}

std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto path = std::filesystem::path(SALVORA_TEST_TMP) / "mesh_importer";
  std::filesystem::create_directories(path);
  const std::string file = (path / name).string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned. A file left from an earlier run is truncated.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return file;
}

const char* const kQuad =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "f 1 2 3 4\n";

}  // namespace

TEST(MeshImporter, BinaryBuffersAndTheirHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parsed;
  };
  // Four vertices and two triangles take 64 + 72 = 136 bytes; announcing a fifth vertex asks for
  // 148 and a third triangle likewise, so both fail. 63 bytes is one short of the header. With
  // four vertices the valid indices are 0 to 3.
  const std::vector<Case> cases = {
      {"complete", MeshBytes(4, 2, 4, 2), true},
      {"more vertices announced", MeshBytes(5, 2, 4, 2), false},
      {"more triangles announced", MeshBytes(4, 3, 4, 2), false},
      {"negative count", MeshBytes(-1, 0, 0, 0), false},
      {"header only, empty mesh", MeshBytes(0, 0, 0, 0), true},
      {"short header", std::vector<uint8_t>(63, 0), false},
      {"no bytes", {}, false},
      {"vertex index past the vertices", MeshIndexed(4), false},
      {"negative vertex index", MeshIndexed(-1), false},
      {"last vertex index", MeshIndexed(3), true},
  };
  for (const auto& c : cases) {
    auto importer = MeshImporter::FromMeshBuffer(Buffer(c.bytes));
    EXPECT_EQ(importer->Parse(), c.parsed) << c.name;
  }
  auto importer = MeshImporter::FromMeshBuffer(Buffer(MeshBytes(4, 2, 4, 2)));
  ASSERT_TRUE(importer->Parse());
  ASSERT_EQ(importer->Vertices().size(), 4u);
  ASSERT_EQ(importer->Triangles().size(), 2u);
  // Vertex 1 holds floats 3 to 5 of the ramp, each times 0.5; triangle 1 holds indices 3 to 5
  // modulo 4.
  EXPECT_EQ(importer->Vertices()[1], (std::array<float, 3>{1.5f, 2.0f, 2.5f}));
  EXPECT_EQ(importer->Triangles()[1], (std::array<int32_t, 3>{3, 0, 1}));
}

TEST(MeshImporter, BinaryFilesUpToTenMebibytes) {
  std::vector<uint8_t> limit = MeshBytes(4, 2, 4, 2);
  // The zeros added here follow a complete mesh, so this also shows that bytes after the payload
  // are accepted. The limit is inclusive: one byte more fails.
  limit.resize(MeshImporter::kMaxMeshFileBytes, 0);
  EXPECT_TRUE(MeshImporter::FromMeshFile(TempFile("limit.bin", limit))->Parse());
  limit.push_back(0);
  EXPECT_FALSE(MeshImporter::FromMeshFile(TempFile("over.bin", limit))->Parse());
  EXPECT_FALSE(MeshImporter::FromMeshFile("/nonexistent/mesh.bin")->Parse());
}

TEST(MeshImporter, ObjTextTriangulatedAndOneShapeOnly) {
  for (bool zero : {false, true}) {
    auto importer = MeshImporter::FromObjBuffer(Text(kQuad, zero));
    ASSERT_TRUE(importer->Parse()) << "trailing zero " << zero;
    EXPECT_EQ(importer->Vertices().size(), 4u);
    ASSERT_EQ(importer->Triangles().size(), 2u) << "the quadrilateral arrives as two triangles";
    EXPECT_EQ(importer->Vertices()[2], (std::array<float, 3>{1.0f, 1.0f, 0.0f}));
  }
  // Both faces are valid and share one vertex list, so the second group is what gets the text
  // refused.
  const std::string twoGroups =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "g a\nf 1 2 3\ng b\nf 1 3 4\n";
  EXPECT_FALSE(MeshImporter::FromObjBuffer(Text(twoGroups, false))->Parse());
  EXPECT_FALSE(MeshImporter::FromObjBuffer(Text("v 0 0 0\n", false))->Parse()) << "no faces";
  EXPECT_FALSE(MeshImporter::FromObjBuffer(Text("v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 5\n", false))->Parse())
      << "a face naming a vertex that is not there";
  EXPECT_FALSE(MeshImporter::FromObjBuffer(awl::ReadOnlyBufferRef())->Parse());

  const std::string file = TempFile("quad.obj", std::vector<uint8_t>(kQuad, kQuad + std::strlen(kQuad)));
  auto fromFile = MeshImporter::FromObjFile(file);
  ASSERT_TRUE(fromFile->Parse());
  EXPECT_EQ(fromFile->Triangles().size(), 2u);
}

TEST(MeshImporter, AFailedParseKeepsTheArrays) {
  auto importer = MeshImporter::FromMeshBuffer(Buffer(MeshBytes(4, 2, 4, 2)));
  ASSERT_TRUE(importer->Parse());
  // Nine vertices and two triangles would need 196 bytes of the 136 present. The failure happens
  // in a second importer, whose arrays stay empty, while the first keeps its result.
  auto broken = MeshImporter::FromMeshBuffer(Buffer(MeshBytes(9, 2, 4, 2)));
  EXPECT_FALSE(broken->Parse());
  EXPECT_TRUE(broken->Vertices().empty());
  EXPECT_EQ(importer->Vertices().size(), 4u);
}
