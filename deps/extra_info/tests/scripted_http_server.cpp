/*
 * Serves one fixed body over loopback HTTP and misbehaves on request, depending on the path. The
 * constructor opens the port and starts an accepting thread, which hands each connection to a
 * worker; the worker reads the request head, looks up the rule, sends one answer and closes. Rules
 * and recorded ranges are shared with the test's thread under a mutex. A stop flag, polled by
 * every waiting loop, lets the destructor join all threads.
 */
#include "scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace extra_info::test {
namespace {

void SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // A send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
    // hung up into an error return; otherwise SIGPIPE would end the test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string Header(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    // The name must match in case and be followed directly by the colon, so a longer header name
    // with the same beginning is passed over. "Range: bytes=0-9" yields "bytes=0-9"; without a
    // match the result is empty.
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':') {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      return value;
    }
  }
  return "";
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(std::string body) : body_(std::move(body)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below, so parallel test
  // runs do not collide.
  address.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listenFd_, 16);
  socklen_t length = sizeof(address);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because Serve needs the listening socket. The port is then final, so Url can
  // read it without the lock.
  acceptor_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  // The order counts: once the acceptor is joined no worker can be added, so the list can be
  // walked without a lock, and the socket closes only when nobody polls it.
  stopping_ = true;
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  ::close(listenFd_);
}

void ScriptedHttpServer::Route(const std::string& path, Behaviour behaviour,
                               const std::string& location) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call for the same path replaces its rule.
  rules_[path] = Rule{behaviour, location};
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedHttpServer::Ranges() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, as workers may go on recording while the test looks at it.
  return ranges_;
}

void ScriptedHttpServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listenFd_, POLLIN, 0};
    // The wait ends after 50 ms at the latest so that the stop flag is noticed without a new
    // connection.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // With a thread per connection, a stalled answer does not keep other requests waiting.
    workers_.emplace_back([this, fd] {
      Answer(fd);
      ::close(fd);
    });
  }
}

void ScriptedHttpServer::Answer(int fd) {
  std::string head;
  char chunk[1024];
  // The head may arrive in several pieces, so reading goes on until the blank line that ends it.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) {
      if (stopping_) return;
      continue;
    }
    ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return;
    head.append(chunk, static_cast<size_t>(n));
  }
  std::istringstream requestLine(head);
  std::string method, path;
  requestLine >> method >> path;
  const std::string range = Header(head, "Range");
  // Applies to any path without a rule.
  Rule rule{Behaviour::kNotFound, ""};
  {
    // The rule is copied out and the lock released before answering; a stalled worker would
    // otherwise block Route, Ranges and all other requests.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!range.empty()) ranges_.push_back(range);
    auto it = rules_.find(path);
    if (it != rules_.end()) rule = it->second;
  }
  const bool head_only = method == "HEAD";

  uint64_t first = 0, last = body_.empty() ? 0 : body_.size() - 1;
  const bool ranged = range.rfind("bytes=", 0) == 0;
  if (ranged) {
    std::sscanf(range.c_str(), "bytes=%lu-%lu", &first, &last);
    // Both ends are inclusive, so "bytes=1000-1071" selects 72 bytes; an end past the body is cut
    // to its last byte.
    if (last >= body_.size()) last = body_.size() - 1;
  }
  auto respond = [&](const std::string& status, const std::string& extra, const std::string& body,
                     bool withLength) {
    std::string out = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra;
    // For HEAD the length still describes the body a GET would receive, which is how a client
    // learns the size without the data.
    if (withLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    if (!head_only) out += body;
    SendAll(fd, out);
  };
  const std::string slice =
      ranged && first <= last ? body_.substr(first, last - first + 1) : body_;
  const std::string contentRange = "Content-Range: bytes " + std::to_string(first) + "-" +
                                   std::to_string(last) + "/" + std::to_string(body_.size()) +
                                   "\r\n";
  switch (rule.behaviour) {
    case Behaviour::kRange:
      if (ranged) {
        respond("206 Partial Content", contentRange, slice, true);
      } else {
        respond("200 OK", "", body_, true);
      }
      break;
    case Behaviour::kIgnoreRange:
      respond("200 OK", "", body_, true);
      break;
    case Behaviour::kShortBody:
      // Content-Range still promises the full range while Content-Length matches the shortened
      // body, so the client can detect the loss only by counting.
      respond("206 Partial Content", contentRange, slice.substr(0, slice.size() - 1), true);
      break;
    case Behaviour::kLongBody:
      respond("206 Partial Content", contentRange, slice + "x", true);
      break;
    // Sends nothing and holds the connection open until the server is destroyed, leaving the
    // client to its own timeout.
    case Behaviour::kStall:
      while (!stopping_) ::usleep(20000);
      break;
    case Behaviour::kNotFound:
      respond("404 Not Found", "", "missing", true);
      break;
    case Behaviour::kNoLength:
      // Without a length, closing the connection marks the end of the body.
      respond("200 OK", "", head_only ? "" : body_, false);
      break;
    case Behaviour::kRedirect:
      respond("302 Found", "Location: " + rule.location + "\r\n", "", true);
      break;
  }
}

}  // namespace extra_info::test
