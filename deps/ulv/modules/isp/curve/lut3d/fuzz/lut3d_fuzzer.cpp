// Colour table files as a damaged or foreign file gives them: the header's
// geometry, the nodes, the title and version trailers. No crash and no huge
// allocation; an accepted table has its header's geometry, and applying it,
// merging it and interpolating at its corners stay inside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>

#include "isp/curve/lut3d/lut3d.h"

namespace {

// The file each input is written to, in a folder of this process that is
// removed at exit.
std::string TablePath() {
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lut3d-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return (folder.path / "table").string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TablePath();
  if (size == 0) return 0;
  const uint8_t trailers = data[0] % 3;  // none, the title, the title and the version
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  ulv::LUT3d lut;
  std::string title;
  int version = -1;
  const ulv::aError status = lut.LoadFromFile(path, trailers > 0 ? &title : nullptr, trailers > 1 ? &version : nullptr);
  if (status.code == -4) {
    if (!lut.Empty() || lut.Range() != 0) std::abort();
    return 0;
  }
  if (status.code != 0) {
    if (status.code != -10) std::abort();
    return 0;  // a foreign element type: the nodes are not the file's
  }
  if (lut.Step() <= 0 || lut.Size() != ulv::LUT3d::SizeFor(lut.Range(), lut.Step()) ||
      lut.Table().rows != lut.Size() * lut.Size() || lut.Table().cols != lut.Size() || title.size() > 128)
    std::abort();
  const int top = lut.Range() - 1;
  for (int corner = 0; corner < 8; ++corner) lut.Interpolate(corner & 1 ? top : 0, corner & 2 ? top : 0, corner & 4 ? 255 : 0);
  cv::Mat image(3, 5, CV_8UC3);
  for (size_t i = 0; i < image.total() * 3; ++i) image.data[i] = static_cast<uint8_t>(i * 37 + size);
  if (!lut.Apply(image, image).ok()) std::abort();
  // The merge walks every node: on the tables of the usual sizes only, so
  // that the run stays short.
  if (lut.Size() <= 9) {
    ulv::LUT3d identity(lut.Range(), lut.Step());
    identity.SetIdentity();
    const ulv::LUT3d merged = lut.MergeParallel(identity, 0.5f);
    if (merged.Size() != lut.Size()) std::abort();
  }
  return 0;
}
