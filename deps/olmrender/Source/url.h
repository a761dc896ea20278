// A path or url text split into its parts. Any text splits into something.
#pragma once

#include <cstdint>
#include <string>

namespace olmrender {

class Url {
 public:
  Url() : Url(std::string()) {}
  explicit Url(const std::string& text);

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  int16_t port() const { return port_; }
  const std::string& query() const { return query_; }
  char separator() const { return separator_; }

  std::string GetPath() const { return path_; }
  std::string GetFileName() const;
  std::string GetBaseName() const;
  std::string GetExtension() const;

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  int16_t port_ = 0;
  std::string path_;
  std::string query_;
  char separator_ = '/';
};

}  // namespace olmrender
