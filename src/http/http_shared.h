#pragma once
// What the requests of one HttpEngine share: libcurl itself, the cookie store of requests
// made without a jar, the TLS state kept between requests, the cancel flag and the sockets
// that cancel_all cuts.

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "http/curl_handles.h"
#include "http/web_request.h"

namespace tarnwick {

struct HttpEngine::Shared {
  Shared(const std::string& curl_file, bool resume_tls_sessions);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // First, so it goes last: every libcurl handle below is cleaned up through it.
  CurlLibrary curl;

  // libcurl's cookie store for requests given no jar, made at its first use; null when it
  // could not be made. It holds their TLS sessions too (a request has one share).
  CURLSH* cookie_store(const CurlApi& api);
  std::once_flag cookies_once;
  CurlShare cookies;
  // The TLS sessions that requests with a jar resume; null when sessions are not resumed.
  CURLSH* session_share(const CurlApi& api);
  std::once_flag sessions_once;
  CurlShare sessions;
  const bool resume_tls_sessions;
  std::mutex share_locks[CURL_LOCK_DATA_LAST];

  // A handle for one request. A kept one (`keep`) comes from the idle handles when there
  // is one: libcurl keeps the CA store it read with the handle, so the next request on it
  // does not read the file again. The request's connection is its own either way.
  CurlEasy take_handle(const CurlApi& api, bool keep);
  // Back after a request that took a kept handle: kept for the next request while there
  // are few idle ones.
  void give_back(CurlEasy handle);
  std::mutex idle_mutex;
  // Last of the handles: they go before the shares they may still name.
  std::vector<CurlEasy> idle_handles;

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
