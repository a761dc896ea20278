// Strict split of an http or https URL into what an HTTP client needs.
#pragma once

#include <cstdint>
#include <string>

namespace awl {

// scheme://[userinfo@]host[:port][/path][?query][#fragment]. Anything else,
// an empty host or a port that is not a decimal number of 0-65535 gives a
// record that is not valid; the parse never throws.
struct ParsedUrl {
  explicit ParsedUrl(const std::string& text);

  std::string host;
  uint16_t port = 0;   // 80 for http and 443 for https when none is written
  std::string scheme;  // as written
  std::string userinfo;
  std::string path;
  std::string query;
  std::string fragment;
  std::string target;  // path, query and fragment as written; "/" without a path
  std::string text;
  bool valid = true;
};

}  // namespace awl
