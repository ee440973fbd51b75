/*
 * Helpers and a browser-like client that the simulator tests use to reach the web API and channel
 * servers. Each WebClient request opens a new httplib client against the simulator's HTTP or HTTPS
 * port, with the HTTPS client verifying against the simulator's CA file. finish turns the reply
 * into an Answer and folds every Set-Cookie into the shared cookie map, and later requests send
 * that map back as one Cookie header. login depends on this: each step reads cookies or text left
 * by the step before, from the QR fetch through ptqrlogin, check_sig and getvfwebqq to login2.
 * between and retcode read values out of raw response text without parsing JSON.
 */
#include "web_client.h"

#include <gtest/gtest.h>

#include "sim/protocol_hash.h"

namespace tarnwick::test {

// Finds the first left, then the first right after it, and returns the text between them, or empty
// if either is missing; an empty value and a missing one look the same. Example: body
// {"retcode":0,"x":1} with left "\"retcode\":" and right "," gives "0".
std::string between(const std::string& text, const std::string& left, const std::string& right) {
  std::size_t a = text.find(left);
  if (a == std::string::npos) return {};
  a += left.size();
  std::size_t b = text.find(right, a);
  if (b == std::string::npos) return {};
  return text.substr(a, b - a);
}

// Reads up to the next comma: {"retcode":102,"errmsg":""} gives "102", and a body whose retcode is
// its last member gives "".
std::string retcode(const Answer& a) {
  return between(a.body, "\"retcode\":", ",");
}

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The ptqrtoken is hash33 of the qrsig cookie, written in decimal.
std::string ptqrtoken_for(const std::string& qrsig) {
  return std::to_string(sim::hash33(qrsig));
}

// Keeps only ASCII letters, digits and "-_.~"; every other byte, each UTF-8 byte included, becomes
// %XX in uppercase hex. Example: "{" becomes %7B, and a three-byte character becomes three
// escapes.
std::string url_encode_all(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first: 0x7B gives '7' and then 'B'.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Joins every cookie in the map's name order, as in "a=1; b=2".
std::string WebClient::cookie_line() const {
  std::string line;
  for (const auto& [name, value] : cookies) {
    if (!line.empty()) line += "; ";
    line += name + "=" + value;
  }
  return line;
}

// On a transport failure only error is set and ok stays false, and cookies are left alone.
// Otherwise each Set-Cookie keeps its text before the first ';' and is split at the first '='; the
// value "deleted" removes the cookie. Example: "ptwebqq=abc; Path=/" stores ptwebqq=abc.
Answer WebClient::finish(httplib::Result res) {
  Answer a;
  if (!res) {
    a.error = httplib::to_string(res.error());
    return a;
  }
  a.ok = true;
  a.status = res->status;
  a.body = res->body;
  a.headers = res->headers;
  auto range = res->headers.equal_range("Set-Cookie");
  for (auto it = range.first; it != range.second; ++it) {
    std::string item = it->second.substr(0, it->second.find(';'));
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string name = item.substr(0, eq), value = item.substr(eq + 1);
    if (value == "deleted")
      cookies.erase(name);
    else
      cookies[name] = value;
  }
  return a;
}

namespace {

// A new client for each request, so no connection is reused between calls; HTTPS clients trust
// only the simulator's CA file.
httplib::Client make_client(const SimProcess& sim, bool https) {
  httplib::Client client(https ? sim.https_url() : sim.http_url());
  if (https) {
    client.set_ca_cert_path(sim.ca_path().c_str());
    client.enable_server_certificate_verification(true);
  }
  // The TLS handshake counts against the connection limit too; under a sanitizer on a busy
  // machine a local handshake alone has taken more than five seconds.
  client.set_connection_timeout(30);
  client.set_read_timeout(60);
  return client;
}

}  // namespace

Answer WebClient::get(bool https, const std::string& target, bool send_cookies) {
  httplib::Client client = make_client(sim_, https);
  httplib::Headers headers;
  // No Cookie header is sent when the jar is empty or the caller turns cookies off.
  if (send_cookies && !cookies.empty()) headers.emplace("Cookie", cookie_line());
  return finish(client.Get(target, headers));
}

Answer WebClient::post_raw(bool https, const std::string& path, const std::string& body) {
  httplib::Client client = make_client(sim_, https);
  httplib::Headers headers;
  // Unlike get and post_r, this always sends the cookies, and the body goes unchanged.
  if (!cookies.empty()) headers.emplace("Cookie", cookie_line());
  return finish(client.Post(path, headers, body, "application/x-www-form-urlencoded"));
}

Answer WebClient::post_r(bool https, const std::string& path, const std::string& json,
                         bool send_cookies) {
  httplib::Client client = make_client(sim_, https);
  httplib::Headers headers;
  if (send_cookies && !cookies.empty()) headers.emplace("Cookie", cookie_line());
  // Sends the JSON the way the web client does, as one form field r with the whole text
  // percent-encoded.
  return finish(
      client.Post(path, headers, "r=" + url_encode_all(json), "application/x-www-form-urlencoded"));
}

// Failures here are EXPECTs, so a broken step is recorded and later fields may come back empty;
// the Session fixture's SetUp asserts on psessionid and vfwebqq.
WebClient::Login WebClient::login(const SimControl& control) {
  Login out;
  Answer qr = get(true, "/ptqrshow?appid=501004106&e=0&l=M&s=5&d=72&v=4&t=0.1234567890123456");
  EXPECT_TRUE(qr.ok && qr.status == 200) << qr.error;
  // The QR response sets qrsig; operator[] stores an empty value if the cookie is missing.
  out.qrsig = cookies["qrsig"];
  EXPECT_EQ(control.scan(), "");
  EXPECT_EQ(control.confirm(), "");
  Answer poll = get(true, "/ptqrlogin?ptqrtoken=" + ptqrtoken_for(out.qrsig) +
                              "&webqq_type=10&remember_uin=1&login2qq=1&aid=501004106"
                              "&u1=http%3A%2F%2F127.0.0.1%2Fproxy.html%3Flogin2qq%3D1%26webqq_"
                              "type%3D10&ptredirect=0&ptlang=2052&daid=164&from_ui=1&pttype=1"
                              "&dumy=&fp=loginerroralert&action=0-0-24170&mibao_css=m_webqq"
                              "&t=undefined&g=1&js_type=0&js_ver=10199&login_sig=&pt_randsalt=0");
  // The ptuiCB callback in the poll answer carries the check_sig link, which must start with the
  // simulator's own HTTP URL.
  out.check_sig_link = between(poll.body, "ptuiCB('0','0','", "'");
  std::string prefix = sim_.http_url();
  EXPECT_EQ(out.check_sig_link.rfind(prefix + "/check_sig?", 0), 0u) << poll.body;
  get(false, out.check_sig_link.substr(prefix.size()));
  out.ptwebqq = cookies["ptwebqq"];
  Answer vf = get(false, "/api/getvfwebqq?ptwebqq=" + out.ptwebqq +
                             "&clientid=53999199&psessionid=&t=1488961234567");
  out.vfwebqq = between(vf.body, "vfwebqq\":\"", "\"");
  Answer l2 = post_r(false, "/channel/login2",
                     "{\"ptwebqq\":\"" + out.ptwebqq +
                         "\",\"clientid\":53999199,\"psessionid\":\"\",\"status\":\"online\"}");
  out.psessionid = between(l2.body, "psessionid\":\"", "\"");
  // The uin is kept as the text before the next comma.
  out.uin = between(l2.body, "uin\":", ",");
  return out;
}

}  // namespace tarnwick::test
