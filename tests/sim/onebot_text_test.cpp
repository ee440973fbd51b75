// The OneBot endpoint's texts, in-process: CQ codes both ways, the events it builds, the API
// calls it answers and its command-line flags.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/cq_code.h"
#include "sim/onebot_frames.h"
#include "sim/sim_options.h"

namespace tarnwick::sim {
namespace {

using nlohmann::json;

// Builds the one-segment array form that the CQ parser and the array message format use for plain
// text: the type is "text" and the string sits under data.text.
json text_segment(const std::string& text) {
  return {{"type", "text"}, {"data", {{"text", text}}}};
}

TEST(CqCode, EscapesTextAndParameters) {
  // Text escaping leaves commas alone, but parameter escaping also turns ',' into &#44;. A comma
  // ends a parameter inside a CQ code but means nothing in plain text.
  EXPECT_EQ(cq_escape_text("a&b[c]d,e"), "a&amp;b&#91;c&#93;d,e");
  EXPECT_EQ(cq_escape_param("a&b[c]d,e"), "a&amp;b&#91;c&#93;d&#44;e");
  // Unescaping takes &amp; last, so an escaped escape comes back as written.
  EXPECT_EQ(cq_unescape("&amp;#91; &#91;&#93;&#44;&amp;"), "&#91; [],&");
  // Every escape must round-trip through cq_unescape. The cases include the empty string, text
  // that already looks escaped, a whole CQ code and multibyte text.
  for (const char* text : {"", "plain", "&amp;", "[CQ:face,id=1]", "&#44;,&[", "你好[]&"}) {
    EXPECT_EQ(cq_unescape(cq_escape_text(text)), text);
    EXPECT_EQ(cq_unescape(cq_escape_param(text)), text);
  }
}

TEST(CqCode, ParsesCodesAndTextBetweenThem) {
  struct Case {
    const char* in;
    json segments;
  } cases[] = {
      {"", json::array()},
      {"hi &#91;1&#93; &amp; more", json::array({text_segment("hi [1] & more")})},
      {"[CQ:face,id=178]看看[CQ:image,file=a&#44;b.jpg,url=http://x/?a=1&amp;b=2]",
       json::array(
           {{{"type", "face"}, {"data", {{"id", "178"}}}},
            text_segment("看看"),
            {{"type", "image"}, {"data", {{"file", "a,b.jpg"}, {"url", "http://x/?a=1&b=2"}}}}})},
      {"[CQ:shake]x",
       json::array({{{"type", "shake"}, {"data", json::object()}}, text_segment("x")})},
      // Not codes: an unclosed one and an empty kind stay text.
      {"a [CQ:face,id=1", json::array({text_segment("a [CQ:face,id=1")})},
      {"[CQ:]b", json::array({text_segment("[CQ:]b")})},
  };
  // The whole segment array is compared, so extra or merged text segments would fail too. A code
  // that takes no parameters, such as "[CQ:shake]", parses with an empty object as data.
  for (const Case& c : cases) EXPECT_EQ(cq_parse(c.in), c.segments) << c.in;

  // A text segment, a code whose parameter holds a comma, and a code whose data is null. Null data
  // renders as a bare "[CQ:face]".
  json mixed = json::array({text_segment("a[b]&c,"),
                            {{"type", "at"}, {"data", {{"qq", "1,2"}}}},
                            {{"type", "face"}, {"data", nullptr}}});
  auto rendered = cq_render(mixed);
  ASSERT_TRUE(rendered);
  // The text part escapes brackets and '&' but keeps its comma. The qq parameter's comma becomes
  // &#44;.
  EXPECT_EQ(*rendered, "a&#91;b&#93;&amp;c,[CQ:at,qq=1&#44;2][CQ:face]");
  // Only the text segment is compared. The face segment comes back from parsing with an empty
  // object as data, not the null it was rendered from.
  EXPECT_EQ(cq_parse(*rendered)[0], mixed[0]);
  // A segment with no type cannot be rendered, so cq_render returns an empty optional instead of a
  // string.
  EXPECT_FALSE(cq_render(json::array({{{"data", {}}}})));
}

TEST(CqCode, MessageOfASendInEveryShape) {
  struct Case {
    const char* name;
    json message;
    bool auto_escape;
    std::optional<std::string> plain;  // nullopt: refused
  } cases[] = {
      {"CQ string", "[CQ:face,id=1]hi &#91;x&#93;", false, "[face]hi [x]"},
      {"auto_escape string taken literally", "[CQ:face,id=1]&#91;", true, "[CQ:face,id=1]&#91;"},
      {"array",
       json::array(
           {text_segment("a"), {{"type", "image"}, {"data", {{"file", "f"}}}}, text_segment("b")}),
       false, "a[image]b"},
      {"one segment", text_segment("solo"), false, "solo"},
      {"array ignores auto_escape", json::array({text_segment("&#91;")}), true, "&#91;"},
      {"number", 12, false, std::nullopt},
      {"segment without type", json::array({{{"data", {{"text", "x"}}}}}), false, std::nullopt},
      {"text that is not a string", json::array({{{"type", "text"}, {"data", {{"text", 5}}}}}),
       false, std::nullopt},
      {"data that is a list", json::array({{{"type", "face"}, {"data", json::array()}}}), false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // message_segments accepts a CQ string, a segment array or a single segment object. It refuses
    // other JSON types and segments with a missing type, non-string text or non-object data.
    auto segments = message_segments(c.message, c.auto_escape);
    ASSERT_EQ(segments.has_value(), c.plain.has_value()) << c.name;
    if (segments) {
      // In plain text, each non-text segment shows as its kind in brackets, e.g. "[face]" or
      // "[image]". Escapes in CQ strings are decoded first, unless auto_escape made the string
      // literal.
      EXPECT_EQ(segments_plain_text(*segments), *c.plain) << c.name;
    }
  }
}

TEST(OneBotFrames, PrivateMessageEventInBothFormats) {
  IncomingMessage m;
  m.msg_id = 4321;
  m.from_uin = 123456789;
  m.time_s = 1700000000;
  m.text = "a&b [1],2 你好";
  for (MessageFormat format : {MessageFormat::array, MessageFormat::string}) {
    // The nickname and self id are passed in, not taken from the message. The format only decides
    // how the "message" field is shaped.
    json e = private_message_event(m, "小明", 99887766, format);
    EXPECT_EQ(e["time"], 1700000000);
    EXPECT_EQ(e["self_id"], 99887766u);
    EXPECT_EQ(e["post_type"], "message");
    EXPECT_EQ(e["message_type"], "private");
    EXPECT_EQ(e["sub_type"], "friend");
    EXPECT_EQ(e["message_id"], 4321);
    EXPECT_EQ(e["user_id"], 123456789u);
    // raw_message is always the CQ-escaped text, whichever format was chosen. '&' and brackets are
    // escaped but the comma is not.
    EXPECT_EQ(e["raw_message"], "a&amp;b &#91;1&#93;,2 你好");
    EXPECT_EQ(e["font"], 0);
    EXPECT_EQ(e["sender"]["user_id"], 123456789u);
    EXPECT_EQ(e["sender"]["nickname"], "小明");
    if (format == MessageFormat::array)
      EXPECT_EQ(e["message"], json::array({text_segment(m.text)}));
    else
      EXPECT_EQ(e["message"], "a&amp;b &#91;1&#93;,2 你好");
  }
}

// Each test gets a fresh simulator and OneBot state with default configs, so sends logged in one
// test never show in another.
class OneBotApi : public ::testing::Test {
 protected:
  json call(const std::string& frame) {
    ParsedRequest parsed = parse_api_request(frame);
    // A frame that fails to parse already carries a complete failure response. It is returned
    // without touching the simulator state.
    if (!parsed.request) return parsed.refusal;
    return perform_api_call(*parsed.request, state, onebot);
  }
  // at() throws if the roster has fewer friends than the index asks for.
  std::uint64_t friend_uin(std::size_t i) { return state.roster()->friends.at(i).uin; }

  SimState state{SimConfig{}, 7};
  OneBotState onebot{OneBotConfig{}};
};

TEST_F(OneBotApi, LoginInfoAndFriendList) {
  // The echo value is an arbitrary JSON object. It must come back unchanged.
  json login = call(R"({"action":"get_login_info","echo":{"n":[1,"x"]}})");
  EXPECT_EQ(login["status"], "ok");
  EXPECT_EQ(login["retcode"], 0);
  EXPECT_EQ(login["data"]["user_id"], state.account().uin);
  EXPECT_EQ(login["data"]["nickname"], state.account().nick);
  EXPECT_EQ(login["echo"], json::parse(R"({"n":[1,"x"]})"));

  json list = call(R"({"action":"get_friend_list","params":{}})");
  ASSERT_TRUE(list["data"].is_array());
  ASSERT_EQ(list["data"].size(), state.roster()->friends.size());
  // No echo key is added when the request had none.
  EXPECT_FALSE(list.contains("echo"));
  int with_remark = 0;
  for (std::size_t i = 0; i < list["data"].size(); ++i) {
    const json& f = list["data"][i];
    EXPECT_EQ(f["user_id"], friend_uin(i));
    EXPECT_EQ(f["nickname"], state.roster()->friends[i].nick);
    ASSERT_TRUE(f["remark"].is_string());
    // Every friend has a string remark, possibly empty. The test counts the non-empty ones, and
    // this fixture's roster must hold at least two.
    if (f["remark"] != "") ++with_remark;
  }
  EXPECT_GE(with_remark, 2);
}

TEST_F(OneBotApi, SendsAreRecordedAsPlainTextOrRefused) {
  // Index 2 needs at least three friends in the fixture roster.
  std::string to = std::to_string(friend_uin(2));
  json ok = call(R"({"action":"send_private_msg","params":{"user_id":)" + to +
                 R"(,"message":"hi &#91;1&#93;[CQ:face,id=5]"},"echo":"e1"})");
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_EQ(ok["echo"], "e1");
  ASSERT_TRUE(ok["data"]["message_id"].is_number_integer());
  // After the one accepted send, the log must hold exactly one entry.
  auto sent = state.log_since(0, std::chrono::milliseconds(0), true);
  ASSERT_EQ(sent.size(), 1u);
  // What gets recorded is the plain text: "&#91;1&#93;" decodes to "[1]" and the face code becomes
  // "[face]".
  EXPECT_EQ(sent[0].text, "hi [1][face]");
  EXPECT_EQ(sent[0].friend_uin, friend_uin(2));
  EXPECT_EQ(sent[0].transport, Transport::onebot);
  // The message_id in the answer is the id stored in the log entry.
  EXPECT_EQ(sent[0].msg_id, ok["data"]["message_id"].get<std::uint64_t>());

  struct Case {
    const char* name;
    std::string frame;
    int retcode;
  } refused[] = {
      {"not JSON", "{\"action\":", kObBadRequest},
      {"not an object", "[1,2]", kObBadRequest},
      {"no action", R"({"params":{}})", kObBadRequest},
      {"params a list", R"({"action":"get_login_info","params":[]})", kObBadRequest},
      {"unknown action", R"({"action":"set_group_kick","params":{}})", kObUnknownAction},
      {"no user_id", R"({"action":"send_private_msg","params":{"message":"x"}})", kObBadRequest},
      {"user_id as text",
       R"({"action":"send_private_msg","params":{"user_id":")" + to + R"(","message":"x"}})",
       kObBadRequest},
      {"not a friend", R"({"action":"send_private_msg","params":{"user_id":5,"message":"x"}})",
       kObRefused},
      {"negative user", R"({"action":"send_private_msg","params":{"user_id":-5,"message":"x"}})",
       kObRefused},
      {"empty message",
       R"({"action":"send_private_msg","params":{"user_id":)" + to + R"(,"message":""}})",
       kObBadRequest},
      {"bad auto_escape",
       R"({"action":"send_private_msg","params":{"user_id":)" + to +
           R"(,"message":"x","auto_escape":"yes"}})",
       kObBadRequest},
  };
  for (const Case& c : refused) {
    json answer = call(c.frame);
    EXPECT_EQ(answer["status"], "failed") << c.name;
    EXPECT_EQ(answer["retcode"], c.retcode) << c.name;
    // Failed answers carry a null "data", whatever the reason.
    EXPECT_TRUE(answer["data"].is_null()) << c.name;
  }
  // The echo is kept even when the action is unknown.
  EXPECT_EQ(call(R"({"action":"nope","echo":7})")["echo"], 7);
  // None of the refused frames added a log entry.
  EXPECT_EQ(state.log_since(0, std::chrono::milliseconds(0), true).size(), 1u);
}

TEST(OneBotOptions, FlagsAndTheirBounds) {
  // Flags take their value either as the next argument or after '='. A heartbeat of 0 is accepted.
  auto parsed =
      parse_sim_options({"--onebot-port", "6700", "--onebot-tls-port=6701", "--onebot-token",
                         "s3cret", "--onebot-format", "string", "--onebot-heartbeat-ms", "0"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.onebot_port, 6700);
  EXPECT_EQ(parsed.options.onebot_tls_port, 6701);
  EXPECT_EQ(parsed.options.onebot.token, "s3cret");
  EXPECT_EQ(parsed.options.onebot.format, MessageFormat::string);
  EXPECT_EQ(parsed.options.onebot.heartbeat_ms, 0);
  // Without flags, the heartbeat defaults to 15000 ms and the format to array.
  EXPECT_EQ(parse_sim_options({}).options.onebot.heartbeat_ms, 15000);
  EXPECT_EQ(parse_sim_options({}).options.onebot.format, MessageFormat::array);
  // Rejected: an unknown format name, a negative heartbeat, a port above 65535, a token containing
  // a newline, and a flag with no value.
  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"--onebot-format", "xml"},
                                             {"--onebot-heartbeat-ms", "-1"},
                                             {"--onebot-port", "70000"},
                                             {"--onebot-token", "a\nb"},
                                             {"--onebot-token"}}) {
    EXPECT_NE(parse_sim_options(bad).error, "") << bad[0];
  }
}

TEST(OneBotStateTest, AdmissionByTokenAndRefusals) {
  // The config holds the message format, the token and the heartbeat in ms. A non-empty token
  // makes every handshake need it.
  OneBotState s(OneBotConfig{MessageFormat::array, "tok", 15000});
  using A = Admission;
  EXPECT_EQ(s.admit(std::nullopt, std::nullopt), A::missing_token);
  EXPECT_EQ(s.admit(std::string("tok"), std::nullopt), A::accept);
  // token_source_last records where the accepted token came from, header or query.
  EXPECT_EQ(s.counts().token_source_last, TokenSource::header);
  EXPECT_EQ(s.admit(std::nullopt, std::string("tok")), A::accept);
  EXPECT_EQ(s.counts().token_source_last, TokenSource::query);
  EXPECT_EQ(s.admit(std::string("to"), std::nullopt), A::wrong_token);
  // The header wins over the query.
  EXPECT_EQ(s.admit(std::string("bad"), std::string("tok")), A::wrong_token);
  // One queued refusal rejects the next handshake even though its token is right. After that,
  // admission works again.
  s.add_refusals(1);
  EXPECT_EQ(s.admit(std::string("tok"), std::nullopt), A::refused_by_fault);
  EXPECT_EQ(s.admit(std::string("tok"), std::nullopt), A::accept);
  OneBotCounts c = s.counts();
  // Seven admit calls so far, all counted as handshakes. Four were refused: one missing token, two
  // wrong tokens and one fault refusal.
  EXPECT_EQ(c.handshakes, 7u);
  EXPECT_EQ(c.refused, 4u);
  EXPECT_TRUE(c.authorized_last);
  s.reset();
  // reset() clears the counters.
  EXPECT_EQ(s.counts().handshakes, 0u);
  OneBotConfig open = s.config();
  // With an empty token, a handshake with no credentials at all is accepted.
  open.token.clear();
  s.set_config(open);
  EXPECT_EQ(s.admit(std::nullopt, std::nullopt), A::accept);
}

}  // namespace
}  // namespace tarnwick::sim
