#include "support/local_http_server.h"

#include <chrono>

namespace online_test {

LocalHttpServer::LocalHttpServer() {
  // One request per connection, so that stop() never waits on an idle
  // keep-alive connection.
  server_.set_keep_alive_max_count(1);
  // A client on a loaded machine may take seconds to send its request or
  // read the reply: a short limit would answer it "Bad Request" or cut it.
  constexpr time_t kTransferSeconds = 60;
  server_.set_read_timeout(kTransferSeconds);
  server_.set_write_timeout(kTransferSeconds);
  // Recorded before the response goes out (a logger runs after it), so that
  // a client that has its reply finds its request counted.
  server_.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::string query;
    const auto mark = request.target.find('?');
    if (mark != std::string::npos) query = request.target.substr(mark + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({request.method, request.path, query, request.body, request.headers});
  });
}

LocalHttpServer::~LocalHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LocalHttpServer::Start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QString LocalHttpServer::Origin() const { return QString("http://127.0.0.1:%1").arg(port_); }

std::vector<LocalHttpServer::Request> LocalHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t LocalHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

}  // namespace online_test
