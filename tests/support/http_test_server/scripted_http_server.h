// A small HTTP/1.1 server on 127.0.0.1 for the tests of the byte sources and
// the demuxers: each path has a behaviour, including the ways a server can get
// a range request wrong; latency, stalls, a body that changes, request counts,
// and TLS with a self-signed certificate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace salvora::test {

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
    kRangesNoLength,  // like kNoLength, but offers byte ranges
    kRedirect,     // 302 to the location given
    kStallBody,    // like kRange, but stops sending after stallAfter bytes of body
  };

  struct Options {
    bool tls = false;  // https with a certificate made for the run, signed by itself
  };

  explicit ScriptedHttpServer(std::string body);
  ScriptedHttpServer(std::string body, Options options);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  void Route(const std::string& path, Behaviour behaviour, const std::string& location = "");
  // "http://127.0.0.1:<port><path>", or https with TLS.
  std::string Url(const std::string& path) const;
  // Range header values received, in order.
  std::vector<std::string> Ranges();

  // Replaces the body served from the next request on (a file that changed).
  void SetBody(std::string body);
  // Wait before every answer.
  void SetLatency(std::chrono::milliseconds latency);
  // Body bytes a kStallBody answer sends before it stalls.
  void SetStallAfter(uint64_t bytes);
  // Ends every stall now and lets stalled answers close.
  void ReleaseStalls();

  // Requests received (one per connection) and body bytes sent.
  int RequestCount() const { return requests_; }
  uint64_t BytesSent() const { return bytesSent_; }
  // Zeroes the counts and the ranges once every request already sent has
  // been read (waiting two seconds at most), so none counts after the reset.
  void ResetCounts();

 private:
  class Connection;
  struct Rule {
    Behaviour behaviour;
    std::string location;
  };
  struct TlsContext;

  void Serve();
  void Answer(Connection& connection);
  bool Stalled() const { return stopping_ || released_; }
  // A connection's request was read and counted, or will never be.
  void HeadSettled();

  std::string body_;
  int listenFd_ = -1;
  int port_ = 0;
  std::unique_ptr<TlsContext> tls_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> requests_{0};
  std::atomic<uint64_t> bytesSent_{0};
  std::mutex mutex_;
  std::map<std::string, Rule> rules_;
  std::vector<std::string> ranges_;
  int headsPending_ = 0;  // accepted connections whose request is not yet counted
  std::condition_variable headsSettled_;
  std::chrono::milliseconds latency_{0};
  uint64_t stallAfter_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace salvora::test
