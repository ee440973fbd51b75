#pragma once
// A small stand-in for the bot's web client, enough to walk the simulator's protocol in
// tests: a cookie jar, GET and form POST over HTTP or HTTPS (verified against the
// simulator's CA), and the full login as a well-behaved client performs it.

#include <httplib.h>

#include <chrono>
#include <map>
#include <string>

#include "sim_control.h"
#include "sim_process.h"

namespace tarnwick::test {

struct Answer {
  bool ok = false;  // a complete HTTP answer arrived
  std::string error;
  int status = 0;
  std::string body;
  httplib::Headers headers;
};

// The text after the first `left` up to the next `right`; empty when either is missing
// (the way the bot cuts values).
std::string between(const std::string& text, const std::string& left, const std::string& right);

// The retcode member of a JSON answer, as text.
std::string retcode(const Answer& a);

using Clock = std::chrono::steady_clock;
long long ms_since(Clock::time_point start);

class WebClient {
 public:
  explicit WebClient(const SimProcess& sim) : sim_(sim) {}

  Answer get(bool https, const std::string& target, bool send_cookies = true);
  // POST "r=" + URL-encoded `json`.
  Answer post_r(bool https, const std::string& path, const std::string& json,
                bool send_cookies = true);
  Answer post_raw(bool https, const std::string& path, const std::string& body);

  std::string cookie_line() const;
  std::map<std::string, std::string> cookies;  // merged from every answer; "deleted" removes

  // The login of a correct client, up to channel login2; values left empty where a step failed.
  struct Login {
    std::string qrsig, check_sig_link, ptwebqq, vfwebqq, psessionid, uin;
  };
  Login login(const SimControl& control);

 private:
  Answer finish(httplib::Result res);
  const SimProcess& sim_;
};

std::string ptqrtoken_for(const std::string& qrsig);
std::string url_encode_all(const std::string& text);

}  // namespace tarnwick::test
