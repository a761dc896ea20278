// Writes seed feeds for the update feed fuzzer into the corpus folder given:
// RSS documents of the form the update service publishes.
#include <string>

#include "fuzz_seed_files.h"

namespace {

std::string Item(const std::string& version, bool notes) {
  return "<item><title>Salvora " + version + "</title><version>" + version + "</version>" +
         (notes ? "<sparkle:releaseNotesLink>https://127.0.0.1/notes/" + version + "</sparkle:releaseNotesLink>"
                : "<link>https://127.0.0.1/v/" + version + "</link>") +
         "<enclosure url=\"https://127.0.0.1/setup-" + version + ".exe\" length=\"123\"/></item>";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string head =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"https://127.0.0.1/xml-namespaces/feed\">"
      "<channel><title>feed</title>";
  return salvora_test::WriteSeedFiles(
      argc, argv,
      {{"feed0", head + Item("1.2.0", true) + "</channel></rss>"},
       {"feed1", head + Item("0.9.1", false) + Item("1.0.0", true) + Item("1.10.3", false) + "</channel></rss>"},
       {"feed2", head + "</channel></rss>"}});
}
