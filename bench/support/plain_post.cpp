/*
 * Sends one HTTPS POST with libcurl in either of two ways and collects the body into a string.
 * plain_post builds and frees an easy handle on each call. ResumingPoster keeps one easy handle
 * plus a share handle holding TLS sessions, and forces a new connection each time. Both return an
 * empty string on any curl failure.
 */
#include "plain_post.h"

#include <memory>

namespace tarnwick::bench {

namespace {

// libcurl write callback that appends each chunk to the string given as WRITEDATA. It returns the
// full byte count, which libcurl reads as success.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The options of one request; the handle's connection ends with it.
void set_request(CURL* curl, const std::string& url, const std::string& body,
                 const std::string& cookies, const std::string& ca_file, std::string& answer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // libcurl keeps this pointer rather than a copy, so `body` must outlive the perform call; both
  // callers keep it alive until then.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
}

}  // namespace

std::string plain_post(const std::string& url, const std::string& body, const std::string& cookies,
                       const std::string& ca_file) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string answer;
  set_request(curl.get(), url, body, cookies, ca_file, answer);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return {};
  return answer;
}

ResumingPoster::ResumingPoster(std::string ca_file)
    : ca_file_(std::move(ca_file)), share_(curl_share_init()), curl_(curl_easy_init()) {
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ResumingPoster::~ResumingPoster() {
  curl_easy_cleanup(curl_);
  curl_share_cleanup(share_);
}

std::string ResumingPoster::post(const std::string& url, const std::string& body,
                                 const std::string& cookies) {
  std::string answer;
  set_request(curl_, url, body, cookies, ca_file_, answer);
  // The share handle is attached on each call, so the TLS session stored by the last request can
  // be resumed by this one.
  curl_easy_setopt(curl_, CURLOPT_SHARE, share_);
  // A connection of its own for every request, as the bot makes them.
  curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
  if (curl_easy_perform(curl_) != CURLE_OK) return {};
  return answer;
}

}  // namespace tarnwick::bench
