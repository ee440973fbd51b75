// The OneBot endpoint of the real program over ws:// and wss://: handshakes and tokens,
// meta events, friend messages in both formats, the API, every fault, bounds and shutdown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "sim_control.h"
#include "sim_process.h"
#include "ws_test_client.h"

namespace tarnwick::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// tls chooses between the plain and the TLS OneBot port. The CA path is set either way, and target
// and bearer default to the root path and no bearer token.
WsClientOptions options_for(const SimProcess& sim, bool tls, const std::string& target = "/",
                            const std::string& bearer = {}) {
  WsClientOptions o;
  o.port = tls ? sim.onebot_tls_port() : sim.onebot_port();
  o.tls = tls;
  o.ca_file = sim.ca_path();
  o.target = target;
  o.bearer = bearer;
  return o;
}

// value() with an empty default means a frame that lacks post_type or meta_event_type simply does
// not match.
bool is_meta(const json& j, const char* type) {
  return j.value("post_type", "") == "meta_event" && j.value("meta_event_type", "") == type;
}
bool is_message(const json& j) {
  return j.value("post_type", "") == "message";
}

// Heartbeats are off on the command line, so a client sees only the frames a test provokes. SetUp
// records the logged-in uin as self_id and requires at least three friends, because tests index
// friends[0] through friends[2].
class OneBotEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto s = control.status();
    ASSERT_TRUE(s);
    self_id = s->uin;
    auto f = control.friends();
    ASSERT_TRUE(f && f->size() >= 3);
    friends = *f;
  }
  // A client on "/" whose lifecycle event has been taken.
  std::unique_ptr<WsTestClient> connect(bool tls = false) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. Taking the lifecycle event here means later next_json calls see only what
    // comes after it.
    auto ws = std::make_unique<WsTestClient>(options_for(sim, tls));
    EXPECT_TRUE(ws->ok()) << ws->error();
    EXPECT_TRUE(ws->next_json(2s, [](const json& j) { return is_meta(j, "lifecycle"); }));
    return ws;
  }

  SimProcess sim{{"--onebot-heartbeat-ms", "0"}};
  SimControl control{sim};
  std::uint64_t self_id = 0;
  std::vector<SimFriend> friends;
};

// With a token configured, every case is tried over ws and wss, and status 101 means the upgrade
// went through. No token gets 401 and a wrong one 403. The header is checked in preference to the
// query, so a bad header fails even beside a good query. The state records where the last token
// came from.
TEST_F(OneBotEndpoint, HandshakeChecksTheTokenBeforeTheSocketOpens) {
  ASSERT_EQ(control.configure_onebot({.token = "s3cret"}), "");
  auto config = control.onebot_config();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->token_set);
  for (bool tls : {false, true}) {
    struct Case {
      const char* name;
      std::string target;
      std::string bearer;
      int status;
      const char* source;
    } cases[] = {
        {"no token", "/", "", 401, "none"},
        {"wrong header", "/", "s3cre", 403, "header"},
        {"wrong query", "/?access_token=nope", "", 403, "query"},
        {"header", "/", "s3cret", 101, "header"},
        {"query", "/event?access_token=s3cret", "", 101, "query"},
        {"header wins over query", "/api?access_token=s3cret", "bad", 403, "header"},
    };
    for (const Case& c : cases) {
      std::string name = std::string(c.name) + (tls ? " (wss)" : " (ws)");
      WsTestClient ws(options_for(sim, tls, c.target, c.bearer));
      EXPECT_EQ(ws.http_status(), c.status) << name << ": " << ws.error();
      EXPECT_EQ(ws.ok(), c.status == 101) << name;
      auto state = control.onebot_state();
      ASSERT_TRUE(state);
      EXPECT_EQ(state->authorized_last, c.status == 101) << name;
      EXPECT_EQ(state->token_source_last, c.source) << name;
    }
  }
  // An unknown path gets 404 even with the right token.
  WsTestClient unknown_path(options_for(sim, false, "/v12", "s3cret"));
  EXPECT_EQ(unknown_path.http_status(), 404);
  auto state = control.onebot_state();
  ASSERT_TRUE(state);
  // 12 handshakes are six cases times two transports, so the /v12 attempt is not counted. 8
  // refusals are the four failing cases times two.
  EXPECT_EQ(state->handshakes, 12u);
  EXPECT_EQ(state->refused, 8u);

  // Without a token every client gets in; the change holds for new connections only.
  ASSERT_EQ(control.configure_onebot({.token = ""}), "");
  EXPECT_TRUE(WsTestClient(options_for(sim, false)).ok());
}

// With 100 ms heartbeats, each client first gets a lifecycle connect event carrying self_id and an
// integer time, then heartbeats carrying the interval and a status with good set to true and an
// online field.
TEST_F(OneBotEndpoint, LifecycleFirstThenHeartbeatsOnEventPathsOnly) {
  ASSERT_EQ(control.configure_onebot({.heartbeat_ms = 100}), "");
  for (bool tls : {false, true}) {
    WsTestClient ws(options_for(sim, tls));
    ASSERT_TRUE(ws.ok()) << ws.error();
    auto first = ws.next_json(2s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_meta(*first, "lifecycle")) << first->dump();
    EXPECT_EQ((*first)["sub_type"], "connect");
    EXPECT_EQ((*first)["self_id"], self_id);
    EXPECT_TRUE((*first)["time"].is_number_integer());
    for (int i = 0; i < 2; ++i) {
      auto beat = ws.next_json(2s);
      ASSERT_TRUE(beat);
      EXPECT_TRUE(is_meta(*beat, "heartbeat")) << beat->dump();
      EXPECT_EQ((*beat)["interval"], 100);
      EXPECT_EQ((*beat)["self_id"], self_id);
      EXPECT_EQ((*beat)["status"]["good"], true);
      EXPECT_TRUE((*beat)["status"].contains("online"));
    }
  }
  // "/api" carries no events at all; "/event" carries them but takes no calls.
  WsTestClient api(options_for(sim, false, "/api"));
  ASSERT_TRUE(api.ok());
  WsTestClient events(options_for(sim, false, "/event/"));
  ASSERT_TRUE(events.ok());
  EXPECT_TRUE(events.next_json(2s, [](const json& j) { return is_meta(j, "lifecycle"); }));
  auto answer = api.call("get_login_info", json::object(), 1, 2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], "ok");
  // /event takes no calls, so no answer comes within 300 ms.
  EXPECT_FALSE(events.call("get_login_info", json::object(), 2, 300ms));
  // After the wait nothing unsolicited is queued on /api: no lifecycle event and no heartbeat.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(api.queued(), 0u);
}

// Each friend message reaches both clients. In array form the text is one text segment, unchanged.
// In string form &, [ and ] become &amp;, &#91; and &#93;. raw_message is the escaped string in
// both formats.
TEST_F(OneBotEndpoint, FriendMessageReachesEveryClientInTheChosenFormat) {
  const std::string text = "a&b [x],1 你好";
  auto plain = connect(false);
  auto secure = connect(true);
  for (const char* format : {"array", "string"}) {
    ASSERT_EQ(control.configure_onebot({.format = format}), "");
    ASSERT_EQ(control.send_friend_message(friends[1].uin, text), "");
    for (WsTestClient* ws : {plain.get(), secure.get()}) {
      auto e = ws->next_json(2s, is_message);
      ASSERT_TRUE(e) << format;
      EXPECT_EQ((*e)["message_type"], "private");
      EXPECT_EQ((*e)["sub_type"], "friend");
      EXPECT_EQ((*e)["user_id"], friends[1].uin);
      EXPECT_EQ((*e)["self_id"], self_id);
      EXPECT_EQ((*e)["sender"]["user_id"], friends[1].uin);
      EXPECT_EQ((*e)["sender"]["nickname"], friends[1].nick);
      EXPECT_TRUE((*e)["message_id"].is_number_integer());
      EXPECT_TRUE((*e)["font"].is_number_integer());
      EXPECT_EQ((*e)["raw_message"], "a&amp;b &#91;x&#93;,1 你好");
      if (std::string(format) == "array") {
        EXPECT_EQ((*e)["message"],
                  json::parse(R"([{"type":"text","data":{"text":"a&b [x],1 你好"}}])"));
      } else {
        EXPECT_EQ((*e)["message"], "a&amp;b &#91;x&#93;,1 你好");
      }
    }
  }
  // The web client's poll queue keeps them too.
  auto status = control.status();
  ASSERT_TRUE(status);
  // Two queued entries: both messages stay in the web poll queue, since no web client polled them.
  EXPECT_EQ(status->queued, 2u);
  EXPECT_EQ(status->onebot_connections, 2u);
}

// Any JSON value given as echo comes back unchanged, and the friend list keeps the order of
// control.friends(), remarks included.
TEST_F(OneBotEndpoint, ApiCallsAnswerWithEchoAndRecordSends) {
  auto ws = connect(true);
  json echo = {{"id", 7}, {"tag", "x"}};
  auto login = ws->call("get_login_info", json::object(), echo, 2s);
  ASSERT_TRUE(login);
  EXPECT_EQ((*login)["status"], "ok");
  EXPECT_EQ((*login)["retcode"], 0);
  EXPECT_EQ((*login)["echo"], echo);
  EXPECT_EQ((*login)["data"]["user_id"], self_id);

  auto list = ws->call("get_friend_list", json::object(), "f", 2s);
  ASSERT_TRUE(list);
  ASSERT_EQ((*list)["data"].size(), friends.size());
  for (std::size_t i = 0; i < friends.size(); ++i) {
    EXPECT_EQ((*list)["data"][i]["user_id"], friends[i].uin);
    EXPECT_EQ((*list)["data"][i]["remark"], friends[i].remark);
  }

  // For each send: with auto_escape false, a string message is parsed, so &#91; and &#93; decode
  // to brackets and an image code is recorded as [image]. With auto_escape true the string is
  // recorded as given. A text segment is taken literally, and a single segment object is accepted
  // as well as an array.
  struct Send {
    json message;
    bool auto_escape;
    const char* recorded;
  } sends[] = {
      {json::parse(R"([{"type":"text","data":{"text":"[CQ:face,id=1] & 1"}}])"), false,
       "[CQ:face,id=1] & 1"},
      {"line one\nline &#91;two&#93;[CQ:image,file=a&#44;b.png]", false,
       "line one\nline [two][image]"},
      {"[CQ:face,id=1] &#91;", true, "[CQ:face,id=1] &#91;"},
      {json::parse(R"({"type":"text","data":{"text":"one segment"}})"), false, "one segment"},
  };
  std::uint64_t to = friends[2].uin;
  int n = 0;
  for (const Send& s : sends) {
    auto answer = ws->call(
        "send_private_msg",
        {{"user_id", to}, {"message", s.message}, {"auto_escape", s.auto_escape}}, ++n, 2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["status"], "ok") << answer->dump();
    EXPECT_TRUE((*answer)["data"]["message_id"].is_number_integer());
  }
  // Sends are recorded in call order, each with the friend and the onebot transport.
  auto sent = control.wait_for_sent(std::size(sends), 2s);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->size(), std::size(sends));
  for (std::size_t i = 0; i < sent->size(); ++i) {
    EXPECT_EQ((*sent)[i].text, sends[i].recorded);
    EXPECT_EQ((*sent)[i].friend_uin, to);
    EXPECT_EQ((*sent)[i].transport, "onebot");
  }

  // An unknown action fails with retcode 1404, and a send to a uin that is not a friend fails.
  auto unknown = ws->call("get_guild_list", json::object(), "u", 2s);
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["status"], "failed");
  EXPECT_EQ((*unknown)["retcode"], 1404);
  auto stranger = ws->call("send_private_msg", {{"user_id", 42}, {"message", "hi"}}, "s", 2s);
  ASSERT_TRUE(stranger);
  EXPECT_EQ((*stranger)["status"], "failed");
  // The JSON is cut off, so its echo cannot be read back. The answer is matched on having a
  // retcode, which is 1400.
  ASSERT_TRUE(ws->send_text("{\"action\": \"get_login_info\", \"echo\": 1"));
  auto broken = ws->next_json(2s, [](const json& j) { return j.contains("retcode"); });
  ASSERT_TRUE(broken);
  EXPECT_EQ((*broken)["retcode"], 1400);
  // None of the failed calls added a recorded send.
  EXPECT_EQ(control.sent_messages()->size(), std::size(sends));

  auto state = control.onebot_state();
  ASSERT_TRUE(state);
  // The count includes the failed send to 42: 4 + 1 = 5.
  EXPECT_EQ(state->api_calls_of("send_private_msg"), std::size(sends) + 1);
  EXPECT_EQ(state->api_calls_of("get_guild_list"), 1u);
}

// Three groups are listed, the first 700001. The group_id is accepted as a number or a string.
// send_msg goes to a group when given a group_id even without a message_type. An at segment is
// recorded as its qq while only the text is kept, and a face code is dropped, leaving "x". Sends
// to an unknown or missing group, with an empty message array or with a numeric message_type all
// fail.
TEST_F(OneBotEndpoint, GroupCallsListTheGroupsAndKeepTheirSends) {
  auto ws = connect(false);
  auto groups = ws->call("get_group_list", json::object(), "g", 2s);
  ASSERT_TRUE(groups);
  ASSERT_TRUE((*groups)["data"].is_array());
  ASSERT_EQ((*groups)["data"].size(), 3u);
  EXPECT_EQ((*groups)["data"][0]["group_id"], 700001);

  const json at_and_text = json::array({{{"type", "at"}, {"data", {{"qq", "42"}}}},
                                        {{"type", "text"}, {"data", {{"text", " hi"}}}}});
  struct Case {
    const char* action;
    json params;
    const char* status;
    const char* recorded;  // the text recorded; nullptr: nothing
  };
  const Case cases[] = {
      {"send_group_msg", {{"group_id", 700001}, {"message", at_and_text}}, "ok", " hi"},
      {"send_msg",
       {{"message_type", "group"}, {"group_id", "700002"}, {"message", "yo"}},
       "ok",
       "yo"},
      {"send_msg", {{"group_id", 700003}, {"message", "[CQ:face,id=1]x"}}, "ok", "x"},
      {"send_group_msg", {{"group_id", 5}, {"message", "x"}}, "failed", nullptr},
      {"send_group_msg", {{"message", "x"}}, "failed", nullptr},
      {"send_group_msg", {{"group_id", 700001}, {"message", json::array()}}, "failed", nullptr},
      {"send_msg",
       {{"message_type", 3}, {"group_id", 700001}, {"message", "x"}},
       "failed",
       nullptr},
  };
  std::vector<std::string> recorded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto answer = ws->call(c.action, c.params, "c", 2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["status"], c.status);
    // Only successful cases add an expected record, so the comparison below also proves that
    // failed sends recorded nothing.
    if (c.recorded != nullptr) recorded.push_back(c.recorded);
  }
  auto sends = control.group_sends();
  ASSERT_TRUE(sends);
  ASSERT_EQ(sends->size(), recorded.size());
  for (std::size_t k = 0; k < recorded.size(); ++k) EXPECT_EQ((*sends)[k].text, recorded[k]);
  EXPECT_EQ((*sends)[0].group_id, 700001u);
  EXPECT_EQ((*sends)[0].at, 42u);
  EXPECT_EQ((*sends)[1].group_id, 700002u);
  EXPECT_EQ((*sends)[1].at, 0u);
  // A reset forgets them.
  ASSERT_EQ(control.reset(), "");
  EXPECT_TRUE(control.group_sends()->empty());
}

// Posted messages arrive as events in list order. With the "first" mention, the string form puts
// the at code before the text with a space. An anonymous message gets sub_type anonymous and an
// anonymous object. Each event gets a different message_id.
TEST_F(OneBotEndpoint, PostedMessagesComeAsEventsInOrderAndABadListSendsNone) {
  auto ws = connect(false);
  const std::string at = "[CQ:at,qq=" + std::to_string(self_id) + "]";
  SimOneBotMessage mentioned{.group_id = 700001, .user_id = 4000001, .text = "hi"};
  mentioned.mention = "first";
  SimOneBotMessage anonymous{.group_id = 700002, .user_id = 4000002, .text = "x"};
  anonymous.anonymous = true;
  SimOneBotMessage from_friend{.type = "private", .user_id = friends[0].uin, .text = "p"};
  ASSERT_EQ(control.configure_onebot({.format = "string"}), "");
  ASSERT_EQ(control.onebot_messages({mentioned, anonymous, from_friend}),
            std::optional<std::size_t>(1));
  auto first = ws->next_json(2s, is_message);
  auto second = ws->next_json(2s, is_message);
  auto third = ws->next_json(2s, is_message);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ((*first)["message_type"], "group");
  EXPECT_EQ((*first)["sub_type"], "normal");
  EXPECT_EQ((*first)["group_id"], 700001);
  EXPECT_EQ((*first)["user_id"], 4000001);
  EXPECT_EQ((*first)["message"], at + " hi");
  EXPECT_EQ((*second)["sub_type"], "anonymous");
  EXPECT_TRUE((*second)["anonymous"].is_object());
  EXPECT_EQ((*second)["message"], "x");
  EXPECT_EQ((*third)["message_type"], "private");
  EXPECT_EQ((*third)["user_id"], friends[0].uin);
  EXPECT_NE((*first)["message_id"], (*second)["message_id"]);

  // In array form a mention in the middle splits the text around its at segment.
  ASSERT_EQ(control.configure_onebot({.format = "array"}), "");
  // In array form the "middle" mention splits "hi" into "h", an at segment for "all", and "i".
  mentioned.mention = "middle";
  mentioned.mention_qq = "all";
  ASSERT_EQ(control.onebot_message(mentioned), std::optional<std::size_t>(1));
  auto middle = ws->next_json(2s, is_message);
  ASSERT_TRUE(middle);
  EXPECT_EQ((*middle)["message"], json::parse(R"([{"type":"text","data":{"text":"h"}},)"
                                              R"({"type":"at","data":{"qq":"all"}},)"
                                              R"({"type":"text","data":{"text":"i"}}])"));

  // One bad message refuses the whole list: none of its events go out.
  SimOneBotMessage no_group{.user_id = 4000001, .text = "lost"};
  SimOneBotMessage bad_place = mentioned;
  bad_place.mention = "aside";
  for (const SimOneBotMessage& bad : {no_group, bad_place}) {
    EXPECT_FALSE(control.onebot_messages({from_friend, bad}));
  }
  // The next event is "after", so the copies of from_friend in the refused lists never went out.
  from_friend.text = "after";
  ASSERT_EQ(control.onebot_message(from_friend), std::optional<std::size_t>(1));
  auto next = ws->next_json(2s, is_message);
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["message"], json::parse(R"([{"type":"text","data":{"text":"after"}}])"));
}

// A refuse fault with count 2 turns away the next two handshakes with 403, one per transport, and
// a third connection succeeds. Hand-made frames go out verbatim to every client, even when they
// are not JSON. A drop closes both connections without a close frame, and the server's connection
// count falls to 0.
TEST_F(OneBotEndpoint, RefuseDropAndHandMadeFrames) {
  ASSERT_TRUE(control.onebot_fault({.kind = "refuse", .count = 2}));
  EXPECT_EQ(WsTestClient(options_for(sim, false)).http_status(), 403);
  EXPECT_EQ(WsTestClient(options_for(sim, true)).http_status(), 403);
  auto a = connect(false);
  auto b = connect(true);

  auto reached = control.onebot_send_frame(u8R"({"post_type":"message","message_type":"group"})");
  ASSERT_TRUE(reached);
  // The send_frame result counts the connections reached: here both clients.
  EXPECT_EQ(*reached, 2u);
  for (WsTestClient* ws : {a.get(), b.get()}) {
    auto frame = ws->next_frame(2s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, R"({"post_type":"message","message_type":"group"})");
  }
  reached = control.onebot_send_frame("not json at all");
  ASSERT_TRUE(reached);
  EXPECT_EQ(a->next_frame(2s)->payload, "not json at all");

  auto dropped = control.onebot_fault({.kind = "drop"});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, 2u);
  for (WsTestClient* ws : {a.get(), b.get()}) {
    EXPECT_TRUE(ws->wait_closed(2s));
    EXPECT_FALSE(ws->got_close_frame()) << "a drop ends without a close frame";
  }
  EXPECT_EQ(control.wait_for_onebot_connections(0, 2s), "");
  EXPECT_TRUE(connect(false)->ok());
}

// Heartbeats stopped by the fault start again, at the new interval, once the heartbeat setting is
// changed. A reset restores the command line's 0, which turns heartbeats off.
TEST_F(OneBotEndpoint, StoppedHeartbeatsResumeWithNewSettings) {
  ASSERT_EQ(control.configure_onebot({.heartbeat_ms = 50}), "");
  auto ws = connect(false);
  ASSERT_TRUE(ws->next_json(2s, [](const json& j) { return is_meta(j, "heartbeat"); }));
  ASSERT_TRUE(control.onebot_fault({.kind = "stop_heartbeats"}));
  // Waits 100 ms and drains anything already queued, so a heartbeat sent before the stop took
  // effect is not taken for one sent after it.
  std::this_thread::sleep_for(100ms);
  while (ws->next_frame(0ms)) {
  }
  EXPECT_FALSE(ws->next_json(400ms)) << "a heartbeat came after the stop";
  ASSERT_EQ(control.configure_onebot({.heartbeat_ms = 60}), "");
  auto beat = ws->next_json(2s, [](const json& j) { return is_meta(j, "heartbeat"); });
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["interval"], 60);

  // A reset puts the command line's settings back: no heartbeats at all.
  ASSERT_EQ(control.reset(), "");
  auto config = control.onebot_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->heartbeat_ms, 0);
  std::this_thread::sleep_for(100ms);
  while (ws->next_frame(0ms)) {
  }
  EXPECT_FALSE(ws->next_json(300ms));
}

// The garbage fault sends five frames in order: text that is not JSON, a binary frame, one
// containing a long run of digits, one over 100000 bytes, and one of exactly 1u << 20 = 1048576
// bytes. The connection must still answer a call afterwards.
TEST_F(OneBotEndpoint, GarbageFramesThenTheConnectionStillServes) {
  auto ws = connect(false);
  auto reached = control.onebot_fault({.kind = "garbage"});
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, 1u);
  std::vector<WsFrame> frames;
  for (int i = 0; i < 5; ++i) {
    auto f = ws->next_frame(5s);
    ASSERT_TRUE(f) << i;
    frames.push_back(*f);
  }
  EXPECT_TRUE(json::parse(frames[0].payload, nullptr, false).is_discarded());
  EXPECT_TRUE(frames[1].binary);
  EXPECT_NE(frames[2].payload.find("123456789012345678901234567890"), std::string::npos);
  EXPECT_GT(frames[3].payload.size(), 100000u);
  EXPECT_EQ(frames[4].payload.size(), 1u << 20);
  auto answer = ws->call("get_login_info", json::object(), "after", 2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], "ok");
}

// Fail faults are used in the order they were armed: two with retcode 1234, then one default whose
// retcode is 100. The slow fault then applies to the fourth call. Each call's echo is its expected
// retcode, and no failed send is recorded.
TEST_F(OneBotEndpoint, SlowAndFailingCalls) {
  auto ws = connect(false);
  ASSERT_TRUE(control.onebot_fault({.kind = "fail", .count = 2, .retcode = 1234}));
  ASSERT_TRUE(control.onebot_fault({.kind = "fail"}));
  ASSERT_TRUE(control.onebot_fault({.kind = "slow", .delay_ms = 400}));
  for (int retcode : {1234, 1234, 100}) {
    auto answer =
        ws->call("send_private_msg", {{"user_id", friends[0].uin}, {"message", "x"}}, retcode, 2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["status"], "failed");
    EXPECT_EQ((*answer)["retcode"], retcode);
  }
  EXPECT_EQ(control.sent_messages()->size(), 0u) << "a failed send was recorded";

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ws->send_text(json{
      {"action", "send_private_msg"},
      {"params", {{"user_id", friends[0].uin}, {"message", "slow"}}},
      {"echo", "slow"}}.dump()));
  // A call behind the slow one is answered first.
  auto quick = ws->call("get_login_info", json::object(), "quick", 2s);
  ASSERT_TRUE(quick);
  EXPECT_EQ((*quick)["status"], "ok");
  auto slow = ws->next_json(3s, [](const json& j) { return j.value("echo", "") == "slow"; });
  ASSERT_TRUE(slow);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ((*slow)["status"], "ok");
  EXPECT_EQ(control.sent_messages()->size(), 1u);

  // A held call waits for the release however long, and others pass it meanwhile.
  ASSERT_TRUE(control.onebot_fault({.kind = "hold"}));
  ASSERT_TRUE(ws->send_text(json{{"action", "get_login_info"}, {"echo", "held"}}.dump()));
  ASSERT_TRUE(ws->call("get_login_info", json::object(), "passing", 2s));
  EXPECT_FALSE(ws->next_json(500ms, [](const json& j) { return j.value("echo", "") == "held"; }));
  EXPECT_EQ(control.onebot_fault({.kind = "release"}), std::optional<std::size_t>(1));
  auto held = ws->next_json(3s, [](const json& j) { return j.value("echo", "") == "held"; });
  ASSERT_TRUE(held);
  EXPECT_EQ((*held)["status"], "ok");
  EXPECT_EQ(control.onebot_fault({.kind = "release"}), std::optional<std::size_t>(0));
  EXPECT_FALSE(control.onebot_fault({.kind = "fail", .retcode = 1}));
  EXPECT_FALSE(control.onebot_fault({.kind = "meteor"}));
}

// 16 * 1024 * 1024 + 1 = 16777217 bytes is one byte over the bound. Only the sending connection is
// closed, with code 1009, and the other connection keeps serving, leaving one connection.
TEST_F(OneBotEndpoint, FrameOverTheBoundClosesOnlyThatConnection) {
  auto big = connect(false);
  auto other = connect(true);
  ASSERT_TRUE(big->send_text(std::string(16 * 1024 * 1024 + 1, 'x')));
  // The client answers the close only once its own 16 MB write is out, which under a thread
  // sanitizer on a busy machine has taken more than ten seconds.
  EXPECT_TRUE(big->wait_closed(60s));
  EXPECT_TRUE(big->got_close_frame());
  EXPECT_EQ(big->close_code(), 1009);
  auto answer = other->call("get_login_info", json::object(), 1, 2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], "ok");
  EXPECT_EQ(control.wait_for_onebot_connections(1, 2s), "");
}

// Completes a handshake by hand and then never reads: the stuck peer of the next test.
int stuck_client(int port) {
  // The receive buffer is set to 4096 before connect so it applies to the connection from the
  // start. The handshake is sent and the socket is then never read.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return fd;
}

// A peer that never reads must be dropped once the garbage backs up, bringing the server to 0
// connections within 5 s. A new client connected afterwards still receives a friend message.
TEST_F(OneBotEndpoint, PeerThatNeverReadsIsDroppedWithoutHoldingUpOthers) {
  int fd = stuck_client(sim.onebot_port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(control.wait_for_onebot_connections(1, 2s), "");
  // 80 frames of a megabyte and more: far beyond what may wait for one peer.
  auto reached = control.onebot_fault({.kind = "garbage", .count = 200});
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, 1u);
  EXPECT_EQ(control.wait_for_onebot_connections(0, 5s), "");
  close(fd);

  auto ws = connect(false);
  ASSERT_EQ(control.send_friend_message(friends[0].uin, "still here"), "");
  auto e = ws->next_json(2s, is_message);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["message"][0]["data"]["text"], "still here");
}

// Stopping the simulator with one client on each transport must end the process with exit code 0.
// Both clients get a close frame with code 1001.
TEST(OneBotProcess, ShutsDownCleanlyWithClientsConnected) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  WsTestClient a(options_for(sim, false));
  WsTestClient b(options_for(sim, true, "/event"));
  ASSERT_TRUE(a.ok() && b.ok());
  // It ends by itself, saying goodbye to both; a simulator that hung would be killed at the
  // end of the grace period and have no exit code. (The grace is wide: under a sanitizer on a
  // loaded machine a clean shutdown once took more than two seconds.)
  sim.stop(std::chrono::seconds(15));
  EXPECT_EQ(sim.exit_code(), std::optional<int>(0));
  for (WsTestClient* ws : {&a, &b}) {
    EXPECT_TRUE(ws->wait_closed(2s));
    EXPECT_TRUE(ws->got_close_frame());
    EXPECT_EQ(ws->close_code(), 1001);
  }
}

// The command-line flags set the token t0k, so a client without it gets 401; the string format, so
// "[1]" arrives escaped; and an 80 ms heartbeat. After configure changes the format and clears the
// token, a reset puts back all three command-line settings.
TEST(OneBotProcess, FlagsSetTokenFormatAndHeartbeat) {
  SimProcess sim(
      {"--onebot-token", "t0k", "--onebot-format", "string", "--onebot-heartbeat-ms", "80"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  EXPECT_EQ(WsTestClient(options_for(sim, false)).http_status(), 401);
  WsTestClient ws(options_for(sim, false, "/", "t0k"));
  ASSERT_TRUE(ws.ok()) << ws.error();
  EXPECT_TRUE(ws.next_json(2s, [](const json& j) { return is_meta(j, "heartbeat"); }));
  SimControl control(sim);
  auto friends = control.friends();
  ASSERT_TRUE(friends && !friends->empty());
  ASSERT_EQ(control.send_friend_message(friends->front().uin, "[1]"), "");
  auto e = ws.next_json(2s, is_message);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["message"], "&#91;1&#93;");
  // A reset keeps the command line's settings.
  ASSERT_EQ(control.configure_onebot({.format = "array", .token = ""}), "");
  ASSERT_EQ(control.reset(), "");
  auto config = control.onebot_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->format, "string");
  EXPECT_TRUE(config->token_set);
  EXPECT_EQ(config->heartbeat_ms, 80);
}

// In demo mode a private message event reaches a OneBot client within 5 s, from the friend at the
// head of the conversation log.
TEST(OneBotProcess, DemoMessagesReachAOneBotClient) {
  SimProcess sim({"--demo", "--onebot-heartbeat-ms", "0"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  WsTestClient ws(options_for(sim, false));
  ASSERT_TRUE(ws.ok()) << ws.error();
  auto e = ws.next_json(5s, is_message);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["message_type"], "private");
  auto log = SimControl(sim).conversation();
  ASSERT_TRUE(log && !log->empty());
  EXPECT_EQ(log->front().friend_uin, (*e)["user_id"].get<std::uint64_t>());
}

}  // namespace
}  // namespace tarnwick::test
