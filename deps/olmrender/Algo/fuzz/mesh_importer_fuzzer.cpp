// Mesh bytes as the importer reads them, the first byte choosing the binary
// format or OBJ text. No crash; a mesh that parses has every triangle's
// indexes within its vertices, and a refused one leaves the arrays empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Algo/MeshImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return 0;
  // A copy of its own size, so that a read past the input is seen.
  std::vector<uint8_t> bytes(data + 1, data + size);
  const awl::ReadOnlyBufferRef buffer(bytes.data(), static_cast<int>(bytes.size()));
  auto importer = (data[0] & 1) ? olmrender::MeshImporter::FromObjBuffer(buffer)
                                : olmrender::MeshImporter::FromMeshBuffer(buffer);
  if (!importer->Parse()) {
    if (!importer->Vertices().empty() || !importer->Triangles().empty()) std::abort();
    return 0;
  }
  const size_t vertices = importer->Vertices().size();
  for (const auto& triangle : importer->Triangles()) {
    for (const int32_t index : triangle) {
      if (index < 0 || static_cast<size_t>(index) >= vertices) std::abort();
    }
  }
  return 0;
}
