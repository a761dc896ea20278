// Feeds one outside text to the URI, URL, path and UTF-8 readers and checks
// what each promises about its result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "awl/parsed_url.h"
#include "awl/path_util.h"
#include "awl/string_util.h"
#include "awl/text_encoding.h"
#include "awl/uri.h"

namespace {

// Aborts instead of using assert, so the checks survive NDEBUG and the fuzzer sees a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  awl::Uri uri(text);
  Require(uri.port >= -1);
  std::string key = uri.UrlWithoutQuery();
  if (uri.scheme == "http" || uri.scheme == "https") {
    Require(awl::StartsWith(key, uri.scheme + "://"));
  } else {
    Require(key == text);
  }
  // The results are dropped; these calls only have to return without crashing.
  uri.FileStem();
  uri.FileExtension();

  awl::ParsedUrl url(text);
  if (url.valid) {
    std::string scheme = awl::ToLower(url.scheme);
    Require(scheme == "http" || scheme == "https");
    Require(!url.host.empty());
    Require(!url.target.empty() && url.target[0] == '/');
    // The target may continue past the path with a query: path "/a", target "/a?b".
    Require(awl::StartsWith(url.target, url.path));
  }

  std::string normal = awl::NormalizePath(text);
  // Holds for empty input too, so the normal form of "" must still contain something.
  Require(!normal.empty());
  Require(normal.find('/') == std::string::npos);
  Require(awl::DirName(text).size() <= text.size());
  Require(awl::BaseName(text).size() <= text.size());
  awl::JoinPath(text, "x");

  std::wstring wide = awl::Utf8ToWide(text);
  // Valid text must survive the round trip byte for byte; invalid text must give an empty result,
  // not a partial one.
  if (awl::IsValidUtf8(text)) {
    Require(awl::WideToUtf8(wide) == text);
  } else {
    Require(wide.empty());
  }
  return 0;
}
