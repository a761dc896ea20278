// Writes seed playlists for the playlist fuzzer into the corpus folder given:
// documents the writer itself makes, one inline playlist text each.
#include <string>
#include <vector>

#include "editor2/EmPlaylist.h"
#include "fuzz_seed_files.h"

int main(int argc, char** argv) {
  const std::vector<std::vector<cvn::EmSegment>> lists = {
      {cvn::EmSegment("/cam/VID_0001.mp4", 1000, true)},
      {cvn::EmSegment("/cam/VID_0001.mp4", 1000, true), cvn::EmSegment("/cam/VID_0002.mp4", 2500.5, false),
       cvn::EmSegment("/cam/VID_0003.mp4", 40, true)},
      {cvn::EmSegment("http://127.0.0.1:8080/a.mp4", 33.3, true), cvn::EmSegment("", 10, false)},
  };
  cvn::EmuJsonSerializer writer;
  salvora_test::SeedFiles seeds;
  for (const auto& segments : lists) {
    for (bool pretty : {false, true}) {
      seeds.emplace_back("playlist" + std::to_string(seeds.size()), writer.SerializeInternal(segments, pretty));
    }
  }
  seeds.emplace_back("relative", "{\"EmuVersion\":1,\"testRelativePath\":1,\"playlist\":[{\"url\":\"a.mp4\","
                                 "\"totalSrcDurationMs\":10,\"isValid\":true}]}");
  return salvora_test::WriteSeedFiles(argc, argv, seeds);
}
