/*
 * Turns pixel arrays into picture files with the ffmpeg command line tool and reads files back as
 * bytes. A test takes a path from ImagePath, which also makes the folder, and hands it to
 * WriteImage, whose raw input file lies beside the picture until ffmpeg is done. FlipRows and
 * WithAlpha only rearrange pixels in memory, to build what a decoder is expected to return.
 */
#include "image_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace olmrender::testing {

std::string ImagePath(const std::string& name) {
  // Null when no test is running; the folder name then starts with "any".
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // One folder per test and process: a test may run in several processes at once.
  const std::string folder = (test ? std::string(test->test_suite_name()) + "." + test->name() : "any") + "." +
                             std::to_string(getpid());
  const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "olmrender-images" / folder;
  // Parameterized tests have slashes in their names, so the folder can be several levels deep.
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  // Removes a leftover of the same name, so that the exists check in WriteImage cannot be met by
  // an older picture.
  std::filesystem::remove_all(path);
  return path.string();
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height,
                const std::string& pixelFormat) {
  const std::string raw = path + ".raw";
  {
    // The inner scope closes the stream, so the last buffered bytes are in the file before ffmpeg
    // opens it.
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!out) return false;
  }
  // A camera's JPEG is full-range 4:2:0 at high quality.
  const bool jpeg = std::filesystem::path(path).extension() == ".jpg";
  const std::string encode = jpeg ? " -pix_fmt yuvj420p -q:v 2 -f mjpeg" : " -f image2 -update 1";
  // Raw video has no header: pixel format and size must stand before -i, or ffmpeg cannot cut the
  // bytes into a frame.
  const std::string command = "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt " + pixelFormat + " -s " +
                              std::to_string(width) + "x" + std::to_string(height) + " -i '" + raw +
                              "' -frames:v 1 -threads 1" + encode + " '" + path + "'";
  const bool ok = std::system(command.c_str()) == 0;
  std::filesystem::remove(raw);
  return ok && std::filesystem::exists(path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& pixels, int width, int height, int channels) {
  // Bytes per row: with width 2, 3 channels and height 3 a row is 6 bytes, and row 0 lands at byte
  // 12.
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
  std::vector<uint8_t> out(pixels.size());
  for (int i = 0; i < height; ++i)
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(i)), row,
                out.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(height - 1 - i)));
  return out;
}

std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  out.reserve(rgb.size() / 3 * 4);
  // Testing i + 2 leaves out an incomplete last pixel and, unlike size() - 2, cannot wrap on empty
  // input.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

}  // namespace olmrender::testing
