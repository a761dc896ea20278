/*
 * Gives scripted HTTP/1.1 answers on the loopback address, over plain TCP or TLS. The constructor
 * binds a port and starts the thread that runs Serve(), which gives an accepted socket its own
 * worker thread. The worker completes the handshake, reads one request head in Answer(), looks up
 * the rule for its path and replies, after which the connection closes. The rules, body, delays
 * and recorded ranges are guarded by mutex_, and Answer() works on copies taken under it, so a
 * test may change them while replies are under way.
 */
#include "scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace salvora::test {
namespace {

// Takes the first line that starts with the name and a colon, and trims it: "Range: bytes=0-9\r"
// gives "bytes=0-9". The match is case-sensitive. An absent header gives an empty string, which
// Answer() takes as a request without a range.
std::string Header(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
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

// A certificate for 127.0.0.1 made and signed by its own key for this run.
struct ScriptedHttpServer::TlsContext {
  TlsContext() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from 3600 seconds before now to 3600 seconds after, so it already holds when the first
    // client connects.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as the certificate is self-signed. Signing comes last
    // because the signature covers the fields set before it.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key) != 1) {
      throw std::runtime_error("TLS set-up failed");
    }
    // The context holds its own references to the certificate and the key, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  ~TlsContext() { SSL_CTX_free(ctx); }

  SSL_CTX* ctx = nullptr;
};

// One accepted socket, plain or TLS. Waits give up when the server stops.
class ScriptedHttpServer::Connection {
 public:
  Connection(int fd, SSL_CTX* tls, const std::atomic<bool>& stopping)
      : fd_(fd), stopping_(stopping) {
    // A read gives up after 50 ms, so the loops around it can look at stopping_ even when the
    // client stays silent.
    timeval timeout{0, 50000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      // OpenSSL allows a shutdown only after a completed handshake.
      if (ready_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }

  // The TLS handshake; true at once for plain connections.
  bool Start() {
    if (ssl_ == nullptr) return ready_ = true;
    while (!stopping_) {
      const int r = SSL_accept(ssl_);
      if (r == 1) return ready_ = true;
      // A read that timed out is reported as WANT_READ and leads to another try; other errors end
      // the handshake.
      const int error = SSL_get_error(ssl_, r);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    }
    return false;
  }

  // Bytes received, 0 after a wait with nothing, -1 when the peer is gone.
  int Receive(char* buf, int size) {
    if (ssl_ != nullptr) {
      const int n = SSL_read(ssl_, buf, size);
      if (n > 0) return n;
      const int error = SSL_get_error(ssl_, n);
      return error == SSL_ERROR_WANT_READ ? 0 : -1;
    }
    const ssize_t n = ::recv(fd_, buf, size, 0);
    if (n > 0) return static_cast<int>(n);
    // A result of 0 from recv() means the peer closed its side, so it gives -1; only a timeout
    // gives 0.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  }

  // Loops because one write may take only part of the data. On plain sockets MSG_NOSIGNAL turns a
  // write to a closed connection into an error instead of a SIGPIPE.
  bool Send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const int n = ssl_ != nullptr
                        ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                        : static_cast<int>(::send(fd_, data.data() + done, data.size() - done,
                                                  MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ready_ = false;
  const std::atomic<bool>& stopping_;
};

ScriptedHttpServer::ScriptedHttpServer(std::string body)
    : ScriptedHttpServer(std::move(body), Options()) {}

ScriptedHttpServer::ScriptedHttpServer(std::string body, Options options)
    : body_(std::move(body)) {
  if (options.tls) {
    // OpenSSL writes with write(): a client that hangs up (as one refusing
    // the certificate does) must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    tls_ = std::make_unique<TlsContext>();
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname() reads back below for Url().
  address.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listenFd_, 64);
  socklen_t length = sizeof(address);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because Serve() uses the listening socket and tls_ from the new thread.
  acceptor_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stopping_ = true;
  // The acceptor is joined first, as it is the thread that adds to workers_; the listening socket
  // is closed once nothing polls it any more.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  ::close(listenFd_);
}

// A second call for the same path replaces its rule; requests whose rule was already copied keep
// the old one.
void ScriptedHttpServer::Route(const std::string& path, Behaviour behaviour,
                               const std::string& location) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[path] = Rule{behaviour, location};
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_) + path;
}

std::vector<std::string> ScriptedHttpServer::Ranges() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ranges_;
}

void ScriptedHttpServer::SetBody(std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = std::move(body);
}

void ScriptedHttpServer::SetLatency(std::chrono::milliseconds latency) {
  std::lock_guard<std::mutex> lock(mutex_);
  latency_ = latency;
}

void ScriptedHttpServer::SetStallAfter(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  stallAfter_ = bytes;
}

void ScriptedHttpServer::ReleaseStalls() { released_ = true; }

// Waits for requests already sent to be counted before it clears the counts, so that they do not
// show up in the next measurement.
void ScriptedHttpServer::ResetCounts() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The acceptor takes a connection and counts it pending under the lock, so
  // an empty backlog and no pending head mean every request sent so far is in.
  const auto settled = [this] {
    pollfd waiting{listenFd_, POLLIN, 0};
    return headsPending_ == 0 && ::poll(&waiting, 1, 0) == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!settled() && std::chrono::steady_clock::now() < deadline) {
    // The wait releases the lock, which the acceptor and the workers need to make progress. A
    // change in the backlog notifies nobody, hence the short timeout. A client that connects but
    // sends no full head holds this up until the two-second deadline at most.
    headsSettled_.wait_for(lock, std::chrono::milliseconds(2));
  }
  requests_ = 0;
  bytesSent_ = 0;
  ranges_.clear();
}

// For connections that end before a full head has arrived; Answer() does the same step itself for
// the others.
void ScriptedHttpServer::HeadSettled() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --headsPending_;
  }
  headsSettled_.notify_all();
}

void ScriptedHttpServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listenFd_, POLLIN, 0};
    // Wakes at least every 50 ms to look at stopping_.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ++headsPending_;
    }
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] {
      Connection connection(fd, tls_ != nullptr ? tls_->ctx : nullptr, stopping_);
      if (connection.Start()) {
        Answer(connection);
      } else {
        HeadSettled();
      }
    });
  }
}

void ScriptedHttpServer::Answer(Connection& connection) {
  std::string head;
  char chunk[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = connection.Receive(chunk, sizeof(chunk));
    // A quiet wait gives 0, which appends nothing and reads on. When the client is gone or the
    // server stops, the connection must still leave headsPending_, or ResetCounts() would wait for
    // it in vain.
    if (n < 0 || stopping_) {
      HeadSettled();
      return;
    }
    head.append(chunk, static_cast<size_t>(n));
  }
  std::istringstream requestLine(head);
  std::string method, path;
  requestLine >> method >> path;
  const std::string range = Header(head, "Range");
  Rule rule{Behaviour::kNotFound, ""};
  std::string body;
  std::chrono::milliseconds latency;
  uint64_t stallAfter = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request is counted and leaves headsPending_ under one lock, so ResetCounts() cannot find
    // things settled while this request is still uncounted.
    requests_++;
    if (!range.empty()) ranges_.push_back(range);
    --headsPending_;
    // The query is left out of the lookup: "/a?x=1" uses the rule for "/a". A path without a rule
    // keeps kNotFound.
    auto it = rules_.find(path.substr(0, path.find('?')));
    if (it != rules_.end()) rule = it->second;
    body = body_;
    latency = latency_;
    stallAfter = stallAfter_;
  }
  headsSettled_.notify_all();
  const auto wakeUp = std::chrono::steady_clock::now() + latency;
  // Sleeps in steps of 1 ms so that a long latency does not delay the destructor.
  while (!stopping_ && std::chrono::steady_clock::now() < wakeUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool head_only = method == "HEAD";

  uint64_t first = 0, last = body.empty() ? 0 : body.size() - 1;
  const bool ranged = range.rfind("bytes=", 0) == 0;
  if (ranged) {
    // An open end leaves last at the final byte, and an end beyond the body is clipped to it. With
    // a body of 10 bytes, "bytes=4-" and "bytes=4-20" both give 4 to 9, a slice of 6 bytes.
    std::sscanf(range.c_str(), "bytes=%lu-%lu", &first, &last);
    if (last >= body.size()) last = body.size() - 1;
  }
  if (ranged && first >= body.size() && !body.empty()) {
    connection.Send("HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\n"
                    "Content-Range: bytes */" + std::to_string(body.size()) +
                    "\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  auto respond = [&](const std::string& status, const std::string& extra, const std::string& data,
                     bool withLength, uint64_t length) {
    std::string out = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra;
    if (withLength) out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "\r\n";
    // A HEAD request gets the same status and headers, but no data, and adds nothing to
    // bytesSent_.
    if (!head_only) {
      out += data;
      // Added before the send, so a client that has received the data finds it already counted.
      bytesSent_ += data.size();
    }
    connection.Send(out);
  };
  auto stall = [&] {
    while (!Stalled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const std::string slice = ranged && first <= last ? body.substr(first, last - first + 1) : body;
  const std::string contentRange = "Content-Range: bytes " + std::to_string(first) + "-" +
                                   std::to_string(last) + "/" + std::to_string(body.size()) +
                                   "\r\n";
  switch (rule.behaviour) {
    case Behaviour::kRange:
      if (ranged) {
        respond("206 Partial Content", contentRange, slice, true, slice.size());
      } else {
        respond("200 OK", "", body, true, body.size());
      }
      break;
    case Behaviour::kIgnoreRange:
      respond("200 OK", "", body, true, body.size());
      break;
    case Behaviour::kShortBody:
      // Content-Length agrees with the data sent, so only Content-Range shows that a byte is
      // missing: for 4 to 9 of 10 the client gets 5 bytes. kLongBody sends 7 in the same way.
      respond("206 Partial Content", contentRange, slice.substr(0, slice.size() - 1), true,
              slice.size() - 1);
      break;
    case Behaviour::kLongBody:
      respond("206 Partial Content", contentRange, slice + "x", true, slice.size() + 1);
      break;
    case Behaviour::kStall:
      // No status line is sent at all; when the stall ends, the connection simply closes.
      stall();
      break;
    case Behaviour::kNotFound:
      respond("404 Not Found", "", "missing", true, 7);
      break;
    case Behaviour::kNoLength:
      // Without a Content-Length the close of the connection marks the end of the body.
      respond("200 OK", "", head_only ? "" : body, false, 0);
      break;
    case Behaviour::kRangesNoLength:
      respond("200 OK", "Accept-Ranges: bytes\r\n", head_only ? "" : body, false, 0);
      break;
    case Behaviour::kRedirect:
      respond("302 Found", "Location: " + rule.location + "\r\n", "", true, 0);
      break;
    case Behaviour::kStallBody:
      // Content-Length promises the whole slice, but only the first stallAfter bytes go out before
      // the stall, so the client is left waiting in the middle of the body.
      respond(ranged ? "206 Partial Content" : "200 OK", ranged ? contentRange : "",
              slice.substr(0, stallAfter), true, slice.size());
      stall();
      break;
  }
}

}  // namespace salvora::test
