// Writes the seed corpus of the probe.json fuzzer: a new archive, and one
// with every outcome field and AMF capabilities set.
#include <cstdio>
#include <fstream>
#include <string>

#include "hwaccel_probe/probe_archive.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 1;
  }
  cvn::ProbeArchive fresh("");
  cvn::ProbeArchive full("");
  int status = cvn::kPending;
  for (cvn::ProbeTask& task : full.tasks()) task.status = status++ % 4;
  cvn::ProbeResult& r = full.result();
  r.decoderHwaccel = cvn::kHwaccelCuda;
  r.decoderHwaccelH265 = cvn::kHwaccelQsv;
  r.encoderHwaccel = cvn::kHwaccelAmf;
  r.encoderHwaccelH265 = cvn::kHwaccelAmf;
  r.encoderFullRange = true;
  r.amfVersion = 0x0001000400210000ull;
  r.amfCodecCaps = {{27, false, 4096, 2160, 0, 100000000}, {173, true, 8192, 4320, 0, 200000000}};
  const std::string texts[] = {fresh.Serialize(), full.Serialize()};
  int n = 0;
  for (const std::string& text : texts) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    out << text;
  }
  return 0;
}
