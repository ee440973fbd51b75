// Injected faults, hostile input, resets, shutdown under load and the demo run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "web_client.h"

namespace tarnwick::test {
namespace {

// Sends raw bytes on a fresh connection and returns the answer's head (or what came before
// the server closed the connection or a second passed).
std::string raw_exchange(int port, const std::string& bytes) {
  // The descriptor is closed on every path, including a failed connect, which returns the empty
  // text.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The one-second SO_RCVTIMEO makes a stalled recv fail instead of blocking, so a server that
    // never answers costs about a second per recv.
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // MSG_NOSIGNAL keeps a send to a peer that has already closed from raising SIGPIPE and ending
    // the test process. The send result is ignored because only the answer, or its absence, is
    // checked.
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t n;
    // The blank-line check runs before each recv, so reading stops once the head is complete. Part
    // of a body can still trail the head in the result.
    while (got.find("\r\n\r\n") == std::string::npos && (n = recv(fd, buf, sizeof buf, 0)) > 0)
      got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

// Every test starts a simulator that holds polls 300 ms and logs in once, so session tokens are at
// hand. Members are built in declaration order, and control and web are built from sim, so sim
// must stay declared first.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok()) << sim.error();
    login = web.login(control);
    ASSERT_FALSE(login.psessionid.empty());
  }
  SimProcess sim{{"--poll-hold-ms", "300"}};
  SimControl control{sim};
  WebClient web{sim};
  WebClient::Login login;
};

// Runs each of the four fault kinds on both the plain and the TLS port. A fault armed for two
// requests hits exactly the next two and the third succeeds. Each request has a different ?t=
// query and is still hit, so a fault matches the path without its query.
TEST_F(Faults, EachKindOnTheNextRequestsOfAPath) {
  const std::string path = "/api/get_self_info2";
  for (bool https : {false, true}) {
    struct Case {
      const char* kind;
      std::function<void(const Answer&)> check;
    } cases[] = {
        {"empty",
         [](const Answer& a) {
           EXPECT_TRUE(a.ok);
           EXPECT_EQ(a.status, 200);
           EXPECT_EQ(a.body, "");
         }},
        {"close", [](const Answer& a) { EXPECT_FALSE(a.ok) << a.status << " " << a.body; }},
        {"garbage",
         [](const Answer& a) {
           EXPECT_TRUE(a.ok);
           EXPECT_FALSE(a.body.empty());
           EXPECT_TRUE(nlohmann::json::parse(a.body, nullptr, false).is_discarded());
         }},
        {"http500", [](const Answer& a) { EXPECT_EQ(a.status, 500); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + (https ? " https" : " http"));
      // Control calls return the empty text on success and an error message otherwise.
      ASSERT_EQ(control.inject_fault(path, c.kind, 2), "");
      c.check(web.get(https, path + "?t=1"));
      c.check(web.get(https, path + "?t=2"));
      // retcode "0" is the success code, so a third faulted answer would fail here.
      EXPECT_EQ(retcode(web.get(https, path + "?t=3")), "0") << "the fault outlived its count";
    }
  }
  // Faults stay on their own path.
  ASSERT_EQ(control.inject_fault(path, "http500"), "");
  // This request carries valid session tokens, so it answers 200 while the un-counted http500
  // fault is still armed on the other path, which the next line confirms.
  EXPECT_EQ(web.get(false, "/api/get_discus_list?psessionid=" + login.psessionid +
                               "&vfwebqq=" + login.vfwebqq)
                .status,
            200);
  EXPECT_EQ(web.get(false, path).status, 500);

  // A body that leaves out the count and the delay means one fault, at once.
  httplib::Client raw(sim.http_url());
  auto res = raw.Post("/sim/fault", "{\"path\":\"" + path + "\",\"kind\":\"http500\"}",
                      "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // Exactly one 500 and then success at t=5 shows that a missing count means one.
  EXPECT_EQ(web.get(false, path + "?t=4").status, 500);
  EXPECT_EQ(retcode(web.get(false, path + "?t=5")), "0");
}

// The 1500 ms delay is checked against 1480, leaving 20 ms of slack. The second request, made
// after the one-shot fault is spent, must come back in under that.
TEST_F(Faults, SlowAnswerThenNormal) {
  // Wide margins: sanitizer builds on a busy two-core machine are slow, never this slow.
  ASSERT_EQ(control.inject_fault("/api/get_self_info2", "slow", 1, 1500), "");
  auto start = Clock::now();
  Answer a = web.get(false, "/api/get_self_info2?t=1");
  EXPECT_GE(ms_since(start), 1480);
  EXPECT_EQ(retcode(a), "0");
  start = Clock::now();
  web.get(false, "/api/get_self_info2?t=1");
  EXPECT_LT(ms_since(start), 1480);
}

TEST_F(Faults, GarbageRequestsGetErrorsAndTheServerStaysUp) {
  // A binary, TLS-like request line must get a well-formed 400 rather than a dropped connection.
  std::string bad_line = raw_exchange(sim.http_port(), "\x16\x03\x01\x02garbage\r\n\r\n");
  EXPECT_EQ(bad_line.rfind("HTTP/1.1 400", 0), 0u) << bad_line;
  // The next three exchanges are sent only for their effect on the server: 20000 bytes with no
  // line end, plain HTTP on the TLS port, and a Content-Length that never arrives. Their answers
  // are not checked. The last one waits out the one-second receive timeout.
  raw_exchange(sim.http_port(), std::string(20000, 'A'));
  raw_exchange(sim.https_port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");  // plain text on TLS
  raw_exchange(sim.http_port(), "POST /channel/poll2 HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n");
  std::string long_uri = raw_exchange(
      sim.http_port(), "GET /ptqrlogin?" + std::string(10000, 'x') + " HTTP/1.1\r\n\r\n");
  // A 10000-character query must get 414.
  EXPECT_NE(long_uri.find(" 414 "), std::string::npos) << long_uri.substr(0, 40);

  // 5 << 20 is 5242880 bytes. Either the connection breaks or the server answers 413.
  Answer huge = web.post_raw(false, "/channel/send_buddy_msg2", std::string(5 << 20, 'r'));
  EXPECT_TRUE(!huge.ok || huge.status == 413) << huge.status;
  Answer unknown = web.get(false, "/no/such/path");
  EXPECT_EQ(unknown.status, 404);
  // An unknown path gets 404 with a JSON retcode of 100001 and is still counted by request_count.
  EXPECT_EQ(retcode(unknown), "100001");
  Answer wrong_method = web.get(true, "/channel/poll2");
  EXPECT_EQ(wrong_method.status, 404);
  EXPECT_EQ(control.request_count("/no/such/path"), 1u);

  // Each malformed form body must still get a well-formed answer with retcode 100001 on every
  // channel path. The NUL case passes an explicit length of 5 because the const char* constructor
  // would stop at the first NUL and leave only "r=".
  struct Case {
    const char* name;
    std::string body;
    const char* retcode;
  } bodies[] = {
      {"no r", "x=1", "100001"},
      {"empty", "", "100001"},
      {"r not JSON", "r=hello", "100001"},
      {"r a JSON array", "r=%5B1%5D", "100001"},
      {"broken escape", "r=%7B%2", "100001"},
      {"nul bytes", std::string("r=\0\0\0", 5), "100001"},
  };
  for (const Case& c : bodies) {
    for (const char* path : {"/channel/login2", "/channel/poll2", "/channel/send_buddy_msg2",
                             "/api/get_user_friends2", "/channel/get_recent_list2"}) {
      Answer a = web.post_raw(true, path, c.body);
      ASSERT_TRUE(a.ok) << c.name << " " << path;
      EXPECT_EQ(retcode(a), c.retcode) << c.name << " " << path << ": " << a.body;
    }
  }

  // The control API refuses bad input with 4xx and keeps going.
  httplib::Client raw(sim.http_url());
  struct Control {
    const char* path;
    const char* body;
  } controls[] = {
      {"/sim/message", "{not json"},
      {"/sim/message", "{\"from\":\"x\",\"text\":\"a\"}"},
      {"/sim/message", "{\"messages\":[]}"},
      {"/sim/message", "{\"text\":5}"},
      {"/sim/fault", "{\"path\":\"/x\",\"kind\":\"empty\",\"count\":0}"},
      {"/sim/fault", "{\"path\":\"x\",\"kind\":\"empty\"}"},
      {"/sim/fault", "{\"path\":\"/x\",\"kind\":\"slow\",\"delay_ms\":-1}"},
      {"/sim/config", "{\"poll_hold_ms\":\"fast\"}"},
      {"/sim/config", "{\"friends\":10001}"},
      {"/sim/config", "[1,2]"},
      {"/sim/scan", "\"\xff\xfe\""},
  };
  // Each bad control request must be refused with a 4xx status, never a 5xx and never a dropped
  // connection.
  for (const Control& c : controls) {
    auto res = raw.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res) << c.path << " " << c.body;
    EXPECT_GE(res->status, 400) << c.path << " " << c.body;
    EXPECT_LT(res->status, 500) << c.path << " " << c.body;
  }
  // A non-numeric since and a negative wait_ms on /sim/sent are tolerated and answered 200.
  auto res = raw.Get("/sim/sent?since=abc&wait_ms=-5");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // A normal API call and a status call after all of the above show the server is still serving.
  EXPECT_EQ(retcode(web.get(false, "/api/get_self_info2?t=1")), "0");
  ASSERT_TRUE(control.status());
}

// Changes the config, arms a five-shot fault and queues a message, then checks that reset clears
// all of it: no login, no active session, nothing queued, no request counts and an empty
// conversation. The old session then gets 200 with retcode 103, not the 500 the fault would have
// given.
TEST_F(Faults, ResetForgetsTheSessionAndEverythingRecorded) {
  ASSERT_EQ(control.configure({.poll_hold_ms = 50}), "");
  ASSERT_EQ(control.inject_fault("/channel/poll2", "http500", 5), "");
  // front() requires the simulator to have at least one friend.
  ASSERT_EQ(control.send_friend_message(control.friends()->front().uin, "x"), "");
  ASSERT_EQ(control.reset(), "");
  auto status = control.status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->has_login);
  EXPECT_FALSE(status->session_active);
  EXPECT_EQ(status->queued, 0u);
  EXPECT_TRUE(control.request_counts()->empty());
  EXPECT_TRUE(control.conversation()->empty());
  // No fault left; the session is gone.
  Answer poll =
      web.post_r(true, "/channel/poll2",
                 "{\"ptwebqq\":\"" + login.ptwebqq + "\",\"clientid\":53999199,\"psessionid\":\"" +
                     login.psessionid + "\",\"key\":\"\"}");
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(retcode(poll), "103");
}

// Holds 24 polls at once for up to a minute, half over TLS. While they are held the control API
// must still answer, one friend message must release exactly one poll, and stopping the simulator
// must end the other 23 promptly.
TEST_F(Faults, ManyHeldPollsLeaveRoomForControlAndEndOnShutdown) {
  ASSERT_EQ(control.configure({.poll_hold_ms = 60000}), "");
  const std::string body = "{\"ptwebqq\":\"" + login.ptwebqq +
                           "\",\"clientid\":53999199,\"psessionid\":\"" + login.psessionid +
                           "\",\"key\":\"\"}";
  std::atomic<int> answered{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 24; ++i) {
    // Each thread builds its own client and copies the logged-in cookies into it, so no client is
    // used from two threads. answered is atomic because all 24 threads increment it.
    pollers.emplace_back([&, i] {
      WebClient mine(sim);
      mine.cookies = web.cookies;
      mine.post_r(i % 2 == 0, "/channel/poll2", body);
      ++answered;
    });
  }
  // Wait until every poll is being held, then the control API must still answer.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  // Checks the request count every 10 ms for up to 10 s, because the threads reach the server in
  // no fixed order.
  while (control.request_count("/channel/poll2") < 24 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(control.request_count("/channel/poll2"), 24u);
  EXPECT_TRUE(control.status());
  ASSERT_EQ(control.send_friend_message(control.friends()->front().uin, "one"), "");
  // Exactly one held poll takes the message.
  deadline = Clock::now() + std::chrono::seconds(10);
  while (answered < 1 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(answered.load(), 1);

  auto start = Clock::now();
  // stop must release every held poll. The joins then return, and all 24 threads have counted
  // their answer.
  sim.stop();
  for (auto& t : pollers) t.join();
  // The polls are held for a minute; ending well before that shows shutdown did not wait.
  EXPECT_LT(ms_since(start), 10000) << "shutdown waited for the held polls";
  EXPECT_EQ(answered.load(), 24);
}

// In demo mode the simulator confirms the QR login by itself. The test fetches the QR image, then
// polls ptqrlogin every 200 ms for up to 15 s until the code is 0. It then follows the check_sig
// link, does the channel login and one poll, which must bring one of the demo's three texts.
TEST(Demo, ConfirmsByItselfAndFriendsTalk) {
  SimProcess sim({"--demo", "--poll-hold-ms", "10000"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  WebClient web(sim);
  ASSERT_TRUE(web.get(true, "/ptqrshow?appid=501004106&t=0.1").ok);
  std::string code;
  std::string body;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (code != "0" && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    body =
        web.get(true, "/ptqrlogin?aid=501004106&ptqrtoken=" + ptqrtoken_for(web.cookies["qrsig"]))
            .body;
    code = between(body, "ptuiCB('", "'");
  }
  ASSERT_EQ(code, "0") << body;
  std::string link = between(body, "ptuiCB('0','0','", "'");
  // The link is absolute, and stripping the http base URL leaves the path and query that web.get
  // expects.
  web.get(false, link.substr(sim.http_url().size()));
  std::string ptwebqq = web.cookies["ptwebqq"];
  web.get(false, "/api/getvfwebqq?ptwebqq=" + ptwebqq);
  Answer l2 = web.post_r(false, "/channel/login2",
                         "{\"ptwebqq\":\"" + ptwebqq + "\",\"clientid\":53999199}");
  std::string psessionid = between(l2.body, "psessionid\":\"", "\"");
  ASSERT_FALSE(psessionid.empty()) << l2.body;
  Answer poll =
      web.post_r(true, "/channel/poll2",
                 "{\"ptwebqq\":\"" + ptwebqq + "\",\"clientid\":53999199,\"psessionid\":\"" +
                     psessionid + "\",\"key\":\"\"}");
  // The message text is cut out of the poll body between two fixed markers, so a change in the
  // body's layout shows up here as a wrong text.
  std::string text = between(poll.body, "]}],\"", "\"],");
  EXPECT_TRUE(text == "你好" || text == "help" || text == "时间") << poll.body;
}

}  // namespace
}  // namespace tarnwick::test
