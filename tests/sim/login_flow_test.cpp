// The login server's side: the QR code, its state machine as ptqrlogin reports it, and
// check_sig's cookies and redirect.
#include <gtest/gtest.h>

#include "web_client.h"

namespace tarnwick::test {
namespace {

// The QR image request that starts each login in these tests.
const char* kQrShow = "/ptqrshow?appid=501004106&e=0&l=M&s=5&d=72&v=4&t=0.1234567890123456";

// Builds a ptqrlogin poll with the given token and aid. Every other field of the query is fixed.
std::string poll_target(const std::string& token, const std::string& aid = "501004106") {
  return "/ptqrlogin?ptqrtoken=" + token + "&webqq_type=10&remember_uin=1&login2qq=1&aid=" + aid +
         "&u1=http%3A%2F%2F127.0.0.1%2Fproxy.html%3Flogin2qq%3D1%26webqq_type%3D10"
         "&ptredirect=0&ptlang=2052&daid=164&from_ui=1&pttype=1&dumy=&fp=loginerroralert"
         "&action=0-0-24170&mibao_css=m_webqq&t=undefined&g=1&js_type=0&js_ver=10199"
         "&login_sig=&pt_randsalt=0";
}

// Polls with the token derived from the client's current qrsig cookie and returns the first quoted
// field of the ptuiCB(...) answer. The ok check is an EXPECT, so a failed request yields an empty
// code rather than ending the caller.
std::string poll_code(WebClient& web, bool https = true) {
  Answer a = web.get(https, poll_target(ptqrtoken_for(web.cookies["qrsig"])));
  EXPECT_TRUE(a.ok) << a.error;
  return between(a.body, "ptuiCB('", "'");
}

// Each test gets a fresh simulator with no login in progress.
class LoginFlow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ok()) << sim.error(); }
  SimProcess sim;
  SimControl control{sim};
  WebClient web{sim};
};

TEST_F(LoginFlow, QrImageIsAPngWithAQrsigCookie) {
  Answer qr = web.get(true, kQrShow);
  ASSERT_TRUE(qr.ok) << qr.error;
  EXPECT_EQ(qr.status, 200);
  ASSERT_GT(qr.body.size(), 8u);
  // The first eight bytes must be the PNG signature. The explicit length keeps the embedded
  // control bytes in the string.
  EXPECT_EQ(qr.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string set_cookie;
  // Every Set-Cookie header is joined so the attribute checks do not depend on which header
  // carries qrsig.
  for (auto [it, end] = qr.headers.equal_range("Set-Cookie"); it != end; ++it)
    set_cookie += it->second;
  EXPECT_NE(set_cookie.find("qrsig="), std::string::npos);
  EXPECT_NE(set_cookie.find("PATH=/"), std::string::npos);
  EXPECT_NE(set_cookie.find("DOMAIN=127.0.0.1"), std::string::npos);
  std::string first = web.cookies["qrsig"];
  EXPECT_GE(first.size(), 32u);

  // Every fetch starts a new login with a new qrsig; the old one then reads as expired.
  WebClient other(sim);
  other.get(false, kQrShow);
  EXPECT_NE(other.cookies["qrsig"], first);
  // The replaced login now reads 65 and the newer one 66, so only one QR login is pending at a
  // time.
  EXPECT_EQ(poll_code(web), "65");
  EXPECT_EQ(poll_code(other), "66");

  // A bad appid is still answered, with a 400, rather than the connection being dropped.
  Answer bad = web.get(true, "/ptqrshow?appid=1");
  EXPECT_TRUE(bad.ok);
  EXPECT_EQ(bad.status, 400);
}

// Walks the codes a poll reports: 66 while waiting, 67 after a scan and 0 after confirm. The 0
// answer carries a check_sig link on the plain port that names the uin from status, and the answer
// ends with the nick.
TEST_F(LoginFlow, StateMachineFromWaitingToConfirmed) {
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  EXPECT_EQ(poll_code(web), "66");
  EXPECT_EQ(poll_code(web, false), "66");  // both ports serve every path
  ASSERT_EQ(control.scan(), "");
  EXPECT_EQ(poll_code(web), "67");
  EXPECT_NE(control.scan(), "") << "scanning twice must be refused";
  ASSERT_EQ(control.confirm(), "");
  Answer done = web.get(true, poll_target(ptqrtoken_for(web.cookies["qrsig"])));
  EXPECT_EQ(between(done.body, "ptuiCB('", "'"), "0");
  std::string link = between(done.body, "ptuiCB('0','0','", "'");
  EXPECT_EQ(link.rfind(sim.http_url() + "/check_sig?", 0), 0u) << done.body;
  auto status = control.status();
  ASSERT_TRUE(status);
  EXPECT_NE(link.find("uin=" + std::to_string(status->uin) + "&"), std::string::npos);
  EXPECT_NE(done.body.find("'" + status->nick + "');"), std::string::npos) << done.body;
}

// Every bad poll gets a non-empty code outside the four login states. None of them changes the
// login, since a good poll afterwards still reads 66.
TEST_F(LoginFlow, WrongOrMissingTokenGetsAnErrorCode) {
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  std::string qrsig = web.cookies["qrsig"];
  std::string good = ptqrtoken_for(qrsig);
  // The good token is parsed as an unsigned number and raised by one, giving a token that is close
  // but wrong.
  std::string off_by_one = std::to_string(std::stoul(good) + 1);
  struct Case {
    const char* name;
    std::string target;
    bool cookies;
  } cases[] = {
      {"wrong token", poll_target(off_by_one), true},
      {"token of the empty text", poll_target("0"), true},
      {"no qrsig cookie", poll_target(good), false},
      {"wrong aid", poll_target(good, "1"), true},
      {"no query at all", "/ptqrlogin", true},
  };
  for (const Case& c : cases) {
    Answer a = web.get(true, c.target, c.cookies);
    ASSERT_TRUE(a.ok) << c.name;
    std::string code = between(a.body, "ptuiCB('", "'");
    EXPECT_FALSE(code.empty()) << c.name << ": " << a.body;
    for (const char* reserved : {"0", "65", "66", "67"}) EXPECT_NE(code, reserved) << c.name;
  }
  EXPECT_EQ(poll_code(web), "66") << "a bad poll must not disturb the login";
}

// Ends a pending code in four ways, each reading 65 or 68. First, natural expiry after a 3000 ms
// lifetime, polled every 100 ms for up to 30 s. Then the expire_qr control call, a refusal after a
// scan (68), and the qr_expire fault.
TEST_F(LoginFlow, ExpiryRefusalAndTheExpiryFault) {
  // A lifetime that the first poll, sent right after the fetch, cannot outlast even on a
  // loaded machine; then polls until the code has expired.
  ASSERT_EQ(control.configure({.qr_lifetime_ms = 3000}), "");
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  EXPECT_EQ(poll_code(web), "66");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string code = poll_code(web);
  while (code == "66" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    code = poll_code(web);
  }
  EXPECT_EQ(code, "65");
  EXPECT_NE(control.scan(), "") << "an expired code cannot be scanned";

  // The control call expires the pending code at once.
  ASSERT_EQ(control.configure({.qr_lifetime_ms = 120000}), "");
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  EXPECT_EQ(poll_code(web), "66");
  ASSERT_EQ(control.expire_qr(), "");
  EXPECT_EQ(poll_code(web), "65");

  ASSERT_EQ(control.configure({.qr_lifetime_ms = 120000}), "");
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  ASSERT_EQ(control.scan(), "");
  ASSERT_EQ(control.refuse(), "");
  std::string refused = poll_code(web);
  EXPECT_EQ(refused, "68");

  // The 120 s lifetime still holds, so the 65 here can only come from the fault.
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  ASSERT_EQ(control.inject_fault("/ptqrlogin", "qr_expire"), "");
  EXPECT_EQ(poll_code(web), "65");
}

// Finishes a login, then checks check_sig. A tampered signature gets 403 and sets no cookies. The
// genuine link gets a 302 to proxy.html, sets ptwebqq (64 characters), p_skey and skey, and
// deletes qrsig by sending it as "deleted". A second use of the same link gets 403.
TEST_F(LoginFlow, CheckSigSetsCookiesAndRedirectsWithoutBeingFollowed) {
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  ASSERT_EQ(control.scan(), "");
  ASSERT_EQ(control.confirm(), "");
  Answer done = web.get(true, poll_target(ptqrtoken_for(web.cookies["qrsig"])));
  std::string link = between(done.body, "ptuiCB('0','0','", "'");
  std::string target = link.substr(sim.http_url().size());

  // A tampered signature is refused and sets nothing.
  std::string tampered = target;
  // 7 is the length of "ptsigx=", so this flips the low bit of the value's first character.
  tampered[tampered.find("ptsigx=") + 7] ^= 1;
  Answer bad = web.get(false, tampered);
  EXPECT_EQ(bad.status, 403);
  EXPECT_FALSE(bad.headers.count("Set-Cookie"));

  Answer sig = web.get(false, target);
  ASSERT_TRUE(sig.ok) << sig.error;
  EXPECT_EQ(sig.status, 302);
  std::string location = sig.headers.find("Location")->second;
  EXPECT_EQ(location, sim.http_url() + "/proxy.html?login2qq=1&webqq_type=10");
  EXPECT_EQ(web.cookies["ptwebqq"].size(), 64u);
  EXPECT_FALSE(web.cookies["p_skey"].empty());
  EXPECT_FALSE(web.cookies["skey"].empty());
  EXPECT_EQ(web.cookies.count("qrsig"), 0u) << "check_sig deletes qrsig";
  std::string raw;
  for (auto [it, end] = sig.headers.equal_range("Set-Cookie"); it != end; ++it)
    raw += it->second + "\n";
  EXPECT_NE(raw.find("qrsig=deleted;"), std::string::npos) << raw;

  // The signature is good once; the Location was never requested.
  web.cookies["qrsig"] = "whatever";
  EXPECT_EQ(web.get(false, target).status, 403);
  // Three check_sig requests: the tampered one, the genuine one and the replay. proxy.html stays
  // at 0 because the client does not follow the redirect; the count becomes 1 only when it is
  // requested by hand.
  EXPECT_EQ(control.request_count("/check_sig"), 3u);
  EXPECT_EQ(control.request_count("/proxy.html"), 0u);
  web.get(false, "/proxy.html?login2qq=1&webqq_type=10");
  EXPECT_EQ(control.request_count("/proxy.html"), 1u);
}

// check_sig_host replaces the host in the link but keeps the plain http port. configure refuses a
// host containing a quote or a slash.
TEST_F(LoginFlow, CheckSigHostSettingNamesAForeignHost) {
  ASSERT_EQ(control.configure({.check_sig_host = "evil.example"}), "");
  ASSERT_TRUE(web.get(true, kQrShow).ok);
  ASSERT_EQ(control.scan(), "");
  ASSERT_EQ(control.confirm(), "");
  Answer done = web.get(true, poll_target(ptqrtoken_for(web.cookies["qrsig"])));
  std::string link = between(done.body, "ptuiCB('0','0','", "'");
  EXPECT_EQ(link.rfind("http://evil.example:" + std::to_string(sim.http_port()) + "/check_sig?", 0),
            0u)
      << link;
  EXPECT_NE(control.configure({.check_sig_host = "bad'host/x"}), "");
}

// A full login yields a vfwebqq of 80 characters, a psessionid of 160 and the uin that status
// reports, and status shows the channel login.
TEST_F(LoginFlow, FullLoginGivesTokensCutByTheBotsMarkers) {
  auto login = web.login(control);
  EXPECT_EQ(login.vfwebqq.size(), 80u);
  EXPECT_EQ(login.psessionid.size(), 160u);
  auto status = control.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(login.uin, std::to_string(status->uin));
  EXPECT_TRUE(status->channel_login);
}

}  // namespace
}  // namespace tarnwick::test
