#pragma once
// What the requests of one HttpEngine share: libcurl itself, the cookie store of requests
// made without a jar, the cancel flag and the sockets that cancel_all cuts.

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>

#include "http/curl_handles.h"
#include "http/web_request.h"

namespace tarnwick {

struct HttpEngine::Shared {
  explicit Shared(const std::string& curl_file);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // First, so it goes last: every libcurl handle below is cleaned up through it.
  CurlLibrary curl;

  // libcurl's cookie store for requests given no jar, made at its first use; null when it
  // could not be made.
  CURLSH* cookie_store(const CurlApi& api);
  std::once_flag cookies_once;
  CurlShare cookies;
  std::mutex share_locks[CURL_LOCK_DATA_LAST];

  std::atomic<bool> cancelled{false};

  // Open sockets of running requests. A socket is closed under the mutex after it leaves
  // the set, so cancel_all never shuts down a number that was reused meanwhile.
  std::mutex sockets_mutex;
  std::unordered_set<curl_socket_t> sockets;

  // Hooks for CURLOPT_OPENSOCKETFUNCTION and CURLOPT_CLOSESOCKETFUNCTION (clientp: Shared).
  static curl_socket_t open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
  static int close_socket(void* clientp, curl_socket_t socket);
};

}  // namespace tarnwick
