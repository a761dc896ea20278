// Writes seed packages for the zip reader fuzzer into the corpus folder
// given: archives the test builder makes, like the translation packages.
#include <string>

#include "fuzz_seed_files.h"
#include "support/zip_builder.h"

int main(int argc, char** argv) {
  const online_test::ZipFiles packages[] = {
      {{"en.json", "{\"a\":\"b\"}"}},
      {{"zh-CN.json", "{\"settings.title\":\"\xe8\xae\xbe\xe7\xbd\xae\"}"}, {"de.json", std::string(3000, 'x')}},
      {{"empty.json", ""}},
  };
  salvora_test::SeedFiles seeds;
  for (const auto& files : packages) {
    seeds.emplace_back("package" + std::to_string(seeds.size()), online_test::BuildZip(files));
  }
  return salvora_test::WriteSeedFiles(argc, argv, seeds);
}
