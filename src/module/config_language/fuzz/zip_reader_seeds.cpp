// Writes seed packages for the zip reader fuzzer into the corpus folder
// given: archives the test builder makes, like the translation packages.
#include <cstdio>
#include <string>

#include "support/zip_builder.h"

namespace {

bool Save(const std::string& path, const std::string& bytes) {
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
  const online_test::ZipFiles packages[] = {
      {{"en.json", "{\"a\":\"b\"}"}},
      {{"zh-CN.json", "{\"settings.title\":\"\xe8\xae\xbe\xe7\xbd\xae\"}"}, {"de.json", std::string(3000, 'x')}},
      {{"empty.json", ""}},
  };
  int n = 0;
  for (const auto& files : packages) {
    if (!Save(dir + "/package" + std::to_string(n++), online_test::BuildZip(files))) return 1;
  }
  return 0;
}
