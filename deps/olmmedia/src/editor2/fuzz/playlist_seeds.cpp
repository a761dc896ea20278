// Writes seed playlists for the playlist fuzzer into the corpus folder given:
// documents the writer itself makes, one inline playlist text each.
#include <cstdio>
#include <string>
#include <vector>

#include "editor2/EmPlaylist.h"

namespace {

bool Save(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::vector<cvn::EmSegment>> lists = {
      {cvn::EmSegment("/cam/VID_0001.mp4", 1000, true)},
      {cvn::EmSegment("/cam/VID_0001.mp4", 1000, true), cvn::EmSegment("/cam/VID_0002.mp4", 2500.5, false),
       cvn::EmSegment("/cam/VID_0003.mp4", 40, true)},
      {cvn::EmSegment("http://127.0.0.1:8080/a.mp4", 33.3, true), cvn::EmSegment("", 10, false)},
  };
  cvn::EmuJsonSerializer writer;
  int n = 0;
  for (const auto& segments : lists) {
    for (bool pretty : {false, true}) {
      const std::string text = writer.SerializeInternal(segments, pretty);
      if (!Save(dir + "/playlist" + std::to_string(n++), text)) return 1;
    }
  }
  if (!Save(dir + "/relative", "{\"EmuVersion\":1,\"testRelativePath\":1,\"playlist\":[{\"url\":\"a.mp4\","
                               "\"totalSrcDurationMs\":10,\"isValid\":true}]}")) {
    return 1;
  }
  return 0;
}
