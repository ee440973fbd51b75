// The web API and channel servers after login: session checks, friends, long poll, sends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "sim/protocol_hash.h"
#include "web_client.h"

namespace tarnwick::test {
namespace {

// Fixture whose simulator holds each poll for 400 ms; SetUp logs one WebClient in through the
// whole QR flow and keeps its session values and the simulator's friend list for every test.
class Session : public ::testing::Test {
 protected:
  // An ASSERT inside SetUp ends the test before its body runs, so no test body sees a failed
  // start, a login without psessionid or vfwebqq, or an empty friend list.
  void SetUp() override {
    ASSERT_TRUE(sim.ok()) << sim.error();
    login = web.login(control);
    ASSERT_FALSE(login.psessionid.empty());
    ASSERT_FALSE(login.vfwebqq.empty());
    auto f = control.friends();
    ASSERT_TRUE(f && !f->empty());
    friends = *f;
  }
  // An empty argument means the fixture's own psessionid, so callers can pass another session's id
  // (the renewed or second login) or a wrong one such as "nope".
  std::string poll_json(const std::string& psessionid = {}) const {
    return "{\"ptwebqq\":\"" + login.ptwebqq + "\",\"clientid\":53999199,\"psessionid\":\"" +
           (psessionid.empty() ? login.psessionid : psessionid) + "\",\"key\":\"\"}";
  }
  // to and msg_id are pasted in unquoted, so a case can pass a quoted string or "-5" to test type
  // checks; text_json must itself parse as JSON, and the content array holds it followed by a font
  // entry.
  std::string send_json(const std::string& to, const std::string& text_json,
                        const std::string& msg_id = "12340001") const {
    // The content member is the text of a JSON array, itself escaped as a JSON string.
    nlohmann::json content = nlohmann::json::array(
        {nlohmann::json::parse(text_json),
         {"font", {{"name", "宋体"}, {"size", 10}, {"style", {0, 0, 0}}, {"color", "000000"}}}});
    // The content array is dumped to text, and that text is dumped again as a JSON string, so its
    // inner quotes arrive escaped, as in "[\"x\",...]".
    return "{\"to\":" + to + ",\"content\":" + nlohmann::json(content.dump()).dump() +
           ",\"face\":0,\"clientid\":53999199,\"msg_id\":" + msg_id + ",\"psessionid\":\"" +
           login.psessionid + "\"}";
  }

  // A 400 ms hold keeps the empty-poll test short; tests that need to watch a hold end early first
  // raise it to 20000 ms through control.configure.
  SimProcess sim{{"--poll-hold-ms", "400"}};
  SimControl control{sim};
  WebClient web{sim};
  WebClient::Login login;
  std::vector<SimFriend> friends;
};

// Each case spoils or drops one session value: a wrong psessionid answers 103, a wrong or missing
// vfwebqq answers 100000, and calls with every value right answer 0.
TEST_F(Session, FollowUpCallsCheckEveryValue) {
  // q begins with "&", so it is appended to targets that already start their query with "?x=1".
  std::string q =
      "&clientid=53999199&psessionid=" + login.psessionid + "&vfwebqq=" + login.vfwebqq + "&t=1";
  struct Case {
    const char* name;
    std::string target;
    const char* retcode;
  } cases[] = {
      {"discus ok", "/api/get_discus_list?x=1" + q, "0"},
      {"discus wrong psessionid",
       "/api/get_discus_list?clientid=53999199&psessionid=x&vfwebqq=" + login.vfwebqq, "103"},
      {"discus wrong vfwebqq",
       "/api/get_discus_list?clientid=53999199&psessionid=" + login.psessionid + "&vfwebqq=x",
       "100000"},
      {"self info", "/api/get_self_info2?t=1", "0"},
      {"online buddies ok", "/channel/get_online_buddies2?x=1" + q, "0"},
      {"online buddies no vfwebqq",
       "/channel/get_online_buddies2?clientid=53999199&psessionid=" + login.psessionid, "100000"},
      {"getvfwebqq wrong ptwebqq", "/api/getvfwebqq?ptwebqq=abc&clientid=53999199", "100000"},
  };
  for (const Case& c : cases) {
    // The first argument false selects the plain HTTP port; every case goes to the same server.
    Answer a = web.get(false, c.target);
    // ok reports only that an HTTP answer came back; the retcode in the body is checked on the
    // next line.
    ASSERT_TRUE(a.ok) << c.name;
    EXPECT_EQ(retcode(a), c.retcode) << c.name << ": " << a.body;
  }
  // get_recent_list2 takes its values as a form field r holding JSON, and it applies the same
  // vfwebqq check.
  Answer recent =
      web.post_r(false, "/channel/get_recent_list2",
                 "{\"vfwebqq\":\"" + login.vfwebqq + "\",\"clientid\":53999199,\"psessionid\":\"" +
                     login.psessionid + "\"}");
  EXPECT_EQ(retcode(recent), "0") << recent.body;
  Answer recent_bad = web.post_r(
      false, "/channel/get_recent_list2",
      "{\"vfwebqq\":\"x\",\"clientid\":53999199,\"psessionid\":\"" + login.psessionid + "\"}");
  EXPECT_EQ(retcode(recent_bad), "100000");
}

// Each variant starts from the full cookie jar, spoils one part, and must get 103 from both API
// calls and from the channel poll.
TEST_F(Session, CookiesAreRequiredOnEverySessionCall) {
  auto jar = web.cookies;
  struct Variant {
    const char* name;
    std::function<void(std::map<std::string, std::string>&)> change;
  } variants[] = {
      {"no cookies", [](auto& c) { c.clear(); }},
      {"no p_skey", [](auto& c) { c.erase("p_skey"); }},
      {"stale ptwebqq", [](auto& c) { c["ptwebqq"] = std::string(64, '0'); }},
  };
  for (const Variant& v : variants) {
    // Resetting before every variant keeps the changes from piling up; "no p_skey" would otherwise
    // also run without cookies.
    web.cookies = jar;
    v.change(web.cookies);
    EXPECT_EQ(retcode(web.get(false, "/api/get_self_info2?t=1")), "103") << v.name;
    EXPECT_EQ(retcode(web.get(false, "/api/getvfwebqq?ptwebqq=" + login.ptwebqq)), "103") << v.name;
    EXPECT_EQ(retcode(web.post_r(true, "/channel/poll2", poll_json())), "103") << v.name;
  }
  // With the jar restored, the call answers 0 again, so the refused calls did not end the session.
  web.cookies = jar;
  EXPECT_EQ(retcode(web.get(false, "/api/get_self_info2?t=1")), "0");
}

// The friend list needs a hash computed locally by sim::hash2 from the uin and ptwebqq; a wrong
// hash answers 100000 and no info entries.
TEST_F(Session, FriendListChecksTheHashAndListsEveryFriend) {
  std::string good = sim::hash2(login.uin, login.ptwebqq);
  Answer bad = web.post_r(false, "/api/get_user_friends2",
                          "{\"vfwebqq\":\"" + login.vfwebqq + "\",\"hash\":\"0000000000000000\"}");
  EXPECT_EQ(retcode(bad), "100000");
  EXPECT_EQ(bad.body.find("\"info\""), std::string::npos);

  Answer ok = web.post_r(false, "/api/get_user_friends2",
                         "{\"vfwebqq\":\"" + login.vfwebqq + "\",\"hash\":\"" + good + "\"}");
  // The patterns match raw text with members in this exact order, so each count is the number of
  // friend objects written in that layout.
  std::regex info(R"re(\{"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)\})re");
  std::regex vip(R"re(\{"vip_level":(.*?),"u":(.*?),"is_vip":(.*?)\})re");
  // std::distance over an sregex_iterator counts non-overlapping matches in the body.
  auto n_info = std::distance(std::sregex_iterator(ok.body.begin(), ok.body.end(), info),
                              std::sregex_iterator());
  auto n_vip = std::distance(std::sregex_iterator(ok.body.begin(), ok.body.end(), vip),
                             std::sregex_iterator());
  // Both the info list and the vip list must have one entry per friend reported by the control
  // API.
  EXPECT_EQ(n_info, static_cast<long>(friends.size()));
  EXPECT_EQ(n_vip, static_cast<long>(friends.size()));
  EXPECT_NE(ok.body.find("\"nick\":\"小明\""), std::string::npos);

  // The friend count setting scales the roster, up to the benchmark size.
  ASSERT_EQ(control.configure({.friends = 10000}), "");
  // After the roster grows to 10000 friends, the same hash is still accepted and the vip list
  // holds 10000 entries.
  Answer big = web.post_r(false, "/api/get_user_friends2",
                          "{\"vfwebqq\":\"" + login.vfwebqq + "\",\"hash\":\"" + good + "\"}");
  auto n_big = std::distance(std::sregex_iterator(big.body.begin(), big.body.end(), vip),
                             std::sregex_iterator());
  EXPECT_EQ(n_big, 10000);
}

// With nothing queued, the poll waits out the 400 ms hold and answers exactly retcode 102. The 380
// ms floor allows 20 ms of timer slack, and the 5000 ms ceiling catches a hang.
TEST_F(Session, PollHoldsThenAnswersNoMessage) {
  auto start = Clock::now();
  Answer a = web.post_r(true, "/channel/poll2", poll_json());
  long long took = ms_since(start);
  EXPECT_EQ(a.body, "{\"retcode\":102,\"errmsg\":\"\"}");
  EXPECT_GE(took, 380);
  EXPECT_LT(took, 5000);
}

TEST_F(Session, PollAnswersQueuedMessagesTogetherAndAtOnce) {
  // A 20000 ms hold means the 5000 ms bound passes only if queued messages are answered at once.
  ASSERT_EQ(control.configure({.poll_hold_ms = 20000}), "");
  ASSERT_EQ(control.send_friend_messages({{friends[1].uin, "你好"}, {friends[2].uin, "help"}}), "");
  auto start = Clock::now();
  Answer a = web.post_r(true, "/channel/poll2", poll_json());
  EXPECT_LT(ms_since(start), 5000);
  auto parsed = nlohmann::json::parse(a.body);
  // Both queued messages come back in one answer, in the order they were sent.
  ASSERT_EQ(parsed["result"].size(), 2u) << a.body;
  EXPECT_EQ(parsed["result"][1]["value"]["content"][1], "help");
  // The markers pick the first message's text straight out of the raw body, so this checks the
  // wire form (raw UTF-8 here), not just what a JSON parser decodes.
  EXPECT_EQ(between(a.body, "]}],\"", "\"],"), "你好");
  EXPECT_EQ(between(a.body, "from_uin\":", ","), std::to_string(friends[1].uin));
  // to_uin is a JSON number, while login.uin was cut from login2 text, so it is converted before
  // comparing.
  EXPECT_EQ(parsed["result"][0]["value"]["to_uin"].get<std::uint64_t>(), std::stoull(login.uin));

  // A message that arrives while a poll is held ends the hold at once.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    control.send_friend_message(friends[0].uin, "时间");
  });
  start = Clock::now();
  Answer held = web.post_r(true, "/channel/poll2", poll_json());
  long long took = ms_since(start);
  later.join();
  EXPECT_EQ(between(held.body, "]}],\"", "\"],"), "时间");
  EXPECT_LT(took, 5000);
}

// With a batch of 2 and three queued messages, the first answer carries a and b and the second
// carries c. The second poll does not wait, because c is already queued.
TEST_F(Session, PollBatchLimitLeavesTheRestForTheNextAnswerInOrder) {
  ASSERT_EQ(control.configure({.poll_hold_ms = 20000, .poll_batch = 2}), "");
  ASSERT_EQ(control.send_friend_messages(
                {{friends[0].uin, "a"}, {friends[1].uin, "b"}, {friends[2].uin, "c"}}),
            "");
  auto first = nlohmann::json::parse(web.post_r(true, "/channel/poll2", poll_json()).body);
  auto second = nlohmann::json::parse(web.post_r(true, "/channel/poll2", poll_json()).body);
  ASSERT_EQ(first["result"].size(), 2u);
  ASSERT_EQ(second["result"].size(), 1u);
  EXPECT_EQ(first["result"][0]["value"]["content"][1], "a");
  EXPECT_EQ(first["result"][1]["value"]["content"][1], "b");
  EXPECT_EQ(second["result"][0]["value"]["content"][1], "c");
}

TEST_F(Session, UnicodeEscapeSetting) {
  ASSERT_EQ(control.configure({.unicode_escapes = true}), "");
  ASSERT_EQ(control.send_friend_message(friends[0].uin, u8"你好 \"x\""), "");
  Answer a = web.post_r(true, "/channel/poll2", poll_json());
  EXPECT_EQ(between(a.body, "]}],\"", "\"],"), R"(\u4f60\u597d \"x\")");
  EXPECT_EQ(nlohmann::json::parse(a.body)["result"][0]["value"]["content"][1], "你好 \"x\"");
}

TEST_F(Session, PollWithWrongValuesLosesTheSession) {
  // A wrong psessionid loses the session (103), while a body that is not JSON or has a bad percent
  // escape is a request error (100001).
  EXPECT_EQ(retcode(web.post_r(true, "/channel/poll2", poll_json("nope"))), "103");
  // post_raw sends the body exactly as given, so the r value can be malformed.
  EXPECT_EQ(retcode(web.post_raw(true, "/channel/poll2", "r=%7Bnot json")), "100001");
  EXPECT_EQ(retcode(web.post_raw(true, "/channel/poll2", "r=%ZZ")), "100001");
  // A new login replaces the session: the old psessionid no longer polls.
  std::string old = login.psessionid;
  // A second client logs in on the same simulator; its new psessionid takes the place of the
  // fixture's.
  WebClient second(sim);
  auto fresh = second.login(control);
  ASSERT_NE(fresh.psessionid, old);
  EXPECT_EQ(retcode(web.post_r(true, "/channel/poll2", poll_json())), "103");
}

// A successful send is recognised by "100100" anywhere in the body, not by retcode. The control
// API must then show one record holding the decoded text (quote, full-width colon and newline
// intact), the numeric msg_id, the friend and the webclient transport.
TEST_F(Session, SendIsCheckedDecodedAndRecorded) {
  std::string to = std::to_string(friends[3].uin);
  Answer ok = web.post_r(true, "/channel/send_buddy_msg2",
                         send_json(to, nlohmann::json("回复：\"现在\" 12:00\n").dump()));
  EXPECT_NE(ok.body.find("100100"), std::string::npos) << ok.body;
  auto sent = control.sent_messages();
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->size(), 1u);
  EXPECT_EQ(sent->front().text, "回复：\"现在\" 12:00\n");
  EXPECT_EQ(sent->front().friend_uin, friends[3].uin);
  EXPECT_EQ(sent->front().msg_id, 12340001u);
  // The bound shows the time is in epoch milliseconds, not seconds and not zero.
  EXPECT_GT(sent->front().time_ms, 1500000000000);
  EXPECT_EQ(sent->front().transport, "webclient");

  // Type matters: a quoted msg_id or to, a missing value, or content that is not a JSON array text
  // answers 100001; an unknown or negative recipient answers 100003; a wrong psessionid answers
  // 103. None may report 100100.
  struct Case {
    const char* name;
    std::string body;  // the JSON before URL encoding
    const char* retcode;
  } cases[] = {
      {"msg_id as a string", send_json(to, "\"x\"", "\"1\""), "100001"},
      {"to as a string", send_json("\"" + to + "\"", "\"x\""), "100001"},
      {"not a friend", send_json("12345", "\"x\""), "100003"},
      {"negative recipient", send_json("-5", "\"x\""), "100003"},
      {"empty recipient (bare)", "{\"to\":,\"content\":\"[]\"}", "100001"},
      {"content not JSON",
       "{\"to\":" + to + ",\"content\":\"[\\\"a\\\"\\\"\",\"msg_id\":1,\"psessionid\":\"" +
           login.psessionid + "\"}",
       "100001"},
      {"wrong psessionid",
       "{\"to\":" + to + ",\"content\":\"[\\\"a\\\"]\",\"msg_id\":1,\"psessionid\":\"x\"}", "103"},
  };
  for (const Case& c : cases) {
    Answer a = web.post_r(true, "/channel/send_buddy_msg2", c.body);
    ASSERT_TRUE(a.ok) << c.name;
    EXPECT_EQ(retcode(a), c.retcode) << c.name << ": " << a.body;
    EXPECT_EQ(a.body.find("100100"), std::string::npos) << c.name;
  }
  // Text that is not UTF-8 (GBK bytes for 你好) is refused, not recorded as mojibake.
  std::string gbk_body = "{\"to\":" + to +
                         ",\"content\":\"[\\\"\xC4\xE3\xBA\xC3\\\"]\",\"msg_id\":1," +
                         "\"psessionid\":\"" + login.psessionid + "\"}";
  EXPECT_EQ(retcode(web.post_r(true, "/channel/send_buddy_msg2", gbk_body)), "100001");
  // The count is still 1, so neither the GBK body nor any refused case above was recorded.
  EXPECT_EQ(control.sent_messages()->size(), 1u);
}

TEST_F(Session, EndedSessionAnswersLostAndEndsAWaitingPoll) {
  const std::string login2_json = "{\"ptwebqq\":\"" + login.ptwebqq +
                                  "\",\"clientid\":53999199,\"psessionid\":\"\",\"status\":"
                                  "\"online\"}";
  // Only the channel session: a waiting poll ends at once, polls answer 103, and login2 with
  // the same cookies and ptwebqq gives a new session that polls again.
  ASSERT_EQ(control.configure({.poll_hold_ms = 20000}), "");
  // end_session(true) ends only the channel session, 200 ms into a 20000 ms hold.
  std::thread drop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    control.end_session(true);
  });
  auto start = Clock::now();
  Answer held = web.post_r(true, "/channel/poll2", poll_json());
  drop.join();
  EXPECT_LT(ms_since(start), 5000);
  // The held poll ends early with 102 (no message), not 103; only later polls report the lost
  // session.
  EXPECT_EQ(retcode(held), "102") << held.body;
  EXPECT_EQ(retcode(web.post_r(true, "/channel/poll2", poll_json())), "103");
  Answer renewed = web.post_r(false, "/channel/login2", login2_json);
  // login2 with the old ptwebqq and cookies gives a new psessionid without a new scan.
  std::string psessionid = between(renewed.body, "psessionid\":\"", "\"");
  ASSERT_FALSE(psessionid.empty()) << renewed.body;
  // The hold is lowered so that the renewed session's empty poll answers 102 after 100 ms instead
  // of 20 s.
  ASSERT_EQ(control.configure({.poll_hold_ms = 100}), "");
  EXPECT_EQ(retcode(web.post_r(true, "/channel/poll2", poll_json(psessionid))), "102");

  // The whole session: login2 fails too, until a new scan.
  EXPECT_EQ(control.end_session(false), "");
  EXPECT_EQ(retcode(web.post_r(true, "/channel/poll2", poll_json(psessionid))), "103");
  EXPECT_EQ(retcode(web.post_r(false, "/channel/login2", login2_json)), "103");
  EXPECT_NE(control.end_session(false), "");  // no session left to end
}

TEST_F(Session, ANewLoginEndsAPollOfTheSessionItReplaces) {
  // The held poll belongs to the first login; a second scan replaces the session. The held
  // poll must end empty, so the next message goes to the new session's poll.
  ASSERT_EQ(control.configure({.poll_hold_ms = 20000}), "");
  WebClient second_web{sim};
  WebClient::Login second;
  // The second login runs on another thread 200 ms into the first session's held poll. second is
  // read only after join, which orders the write before the read.
  std::thread relogin([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = second_web.login(control);
  });
  auto start = Clock::now();
  Answer held = web.post_r(true, "/channel/poll2", poll_json());
  relogin.join();
  EXPECT_LT(ms_since(start), 5000);
  EXPECT_EQ(retcode(held), "102") << held.body;
  ASSERT_FALSE(second.psessionid.empty());

  // The message is queued after the old session's poll has ended, so only the new session's poll
  // can take it.
  ASSERT_EQ(control.send_friend_message(friends[0].uin, "ping"), "");
  // Built by hand because poll_json always uses the fixture's ptwebqq.
  const std::string second_poll = "{\"ptwebqq\":\"" + second.ptwebqq +
                                  "\",\"clientid\":53999199,\"psessionid\":\"" + second.psessionid +
                                  "\",\"key\":\"\"}";
  Answer taken = second_web.post_r(true, "/channel/poll2", second_poll);
  EXPECT_EQ(retcode(taken), "0") << taken.body;
  EXPECT_NE(taken.body.find("ping"), std::string::npos) << taken.body;
}

}  // namespace
}  // namespace tarnwick::test
