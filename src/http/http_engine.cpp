/*
 * Sets up what all requests of one HttpEngine share. This includes libcurl shares, made on first
 * use under call_once and guarded by one mutex per curl_lock_data. It also includes a capped pool
 * of idle easy handles, and socket hooks that record every open socket so that cancel_all can shut
 * those sockets down.
 */
#include <sys/socket.h>
#include <unistd.h>

#include "http/http_shared.h"

namespace tarnwick {
namespace {

// The access kind is ignored, so shared and exclusive requests for one data kind take the same
// mutex.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* userptr) {
  static_cast<HttpEngine::Shared*>(userptr)->share_locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* userptr) {
  static_cast<HttpEngine::Shared*>(userptr)->share_locks[data].unlock();
}

// On a failed share_init the empty holder is returned as is, and no options are set.
CurlShare make_locked_share(const CurlApi& api, HttpEngine::Shared* shared) {
  CurlShare share = make_curl_share(api);
  if (!share) return share;
  api.share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock_share);
  api.share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share);
  api.share_setopt(share.get(), CURLSHOPT_USERDATA, shared);
  return share;
}

// Idle handles kept at most: one per thread that makes requests at once is plenty.
constexpr size_t kIdleHandles = 8;

}  // namespace

HttpEngine::Shared::Shared(const std::string& curl_file, bool resume)
    : curl(curl_file), resume_tls_sessions(resume) {}

// A failed make still completes the call_once, so later calls keep returning null without trying
// again.
CURLSH* HttpEngine::Shared::cookie_store(const CurlApi& api) {
  std::call_once(cookies_once, [&] {
    cookies = make_locked_share(api, this);
    if (!cookies) return;
    api.share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // Sessions go into this share too, because a request can use only one share.
    if (resume_tls_sessions) {
      api.share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  });
  return cookies.get();
}

CURLSH* HttpEngine::Shared::session_share(const CurlApi& api) {
  if (!resume_tls_sessions) return nullptr;
  std::call_once(sessions_once, [&] {
    sessions = make_locked_share(api, this);
    if (!sessions) return;
    api.share_setopt(sessions.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  });
  return sessions.get();
}

// With keep false, or with no idle handle, a fresh handle is made. That handle is null when
// easy_init fails.
CurlEasy HttpEngine::Shared::take_handle(const CurlApi& api, bool keep) {
  if (keep) {
    std::lock_guard lock(idle_mutex);
    if (!idle_handles.empty()) {
      CurlEasy handle = std::move(idle_handles.back());
      idle_handles.pop_back();
      return handle;
    }
  }
  return make_curl_easy(api);
}

void HttpEngine::Shared::give_back(CurlEasy handle) {
  if (!handle) return;
  std::lock_guard lock(idle_mutex);
  // Past kIdleHandles the handle is dropped here, and its deleter cleans it up.
  if (idle_handles.size() < kIdleHandles) idle_handles.push_back(std::move(handle));
}

curl_socket_t HttpEngine::Shared::open_socket(void* clientp, curlsocktype, curl_sockaddr* address) {
  auto* shared = static_cast<Shared*>(clientp);
  std::lock_guard lock(shared->sockets_mutex);
  // The flag is read under the same mutex that cancel_all holds. A socket is then either refused
  // after a cancel, or it is in the set before cancel_all walks the set.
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
    : settings_(std::move(settings)),
      shared_(std::make_unique<Shared>(settings_.curl_library, settings_.resume_tls_sessions)) {}

HttpEngine::~HttpEngine() = default;

void HttpEngine::cancel_all() {
  std::lock_guard lock(shared_->sockets_mutex);
  // The flag is set before the walk and under the lock, so no new socket can slip in between.
  shared_->cancelled = true;
  // A request blocked in a read wakes up at once to a dead socket; one that is between
  // reads sees the flag in its progress callback.
  for (curl_socket_t fd : shared_->sockets) shutdown(fd, SHUT_RDWR);
}

bool HttpEngine::cancelled() const {
  return shared_->cancelled;
}

}  // namespace tarnwick
