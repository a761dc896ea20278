/*
 * Splits an absolute http or https URL into its parts, all in the constructor. text keeps the
 * input in any case. A bad part turns valid to false, sometimes after other fields have been
 * filled, so callers must check valid before using them.
 */
#include "awl/parsed_url.h"

#include "awl/string_util.h"

namespace awl {
namespace {

// A port written as 1 to 5 decimal digits with a value of at most 65535.
bool ParsePort(const std::string& text, uint16_t* port) {
  // Five digits give at most 99999, so value can't overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

ParsedUrl::ParsedUrl(const std::string& input) : text(input) {
  size_t c = input.find(':');
  // With the colon as last character, c + 1 equals the length, which compare accepts; it then
  // finds no "//".
  if (c == std::string::npos || input.compare(c + 1, 2, "//") != 0) {
    valid = false;
    return;
  }
  scheme = input.substr(0, c);
  // scheme keeps the spelling of the input; the lowered copy serves for comparing and for the
  // default port.
  std::string lower = ToLower(scheme);
  if (lower != "http" && lower != "https") {
    valid = false;
    return;
  }
  size_t start = c + 3;
  size_t slash = input.find('/', start);
  std::string authority = input.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  if (slash == std::string::npos) {
    path = "/";
    target = "/";
  } else {
    target = input.substr(slash);
    // Whichever mark comes first decides: in "/a#b?c" the question mark belongs to the fragment,
    // and query stays empty.
    size_t mark = input.find_first_of("?#", slash);
    path = input.substr(slash, mark == std::string::npos ? std::string::npos : mark - slash);
    if (mark != std::string::npos && input[mark] == '?') {
      size_t hash = input.find('#', mark);
      query = input.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
      if (hash != std::string::npos) fragment = input.substr(hash + 1);
    } else if (mark != std::string::npos) {
      fragment = input.substr(mark + 1);
    }
  }
  std::string hostPort = authority;
  size_t at = authority.find('@');
  if (at != std::string::npos) {
    userinfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
  }
  size_t colon = hostPort.find(':');
  host = hostPort.substr(0, colon);
  std::string portText = colon == std::string::npos ? std::string() : hostPort.substr(colon + 1);
  // A missing port and an empty one, as in "h:", both take the default of the scheme.
  if (portText.empty()) {
    port = lower == "http" ? 80 : 443;
  } else if (!ParsePort(portText, &port)) {
    valid = false;
  }
  if (host.empty()) valid = false;
}

}  // namespace awl
