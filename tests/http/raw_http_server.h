#pragma once
// A loopback HTTP/1.1 server for tests that records each request byte for byte (the head as
// it came over the wire, then the body) and answers with canned bytes. It binds port 0,
// serves one request per connection and never waits without a bound.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::test {

struct RecordedRequest {
  std::string head;  // request line and header lines, through the empty line
  std::string body;  // Content-Length bytes after the head
};

class RawHttpServer {
 public:
  // Returns the raw response for a request, or nothing to accept it and stay silent.
  using Handler = std::function<std::optional<std::string>(const RecordedRequest&)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far (a request that never came counts too).
  int connections() const { return connections_; }

 private:
  void serve();
  bool read_request(int fd, RecordedRequest& request);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A loopback port that nothing listens on (just bound and released).
int closed_port();

// A complete response with the given status line tail, header lines (each without CR LF)
// and body; Connection: close and Content-Length are added.
std::string http_response(const std::string& status, const std::vector<std::string>& headers,
                          const std::string& body = {});

}  // namespace tarnwick::test
