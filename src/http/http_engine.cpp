#include <sys/socket.h>
#include <unistd.h>

#include "http/http_shared.h"

namespace tarnwick {
namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* userptr) {
  static_cast<HttpEngine::Shared*>(userptr)->share_locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* userptr) {
  static_cast<HttpEngine::Shared*>(userptr)->share_locks[data].unlock();
}

}  // namespace

HttpEngine::Shared::Shared(const std::string& curl_file) : curl(curl_file) {}

CURLSH* HttpEngine::Shared::cookie_store(const CurlApi& api) {
  std::call_once(cookies_once, [&] {
    cookies = make_curl_share(api);
    if (!cookies) return;
    api.share_setopt(cookies.get(), CURLSHOPT_LOCKFUNC, lock_share);
    api.share_setopt(cookies.get(), CURLSHOPT_UNLOCKFUNC, unlock_share);
    api.share_setopt(cookies.get(), CURLSHOPT_USERDATA, this);
    api.share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  });
  return cookies.get();
}

curl_socket_t HttpEngine::Shared::open_socket(void* clientp, curlsocktype, curl_sockaddr* address) {
  auto* shared = static_cast<Shared*>(clientp);
  std::lock_guard lock(shared->sockets_mutex);
  if (shared->cancelled) return CURL_SOCKET_BAD;
  const curl_socket_t fd =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) shared->sockets.insert(fd);
  return fd;
}

int HttpEngine::Shared::close_socket(void* clientp, curl_socket_t fd) {
  auto* shared = static_cast<Shared*>(clientp);
  std::lock_guard lock(shared->sockets_mutex);
  shared->sockets.erase(fd);
  return close(fd);
}

// libcurl starts loading here, on a thread of its own; the first request waits for it.
HttpEngine::HttpEngine(HttpSettings settings)
    : settings_(std::move(settings)), shared_(std::make_unique<Shared>(settings_.curl_library)) {}

HttpEngine::~HttpEngine() = default;

void HttpEngine::cancel_all() {
  std::lock_guard lock(shared_->sockets_mutex);
  shared_->cancelled = true;
  // A request blocked in a read wakes up at once to a dead socket; one that is between
  // reads sees the flag in its progress callback.
  for (curl_socket_t fd : shared_->sockets) shutdown(fd, SHUT_RDWR);
}

bool HttpEngine::cancelled() const {
  return shared_->cancelled;
}

}  // namespace tarnwick
