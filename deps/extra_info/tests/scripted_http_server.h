// A small HTTP/1.1 server on 127.0.0.1 for the HTTP byte source tests: each path has a
// behaviour, including the ways a server can get a range request wrong.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace extra_info::test {

class ScriptedHttpServer {
 public:
  enum class Behaviour {
    kRange,        // honours Range with 206
    kIgnoreRange,  // answers 200 with the whole body
    kShortBody,    // 206 with one byte less than asked
    kLongBody,     // 206 with one byte more than asked
    kStall,        // reads the request, then never answers
    kNotFound,     // 404
    kNoLength,     // answers without a content length
    kRedirect,     // 302 to the location given
  };

  explicit ScriptedHttpServer(std::string body);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  void Route(const std::string& path, Behaviour behaviour, const std::string& location = "");
  std::string Url(const std::string& path) const;
  // Range header values received, in order.
  std::vector<std::string> Ranges();

 private:
  struct Rule {
    Behaviour behaviour;
    std::string location;
  };
  void Serve();
  void Answer(int fd);

  std::string body_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Rule> rules_;
  std::vector<std::string> ranges_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace extra_info::test
