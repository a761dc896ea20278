// An HTTP server on 127.0.0.1 at a free port, run on its own thread for the
// duration of a test.
#pragma once

#include <httplib.h>

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace online_test {

class LocalHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string query;  // raw query text, without "?"
    std::string body;
    httplib::Headers headers;
  };

  LocalHttpServer();
  ~LocalHttpServer();

  httplib::Server& server() { return server_; }
  // Starts listening; routes must be set first.
  void Start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  QString Origin() const;

  std::vector<Request> Requests() const;
  size_t RequestCount() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace online_test
