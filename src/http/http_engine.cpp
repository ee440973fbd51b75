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

HttpEngine::Shared::Shared() : cookies(curl_share_init()) {
  if (!cookies) return;
  curl_share_setopt(cookies.get(), CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(cookies.get(), CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(cookies.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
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

HttpEngine::HttpEngine(HttpSettings settings) : settings_(std::move(settings)) {
  // Created before any worker thread, so the one global initialisation is safe here.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  shared_ = std::make_unique<Shared>();
}

HttpEngine::~HttpEngine() {
  shared_.reset();
  curl_global_cleanup();
}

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
