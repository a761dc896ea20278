// Writes the seed texts of the text fuzzer into the corpus folder given.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  // The ports include one above 65535, an empty one and one with leading zeros. The last two texts
  // are valid multi-byte UTF-8, then an overlong form and an encoded surrogate.
  const char* seeds[] = {
      "http://user@host:81/p/q.json?a=1#frag",
      "https://host",
      "http://host:70000/x",
      "http://host:/x",
      "HTTP://h:0080/a?b",
      "rtmp://h/live?x",
      "C:\\v\\..\\a.mp4",
      "\\\\srv\\share\\a\\..\\b",
      "a/./b//../../c/",
      "/home/u/VID_20240101_120000_00_001.mp4",
      "caf\xC3\xA9 \xF0\x9F\x8E\xA5",
      "bad \xC0\xAF \xED\xA0\x80",
  };
  int n = 0;
  for (const char* seed : seeds) {
    std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    // fputs stops at a NUL, so a seed containing one would be cut short.
    std::fputs(seed, f);
    std::fclose(f);
  }
  return 0;
}
