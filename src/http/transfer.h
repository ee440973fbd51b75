#pragma once
// One exchange of a request on a connection of its own: what the request sends, worked out
// once, each hop a redirect leads to, and what an exchange collects. Used by web_request.cpp
// alone.

#include <curl/curl.h>

#include <string>
#include <vector>

#include "http/http_shared.h"
#include "http/request_url.h"
#include "http/web_request.h"

namespace tarnwick {

// Milliseconds of the monotonic clock.
long long monotonic_ms();

// What one request sends, worked out before anything goes out.
struct Prepared {
  RequestUrl url;
  int method = kGet;
  std::string agent;
  // The complete header block: what the caller's extra_headers receive.
  std::string block;
  // The block as libcurl's header list.
  std::vector<std::string> lines;
  Bytes body;  // none for GET
  std::string proxy_url;
};

// One exchange of a request: the first, or one that a redirect led to.
struct Hop {
  RequestUrl url;
  int method = kGet;
  bool with_body = true;
  // To the request's own host: the jar's Cookie line and the full Referer go only there.
  bool own_host = true;
};

// What one exchange collects, and why it may have been stopped.
struct Transfer {
  HttpEngine::Shared* shared = nullptr;
  const HttpSettings* settings = nullptr;

  Bytes body;
  // The header block of the latest response; each new status line starts it afresh.
  std::string headers;
  bool headers_complete = false;
  bool interim = false;      // the latest response is a 1xx one
  int status = 0;            // of the latest response
  long final_responses = 0;  // complete non-1xx header blocks seen

  long long started = monotonic_ms();
  long long last_activity = started;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool timed_out = false;
  bool too_large = false;
  // The bound on the body, and the length the latest response announced (0: none).
  size_t max_body = 0;
  size_t announced_length = 0;

  // A HEAD that carries a body goes out as a POST under the HEAD verb, so libcurl would wait
  // for a response body that never comes: the exchange ends with the final header block.
  bool head_with_body = false;
};

// Step 2: one exchange on a connection of its own; the handle is reset first.
CURLcode transfer(HttpEngine::Shared& shared, const HttpSettings& settings, const CurlApi& api,
                  CURL* h, const Prepared& p, const Hop& hop, bool jar_given, Transfer& t);

}  // namespace tarnwick
