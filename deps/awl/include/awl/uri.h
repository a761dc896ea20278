// Tolerant split of a media address into a local path or the parts of a URL.
#pragma once

#include <string>

namespace awl {

// Windows drive and UNC paths ("C:\\v", "\\\\srv\\share\\v") and texts
// without "://" are paths kept whole; anything else is read as
// scheme://host[:port][/path][?query]. Never fails.
struct Uri {
  Uri();
  explicit Uri(const std::string& text);

  // For http and https: the URL without its query; any other text unchanged.
  std::string UrlWithoutQuery() const;
  // Last part of the path, that part without its extension, the extension.
  std::string FileName() const;
  std::string FileStem() const;
  std::string FileExtension() const;

  std::string text;
  std::string scheme;  // lower-cased; empty for paths
  std::string host;
  // The leading digits after the host's ':' (the int's largest value when
  // they exceed it); 0 when there are none, -1 when the text names no port.
  int port = -1;
  std::string path;
  std::string query;
  char separator = '/';  // '\\' for Windows drive and UNC paths
};

}  // namespace awl
