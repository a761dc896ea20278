#include "awl/uri.h"

#include <limits>

#include "awl/path_util.h"
#include "awl/string_util.h"

namespace awl {
namespace {

// The leading decimal digits as a stream reads them into an int: 0 without
// any, the int's largest value past its range. A port beyond 65535 stays
// what was written, so that it never reads like a URL without a port.
int LeadingPort(const std::string& text) {
  constexpr int kMax = std::numeric_limits<int>::max();
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

Uri::Uri() = default;

Uri::Uri(const std::string& input) : text(input) {
  if (input.size() >= 2 && input.find(":\\") != std::string::npos) {
    path = input;
    separator = '\\';
    return;
  }
  if (input.size() >= 2 && input[0] == '\\' && input[1] == '\\') {
    path = input;
    separator = '\\';
    return;
  }
  size_t colon = input.size() < 3 ? std::string::npos : input.find("://");
  if (colon == std::string::npos) {
    path = input;
    return;
  }
  scheme = ToLower(input.substr(0, colon));
  size_t a = colon + 3;
  if (a >= input.size()) return;
  size_t e = input.find('/', a);
  std::string authority = input.substr(a, e == std::string::npos ? std::string::npos : e - a);
  size_t portColon = authority.find(':');
  if (portColon == std::string::npos) {
    host = authority;
  } else {
    host = authority.substr(0, portColon);
    // A ':' that ends the authority names no port.
    if (portColon + 1 < authority.size()) port = LeadingPort(authority.substr(portColon + 1));
  }
  if (e == std::string::npos) return;
  size_t q = input.find('?', e);
  if (q == std::string::npos) {
    path = input.substr(e);
  } else {
    path = input.substr(e, q - e);
    query = input.substr(q + 1);
  }
}

std::string Uri::UrlWithoutQuery() const {
  if (scheme != "http" && scheme != "https") return text;
  std::string url = scheme + "://" + host;
  if (port >= 0) url += ":" + std::to_string(port);
  return url + path;
}

std::string Uri::FileName() const { return BaseName(path); }

std::string Uri::FileStem() const {
  std::string name = FileName();
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string Uri::FileExtension() const {
  std::string name = FileName();
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace awl
