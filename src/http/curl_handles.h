#pragma once
// Move-only holders of libcurl handles, so no path through the engine forgets a cleanup.
// Each one keeps the table it was made through.

#include <memory>
#include <string>

#include "http/curl_api.h"

namespace tarnwick {

struct CurlEasyCleanup {
  const CurlApi* api = nullptr;
  void operator()(CURL* handle) const { api->easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

inline CurlEasy make_curl_easy(const CurlApi& api) {
  return CurlEasy(api.easy_init(), CurlEasyCleanup{&api});
}

struct CurlShareCleanup {
  const CurlApi* api = nullptr;
  void operator()(CURLSH* handle) const { api->share_cleanup(handle); }
};
using CurlShare = std::unique_ptr<CURLSH, CurlShareCleanup>;

inline CurlShare make_curl_share(const CurlApi& api) {
  return CurlShare(api.share_init(), CurlShareCleanup{&api});
}

// A header list for CURLOPT_HTTPHEADER.
class CurlHeaderList {
 public:
  explicit CurlHeaderList(const CurlApi& api) : api_(api) {}
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  ~CurlHeaderList() { api_.slist_free_all(list_); }

  // False when libcurl could not copy the line (out of memory).
  bool append(const std::string& line) {
    curl_slist* grown = api_.slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  const CurlApi& api_;
  curl_slist* list_ = nullptr;
};

}  // namespace tarnwick
