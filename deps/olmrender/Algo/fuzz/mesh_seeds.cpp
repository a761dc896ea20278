// Writes the seed corpus of the mesh importer fuzzer into the folder given,
// each file behind the byte that picks its form: a binary mesh of a
// tetrahedron, its header alone, and OBJ text with quads, negative and
// slashed indexes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Write(const std::filesystem::path& path, uint8_t form, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(form));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The binary format: vertex and triangle counts in a 64-byte header, then
// three floats a vertex and three 32-bit indexes a triangle.
std::vector<uint8_t> Tetrahedron() {
  const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int32_t triangles[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  std::vector<uint8_t> bytes(64 + sizeof positions + sizeof triangles, 0);
  const int32_t counts[2] = {4, 4};
  std::memcpy(bytes.data(), counts, sizeof counts);
  std::memcpy(bytes.data() + 64, positions, sizeof positions);
  std::memcpy(bytes.data() + 64 + sizeof positions, triangles, sizeof triangles);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> mesh = Tetrahedron();
  Write(dir / "tetrahedron.mesh", 0, mesh);
  Write(dir / "header.mesh", 0, std::vector<uint8_t>(mesh.begin(), mesh.begin() + 64));
  Write(dir / "quad.obj", 1, Text("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
  Write(dir / "relative.obj", 1, Text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n"));
  Write(dir / "slashed.obj", 1, Text("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3//1\n"));
  return 0;
}
