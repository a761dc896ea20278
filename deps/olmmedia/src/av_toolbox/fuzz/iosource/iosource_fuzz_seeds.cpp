// Writes seed files for the cache file fuzzers into the corpus folder given:
// format-parse cache files and meta database documents made by the writers
// themselves (each fuzzer reads the other's seeds as well).
#include <cstdio>
#include <string>
#include <vector>

#include "av_toolbox/iosource/FormatMemcache.h"
#include "av_toolbox/iosource/MetaPersistentUtil.h"

namespace {

bool Save(const std::string& path, const rtc::Buffer& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> head(4096);
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i * 31);
  int n = 0;
  for (const char* url : {"http://127.0.0.1:8080/cam/VID_0001.mp4", "/local/clip.mov", ""}) {
    cvn::FormatMemcache record(url, "");
    record.SetSourceInfo({1 << 20, 1});
    record.WriteData(0, rtc::ArrayView<const uint8_t>(head.data(), 1024));
    record.WriteData(900, rtc::ArrayView<const uint8_t>(head.data() + 900, 1000));
    record.WriteData(500000, rtc::ArrayView<const uint8_t>(head.data(), 8));
    if (!Save(dir + "/format" + std::to_string(n++), *record.SerializeToMemory())) return 1;
  }
  for (int blocks = 0; blocks < 3; ++blocks) {
    auto info = std::make_shared<cvn::BasicMetaInfo>("https://127.0.0.1/cam/VID.mp4", 5 << 20, 1);
    info->createTime = 1700000000;
    auto cache = std::make_shared<cvn::SimpleSliceCache>(info);
    for (int i = 0; i < blocks; ++i) cache->GetEntryList()->WriteData(i * 1048570, 100 + i);
    const std::string path = dir + "/database" + std::to_string(blocks);
    if (!cvn::MetaPersistentUtil::Serialize(path, cache)) return 1;
    // The fuzzer reads the document without its MD5 trailer.
    const std::string text = cvn::MetaPersistentUtil::ReadJsonContent(path);
    rtc::Buffer bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!Save(path, bytes)) return 1;
  }
  return 0;
}
