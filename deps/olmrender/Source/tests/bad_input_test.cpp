// Requests the render assets cannot act on, one row each: the request and
// what it does. A trailer block of a version other than 2 or 3 reached the
// trailer library's fatal check and ended the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Source/extra_info_asset.h"
#include "Source/image_asset.h"
#include "Source/video_asset.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

// A new 1000-byte file with no trailer.
std::string PlainFile() {
  const std::string path = testing::TestPath("plain.mp4");
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  return path;
}

// The asset asked for a trailer block of `version` over a 1000-byte file:
// the bytes the file grew by, and whether the asset then holds a trailer.
std::string Created(const std::function<std::unique_ptr<Asset>(const std::string&)>& make, int version) {
  const std::string path = PlainFile();
  std::unique_ptr<Asset> asset = make(path);
  asset->CreateExtraInfo(version);
  const auto grown = static_cast<int64_t>(std::filesystem::file_size(path)) - 1000;
  return std::to_string(grown) + (asset->GetExtraInfoAsset() ? " trailer" : " none");
}

std::unique_ptr<Asset> Video(const std::string& path) { return std::make_unique<VideoAsset>(path, kNoNetworkId); }
std::unique_ptr<Asset> Photo(const std::string& path) { return std::make_unique<ImageAsset>(path, kNoNetworkId); }
std::unique_ptr<Asset> Trailer(const std::string& path) {
  return std::make_unique<ExtraInfoAsset>(path, kNoNetworkId);
}

struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(RenderAssetBadInput, EachRequestAnswers) {
  const Row rows[] = {
      {"video asset, trailer version 3", [] { return Created(Video, 3); }, "78 trailer"},
      {"video asset, trailer version 7", [] { return Created(Video, 7); }, "0 none"},
      {"video asset, trailer version 0", [] { return Created(Video, 0); }, "0 none"},
      {"video asset, trailer version -1", [] { return Created(Video, -1); }, "0 none"},
      {"photo asset, trailer version 1", [] { return Created(Photo, 1); }, "0 none"},
      {"photo asset, trailer version 4", [] { return Created(Photo, 4); }, "0 none"},
      // The trailer asset is its own trailer; the file stays as it was.
      {"trailer asset, trailer version 5", [] { return Created(Trailer, 5); }, "0 trailer"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace olmrender
