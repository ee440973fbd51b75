#pragma once
// The floor clients' request: a plain libcurl POST on a connection of its own (as the bot's
// engine makes every request), certificate checked like the bot's. Two kinds: a fresh easy
// handle for every request (the CA file read and a full TLS handshake each time), and a poster
// that keeps its handle (and with it the CA store) and resumes the TLS session of its last
// request, which is all the bot's engine keeps between requests.

#include <curl/curl.h>

#include <string>

namespace tarnwick::bench {

// The answer's body; empty when the request failed.
std::string plain_post(const std::string& url, const std::string& body, const std::string& cookies,
                       const std::string& ca_file);

// One thread's requests with the TLS set-up kept between them.
class ResumingPoster {
 public:
  explicit ResumingPoster(std::string ca_file);
  ~ResumingPoster();
  ResumingPoster(const ResumingPoster&) = delete;
  ResumingPoster& operator=(const ResumingPoster&) = delete;

  // The answer's body; empty when the request failed.
  std::string post(const std::string& url, const std::string& body, const std::string& cookies);

 private:
  std::string ca_file_;
  CURLSH* share_;
  CURL* curl_;
};

}  // namespace tarnwick::bench
