// Writes seed feeds for the update feed fuzzer into the corpus folder given:
// RSS documents of the form the update service publishes.
#include <cstdio>
#include <string>

namespace {

bool Save(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string Item(const std::string& version, bool notes) {
  return "<item><title>Salvora " + version + "</title><version>" + version + "</version>" +
         (notes ? "<sparkle:releaseNotesLink>https://127.0.0.1/notes/" + version + "</sparkle:releaseNotesLink>"
                : "<link>https://127.0.0.1/v/" + version + "</link>") +
         "<enclosure url=\"https://127.0.0.1/setup-" + version + ".exe\" length=\"123\"/></item>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string head =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"https://127.0.0.1/xml-namespaces/feed\">"
      "<channel><title>feed</title>";
  const std::string feeds[] = {
      head + Item("1.2.0", true) + "</channel></rss>",
      head + Item("0.9.1", false) + Item("1.0.0", true) + Item("1.10.3", false) + "</channel></rss>",
      head + "</channel></rss>",
  };
  int n = 0;
  for (const std::string& feed : feeds) {
    if (!Save(dir + "/feed" + std::to_string(n++), feed)) return 1;
  }
  return 0;
}
