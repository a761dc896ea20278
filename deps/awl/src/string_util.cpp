/*
 * Changes letter case and tests prefixes and suffixes byte by byte. Only ASCII letters are
 * converted, whatever the locale, so the bytes of other UTF-8 characters stay intact. The
 * IgnoreCase tests lower both sides and reuse the plain ones.
 */
#include "awl/string_util.h"

namespace awl {

std::string ToLower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
  // compare would throw.
  return suffix.size() <= text.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  return StartsWith(ToLower(text), ToLower(prefix));
}

bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix) {
  return EndsWith(ToLower(text), ToLower(suffix));
}

}  // namespace awl
