/*
 * Splits a text once, in the constructor, into scheme, host, port, path and query; the name
 * getters then cut the stored path at its last separator or dot. Backslash paths are recognised
 * first and kept whole, and text without "://" is all path.
 */
#include "Source/url.h"

#include <cctype>
#include <sstream>

namespace olmrender {

Url::Url(const std::string& text) : text_(text) {
  const size_t n = text.size();
  if (n > 1 && text.find(":\\") != std::string::npos) {
    path_ = text;
    separator_ = '\\';
    return;
  }
  if (n > 1 && text.find("\\\\") == 0) {
    path_ = text;
    separator_ = '\\';
    return;
  }
  const size_t mark = n >= 3 ? text.find("://") : std::string::npos;
  if (mark == std::string::npos) {
    path_ = text;
    return;
  }
  for (size_t i = 0; i < mark; ++i) {
    // The cast matters because tolower is undefined for negative char values.
    scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  const std::string rest = text.substr(mark + 3);
  if (rest.empty()) return;
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  size_t pathStart = slash;
  const size_t colon = authority.find(':');
  if (colon != std::string::npos && colon + 1 < authority.size()) {
    host_ = authority.substr(0, colon);
    std::istringstream number(authority.substr(colon + 1));
    int16_t port = 0;
    if (number >> port) port_ = port;
  } else if (colon != std::string::npos) {
    pathStart = 0;
  } else {
    host_ = authority;
  }
  if (pathStart == std::string::npos) return;
  const std::string tail = rest.substr(pathStart);
  const size_t question = tail.find('?');
  if (question == std::string::npos) {
    path_ = tail;
  } else {
    path_ = tail.substr(0, question);
    query_ = tail.substr(question + 1);
  }
}

std::string Url::GetFileName() const {
  const size_t last = path_.rfind(separator_);
  // A path that ends in the separator gives an empty name.
  return last == std::string::npos ? path_ : path_.substr(last + 1);
}

std::string Url::GetBaseName() const {
  const std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  // Only the last dot counts: "a.tar.gz" has base name "a.tar" and extension "gz".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string Url::GetExtension() const {
  const std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace olmrender
