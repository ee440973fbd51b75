#include "core/protocol_responses.h"

#include <gtest/gtest.h>

#include "text/encoding.h"

namespace tarnwick {
namespace {

TEST(LoginAnswersTest, ValuesAreCutBetweenTheirMarkers) {
  std::string confirmed =
      "ptuiCB('0','0','https://ptlogin2.web2.qq.com/check_sig?pttype=1&uin=1','0','ok', 'bot');";
  EXPECT_EQ(cut_poll_code(confirmed), "0");
  EXPECT_EQ(cut_check_sig_link(confirmed), "https://ptlogin2.web2.qq.com/check_sig?pttype=1&uin=1");
  std::string waiting = "ptuiCB('66','0','','0','wait', '');";
  EXPECT_EQ(cut_poll_code(waiting), "66");
  EXPECT_EQ(cut_check_sig_link(waiting), "");
  EXPECT_EQ(cut_poll_code(""), "");
  EXPECT_EQ(cut_vfwebqq(R"({"retcode":0,"result":{"vfwebqq":"vf01"}})"), "vf01");
  EXPECT_EQ(cut_psessionid(R"({"result":{"uin":1,"psessionid":"abc","x":1}})"), "abc");
}

TEST(LoginAnswersTest, UinIsTheNumberBehindItsMarker) {
  struct Case {
    const char* response;
    const char* uin;
  };
  const Case cases[] = {
      {R"({"result":{"psessionid":"abc","uin":12345,"status":"online"}})", "12345"},
      // Last member of its object, and a comma further on that must not be reached.
      {R"({"result":{"psessionid":"abc","uin":12345},"x":1,"y":2})", "12345"},
      {R"({"result":{"uin":12345}})", "12345"},
      {R"({"result":{"uin": 777,"a":1}})", "777"},
      {R"({"result":{"uin":"abc","a":1}})", ""},
      {R"({"result":{"uin":12ab,"a":1}})", ""},
      {R"({"retcode":103})", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_uin(c.response), c.uin) << c.response;
}

// A poll2 message in UTF-8; `text` is the JSON string's inside. The service has been seen
// to write from_uin before the content as well as behind it.
std::string message(const std::string& text, const std::string& sender, bool sender_first = false) {
  std::string content = R"("content":[["font",{"size":10,"color":"000000","name":"Song",)"
                        R"("style":[0,0,0]}],")" +
                        text + R"("])";
  std::string from = R"("from_uin":)" + sender;
  return R"({"poll_type":"message","value":{)" +
         (sender_first ? R"("msg_id":1,)" + from + "," + content
                       : content + "," + from + R"(,"msg_id":1)") +
         R"(,"to_uin":99}})";
}

std::string answer(std::initializer_list<std::string> messages) {
  std::string out = R"({"retcode":0,"result":[)";
  bool first = true;
  for (const std::string& m : messages) {
    if (!first) out += ',';
    out += m;
    first = false;
  }
  return out + "]}";
}

TEST(PollAnswerTest, AnswersWithoutMessagesAreQuietFailedOrSessionLost) {
  struct Case {
    std::string body;
    PollOutcome outcome;
  };
  const Case cases[] = {
      {"", PollOutcome::kFailed},
      {R"({"retcode":102,"errmsg":""})", PollOutcome::kQuiet},
      {R"({"retcode":0,"result":[{"poll_type":"buddies_status_change","value":{}}]})",
       PollOutcome::kQuiet},
      {R"({"retcode":103,"errmsg":"session lost"})", PollOutcome::kSessionLost},
      {R"({"retcode":121,"errmsg":""})", PollOutcome::kSessionLost},
      {R"({"retcode":1030})", PollOutcome::kFailed},
      {R"({"retcode":100001})", PollOutcome::kFailed},
      {"<html>500 Internal Server Error</html>", PollOutcome::kFailed},
      {"\x01\xff garbage ]}],\"unterminated", PollOutcome::kFailed},
  };
  for (const Case& c : cases) {
    PollAnswer got = read_poll_answer(c.body);
    EXPECT_EQ(got.outcome, c.outcome) << c.body;
    EXPECT_TRUE(got.messages.empty()) << c.body;
  }
}

TEST(PollAnswerTest, EveryMessageIsReadInOrderWithItsOwnSender) {
  for (bool sender_first : {false, true}) {
    PollAnswer got = read_poll_answer(
        answer({message("first", "111", sender_first), message("second", "222", sender_first),
                message("third", "333", sender_first)}));
    EXPECT_EQ(got.outcome, PollOutcome::kMessages);
    ASSERT_EQ(got.messages.size(), 3u) << sender_first;
    EXPECT_EQ(got.messages[0].content, "first");
    EXPECT_EQ(got.messages[0].sender, "111") << sender_first;
    EXPECT_EQ(got.messages[1].content, "second");
    EXPECT_EQ(got.messages[1].sender, "222") << sender_first;
    EXPECT_EQ(got.messages[2].content, "third");
    EXPECT_EQ(got.messages[2].sender, "333") << sender_first;
  }
}

TEST(PollAnswerTest, OnlyFriendsMessagesAreTakenNotThoseOfGroupsDiscussionsOrSessions) {
  // A group's message names the group's code as from_uin: answering it would send a
  // friend's message to the group's number.
  auto item = [](const std::string& kind, const std::string& text, const std::string& from) {
    std::string friends = message(text, from);
    return friends.replace(friends.find("\"message\""), 9, kind);
  };
  PollAnswer got = read_poll_answer(
      answer({item(R"("group_message")", "in group", "3001"), message("first", "111"),
              item(R"("discu_message")", "in discussion", "3002"),
              item(R"("sess_message")", "stranger", "3003"), item(R"( "message")", "second", "222"),
              item(R"("message\"")", "odd kind", "3004"), message("third", "333")}));
  EXPECT_EQ(got.outcome, PollOutcome::kMessages);
  std::vector<std::string> senders;
  for (const auto& m : got.messages) senders.push_back(m.sender + ":" + m.content);
  EXPECT_EQ(senders, (std::vector<std::string>{"111:first", "222:second", "333:third"}));
  // Only group messages in an answer: quiet, as one with nothing for the bot.
  got = read_poll_answer(answer({item(R"("group_message")", "in group", "3001")}));
  EXPECT_EQ(got.outcome, PollOutcome::kQuiet);
  EXPECT_TRUE(got.messages.empty());
}

TEST(PollAnswerTest, AMessageWithoutSenderDoesNotTakeTheNextOnes) {
  std::string no_sender =
      R"({"poll_type":"message","value":{"content":[["font",{"style":[0,0,0]}],"orphan"]}})";
  PollAnswer got = read_poll_answer(answer({no_sender, message("kept", "222")}));
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0].content, "kept");
  EXPECT_EQ(got.messages[0].sender, "222");
  // Braces and markers inside a text do not confuse where a message ends.
  got = read_poll_answer(answer(
      {message(R"(}]}],\"x\"],\"from_uin\":1})", "333", true), message("next", "444", true)}));
  ASSERT_EQ(got.messages.size(), 2u);
  EXPECT_EQ(got.messages[0].content, R"(}]}],"x"],"from_uin":1})");
  EXPECT_EQ(got.messages[0].sender, "333");
  EXPECT_EQ(got.messages[1].sender, "444");
}

TEST(PollAnswerTest, ContentIsTheDecodedJsonStringAsLocalText) {
  struct Case {
    std::string json_inside;
    std::string content;
  };
  const Case cases[] = {
      {R"(say \"hi\")", "say \"hi\""},
      {R"(a\\b\/c)", "a\\b/c"},
      {R"(l1\nl2\tx)", "l1\nl2\tx"},
      {R"(\u4f60\u597d)", "你好"},
      {std::string("你好"), "你好"},
      // The old right marker inside the text does not end it.
      {R"(x\"],y)", "x\"],y"},
      // A character that code page 936 cannot hold.
      {R"(\ud83d\ude00!)", "😀!"},
  };
  for (const Case& c : cases) {
    PollAnswer got = read_poll_answer(answer({message(c.json_inside, "5")}));
    ASSERT_EQ(got.messages.size(), 1u) << c.json_inside;
    EXPECT_EQ(got.messages[0].content, c.content) << c.json_inside;
    EXPECT_EQ(got.messages[0].sender, "5");
  }
}

TEST(PollAnswerTest, MessageFromASenderThatIsNoNumberIsLeftOut) {
  PollAnswer got = read_poll_answer(
      answer({message("a", "\"12\""), message("b", "1,2"), message("c", "77"), message("d", "x")}));
  // "1,2" reads as the number 1: the comma ends it, as it ends every member.
  ASSERT_EQ(got.messages.size(), 2u);
  EXPECT_EQ(got.messages[0].content, "b");
  EXPECT_EQ(got.messages[0].sender, "1");
  EXPECT_EQ(got.messages[1].content, "c");
  EXPECT_EQ(got.messages[1].sender, "77");
}

// "m<i>", appended: GCC 12 at -O3 takes "m" + a temporary string for an overlapping copy
// (-Wrestrict).
std::string numbered(int i) {
  std::string text = "m";
  text += std::to_string(i);
  return text;
}

// Answers shaped to make a reader that searches back or to the end for every message slow
// down with the square of their length; each is read in full.
TEST(PollAnswerTest, HostileAnswersAreReadWhole) {
  // A mass of objects ahead of many messages.
  std::string body = R"({"retcode":0,"junk":[)";
  for (int i = 0; i < 4'000'000; ++i) body += "{},";
  body += R"({}],"result":[)";
  const int kMessages = 20'000;
  for (int i = 0; i < kMessages; ++i) {
    if (i) body += ',';
    body += message(numbered(i), std::to_string(i + 1), i % 2 == 0);
  }
  body += "]}";
  PollAnswer got = read_poll_answer(body);
  ASSERT_EQ(got.messages.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; i += 997) {
    EXPECT_EQ(got.messages[i].content, numbered(i));
    EXPECT_EQ(got.messages[i].sender, std::to_string(i + 1));
  }

  // Content markers without any sender, outside every object.
  std::string no_senders;
  for (int i = 0; i < 1'000'000; ++i) no_senders += R"(]}],"x")";
  got = read_poll_answer(no_senders);
  EXPECT_TRUE(got.messages.empty());
  EXPECT_EQ(got.outcome, PollOutcome::kFailed);

  // Nesting far deeper than the service's: the message inside is still read, its sender
  // being the next one behind its content.
  std::string deep(200'000, '{');
  deep += answer({message("deep", "42")});
  got = read_poll_answer(deep);
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0].content, "deep");
  EXPECT_EQ(got.messages[0].sender, "42");
}

TEST(SendAnswerTest, SuccessIsTheServicesCode) {
  EXPECT_TRUE(send_succeeded(R"({"errCode":0,"msg":"send ok","retcode":100100})"));
  EXPECT_FALSE(send_succeeded(R"({"retcode":100001})"));
  EXPECT_FALSE(send_succeeded(""));
}

}  // namespace
}  // namespace tarnwick
