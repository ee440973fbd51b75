/*
 * Runs a loopback HTTP/1.1 server for tests on a thread of its own. The constructor binds a
 * kernel-chosen port and starts serve(), which accepts one connection at a time, reads one
 * request, records it under mutex_ and asks the handler for the bytes to send back. A handler that
 * returns nothing leaves that connection open until serve() ends. The destructor wakes serve()
 * through a pipe and joins it before closing any descriptor.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "text/text_blanks.h"

namespace tarnwick::test {
namespace {

constexpr int kReadTimeoutMs = 5000;

// Searches the ascii_lower form of the head for the header after a line break. 17 is the length of
// that search string, so strtoul starts at the value and skips its leading blanks. No such header
// means no body, so the result is 0.
size_t content_length(const std::string& head) {
  const std::string lower = ascii_lower(head);
  const size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

// True only when poll reports an event in time. A closed peer counts as readable too, and the recv
// after it then returns 0.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

void write_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE. An error or a zero-byte send
    // ends the write without a report.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string http_response(const std::string& status, const std::vector<std::string>& headers,
                          const std::string& body) {
  std::string out = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& line : headers) out += line + "\r\n";
  // One request per connection: the client must not try to reuse it.
  out += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return out;
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // On any failure listen_fd_ stays -1, so ok() is false and no thread starts.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe(wake_pipe_) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  listen_fd_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  if (thread_.joinable()) {
    // serve() sees the byte only at its next poll, which can come after a request being read has
    // waited out its time-out. Joining before the closes below keeps the thread off closed
    // descriptors.
    [[maybe_unused]] const ssize_t n = write(wake_pipe_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::vector<RecordedRequest> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RawHttpServer::read_request(int fd, RecordedRequest& request) {
  std::string data;
  char buffer[16384];
  size_t head_end = std::string::npos;
  // Bytes past the blank line that arrive in the same reads become the start of the body. Every
  // wait is bounded by kReadTimeoutMs.
  while (head_end == std::string::npos) {
    if (!wait_readable(fd, kReadTimeoutMs)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
    head_end = data.find("\r\n\r\n");
  }
  request.head = data.substr(0, head_end + 4);
  const size_t wanted = content_length(request.head);
  request.body = data.substr(head_end + 4);
  while (request.body.size() < wanted) {
    if (!wait_readable(fd, kReadTimeoutMs)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void RawHttpServer::serve() {
  std::vector<int> silent;  // connections held open without an answer
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[1].revents != 0) break;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    RecordedRequest request;
    if (!read_request(fd, request)) {
      close(fd);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::optional<std::string> response = handler_(request);
    if (!response) {
      // Kept open so the client sees neither an answer nor a close until serve() ends.
      silent.push_back(fd);
      continue;
    }
    write_all(fd, *response);
    shutdown(fd, SHUT_WR);
    // Let the client read to the end before the socket goes away.
    char sink[512];
    // Closing with unread incoming data can make the kernel reset the connection and discard a
    // response the client has not read yet.
    while (wait_readable(fd, 1000) && recv(fd, sink, sizeof sink, 0) > 0) {
    }
    close(fd);
  }
  for (int fd : silent) close(fd);
}

int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace tarnwick::test
