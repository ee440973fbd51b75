// The OneBot event reader: frames of real implementations' shapes, both message forms, CQ
// escaping, and broken or hostile input.

#include "onebot/event_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick::onebot {
namespace {

// Reinterprets the bytes of a char8_t literal as a std::string, so UTF-8 expectations compare byte
// for byte with the reader's std::string results.
std::string u8s(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

// Builds a private friend-message frame with self_id 10001 and user_id 20002. The message value is
// spliced in raw, so it must already be JSON. extra follows it directly, so a nonempty extra must
// begin with a comma.
std::string private_event(const std::string& message, const std::string& extra = "") {
  return R"({"time":1700000000,"self_id":10001,"post_type":"message","message_type":"private",)"
         R"("sub_type":"friend","message_id":77,"user_id":20002,"message":)" +
         message + extra + "}";
}

// One row of the message table. keyword is the text with every non-text piece dropped. shown is
// the same text with a bracketed placeholder in place of each non-text piece, e.g. an at code for
// 123 shows as [@123] but leaves no trace in keyword.
struct MessageCase {
  const char* name;
  std::string message;  // the JSON value of "message"
  std::string keyword;
  std::string shown;
};

// Every row is wrapped in the same private frame, so the sender and bot ids must come through
// whatever the message holds. In string form, &#91;, &#93; and &amp; are unescaped exactly once,
// so &amp;#91; ends as &#91;. Array-form text is taken literally. An unclosed code stays text, and
// a lone segment object counts as a one-element array. Array elements that are not objects, or
// lack a type, add nothing. A message that is a number still gives a private message, with empty
// text.
TEST(EventReader, MessagesInBothFormsGiveTheirTextAndPlaceholders) {
  const MessageCase cases[] = {
      {"plain string", R"("hello")", "hello", "hello"},
      {"string with codes", u8s(u8R"("[CQ:face,id=178]看看[CQ:image,file=1.jpg,url=http://x/1]")"),
       u8s(u8"看看"), u8s(u8"[表情]看看[图片]")},
      {"escaped text", R"("a&#91;b&#93;c&amp;d &amp;#91;")", "a[b]c&d &#91;", "a[b]c&d &#91;"},
      {"code-like text stays text", R"("&#91;CQ:face,id=1&#93;")", "[CQ:face,id=1]",
       "[CQ:face,id=1]"},
      {"unclosed code is text", R"("x[CQ:face,id=1")", "x[CQ:face,id=1", "x[CQ:face,id=1"},
      {"at in string form", R"("[CQ:at,qq=123] hi [CQ:at,qq=all]")", " hi ",
       u8s(u8"[@123] hi [@全体成员]")},
      {"array of segments",
       R"([{"type":"reply","data":{"id":"5"}},{"type":"text","data":{"text":"he"}},)"
       R"({"type":"image","data":{"file":"a.jpg"}},{"type":"text","data":{"text":"llo"}}])",
       "hello", u8s(u8"[回复]he[图片]llo")},
      {"array values are not unescaped", R"([{"type":"text","data":{"text":"&#91;x&amp;"}}])",
       "&#91;x&amp;", "&#91;x&amp;"},
      {"single segment object", R"({"type":"text","data":{"text":"solo"}})", "solo", "solo"},
      {"null data and junk elements", R"([{"type":"face","data":null},7,"x",{"data":{}}])", "",
       u8s(u8"[表情]")},
      {"unknown kind", R"([{"type":"markdown","data":{"content":"# hi"}}])", "", u8s(u8"[消息]")},
      {"picture only", R"("[CQ:image,file=1.jpg]")", "", u8s(u8"[图片]")},
      {"number instead of message", "42", "", ""},
  };
  // ASSERT_EQ on the kind ends the whole test at the first row that is not a private message. The
  // streamed name tells which row failed.
  for (const MessageCase& c : cases) {
    Frame frame = read_frame(private_event(c.message));
    ASSERT_EQ(frame.kind, FrameKind::kPrivateMessage) << c.name;
    EXPECT_EQ(frame.message.text.keyword, c.keyword) << c.name;
    EXPECT_EQ(frame.message.text.shown_text(), c.shown) << c.name;
    EXPECT_EQ(frame.message.user_id, 20002u) << c.name;
    EXPECT_EQ(frame.message.self_id, 10001u) << c.name;
  }
}

// A code's value is split from its key at the first '=' only, so url keeps its second '='. Inside
// a code, &#44; decodes to a comma. The trailing t after the closing bracket becomes a separate
// text segment.
TEST(EventReader, CqCodeValuesAreUnescapedAndSplitAtTheirFirstEquals) {
  std::vector<Segment> segments = read_cq_string("[CQ:share,url=a=b&#44;c,title=x&#91;y&#93;]t");
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].type, "share");
  EXPECT_EQ(segments[0].value("url"), "a=b,c");
  EXPECT_EQ(segments[0].value("title"), "x[y]");
  EXPECT_EQ(segments[1].type, "text");
  EXPECT_EQ(segments[1].value("text"), "t");
  // In text, "&#44;" is no escape.
  EXPECT_EQ(message_text(read_cq_string("a&#44;b")).keyword, "a&#44;b");
}

// Ids and time given as JSON strings are accepted. user_id and self_id are parsed to numbers,
// while message_id and time keep their text, so "-12" survives as written. Members the reader does
// not use, such as nested objects, nulls and an extra key inside a segment's data, must not spoil
// the frame.
TEST(EventReader, NumbersAsTextsAndExtraMembersAreTolerated) {
  Frame frame = read_frame(
      R"({"self_id":"10001","user_id":"20002","time":"1700000000","post_type":"message",)"
      R"("message_type":"private","sub_type":"friend","message_id":"-12","real_id":9,)"
      R"("message_format":"array","raw":{"deep":[1,2]},"sender":{"nickname":null},)"
      R"("message":[{"type":"text","data":{"text":"hi","extra":1}}],"font":"0"})");
  ASSERT_EQ(frame.kind, FrameKind::kPrivateMessage);
  EXPECT_EQ(frame.message.user_id, 20002u);
  EXPECT_EQ(frame.message.self_id, 10001u);
  EXPECT_EQ(frame.message.message_id, "-12");
  EXPECT_EQ(frame.message.time, "1700000000");
  EXPECT_EQ(frame.message.text.keyword, "hi");

  // Only the string form given.
  frame = read_frame(R"({"self_id":1,"user_id":2,"post_type":"message","message_type":"private",)"
                     R"("raw_message":"[CQ:face,id=1]yo"})");
  // With no message member, raw_message is read in the string form, so the face code is dropped
  // from the keyword and only yo remains.
  ASSERT_EQ(frame.kind, FrameKind::kPrivateMessage);
  EXPECT_EQ(frame.message.text.keyword, "yo");
}

// Group counterpart of private_event, with group_id given as a JSON string. Here extra goes before
// "message", so a nonempty extra must end with a comma.
std::string group_event(const std::string& message, const std::string& extra = "") {
  return R"({"time":1700000000,"self_id":10001,"post_type":"message","message_type":"group",)"
         R"("sub_type":"normal","message_id":78,"group_id":"30003","user_id":20002,)" +
         extra + R"("message":)" + message + "}";
}

// mentions lists, in order, the accounts named by at segments. An at for all, an at without qq,
// and a qq that is not a whole number add no entry.
struct GroupCase {
  const char* name;
  std::string message;
  std::string keyword;
  std::vector<std::uint64_t> mentions;
};

// Each row also checks that mentions_account(10001) agrees with whether the expected list holds
// 10001, and that the group id, parsed from its string form, and the other ids come through. An at
// piece is removed while the text around it joins as it stood, so he[CQ:at,qq=10001]llo gives
// hello. In array form, qq may be a string or a number.
TEST(EventReader, GroupMessagesGiveTheirTextAndMentionsInBothForms) {
  const GroupCase cases[] = {
      {"no mention", R"("hello")", "hello", {}},
      {"string, mention first", R"("[CQ:at,qq=10001] hello")", " hello", {10001}},
      {"string, mention last", R"("hello [CQ:at,qq=10001]")", "hello ", {10001}},
      {"string, mention in the middle", R"("he[CQ:at,qq=10001]llo")", "hello", {10001}},
      {"string, with a name", R"("[CQ:at,qq=10001,name=bot]hi")", "hi", {10001}},
      {"array, mention first",
       R"([{"type":"at","data":{"qq":"10001"}},{"type":"text","data":{"text":" hi"}}])",
       " hi",
       {10001}},
      {"array, mention last",
       R"([{"type":"text","data":{"text":"hi "}},{"type":"at","data":{"qq":10001}}])",
       "hi ",
       {10001}},
      {"array, two mentions",
       R"([{"type":"at","data":{"qq":"42"}},{"type":"text","data":{"text":"x"}},)"
       R"({"type":"at","data":{"qq":"10001"}}])",
       "x",
       {42, 10001}},
      {"everyone is no account", R"("[CQ:at,qq=all] hi")", " hi", {}},
      {"at without qq",
       R"([{"type":"at","data":{}},{"type":"text","data":{"text":"hi"}}])",
       "hi",
       {}},
      {"at with null data", R"([{"type":"at","data":null}])", "", {}},
      {"qq that is no number", R"("[CQ:at,qq=10001x]hi[CQ:at,qq=]")", "hi", {}},
  };
  for (const GroupCase& c : cases) {
    Frame frame = read_frame(group_event(c.message));
    ASSERT_EQ(frame.kind, FrameKind::kGroupMessage) << c.name;
    const GroupMessage& m = frame.group_message;
    EXPECT_EQ(m.text.keyword, c.keyword) << c.name;
    EXPECT_EQ(m.mentions, c.mentions) << c.name;
    EXPECT_EQ(m.mentions_account(10001),
              std::find(c.mentions.begin(), c.mentions.end(), 10001u) != c.mentions.end())
        << c.name;
    EXPECT_EQ(m.group_id, 30003u) << c.name;
    EXPECT_EQ(m.user_id, 20002u) << c.name;
    EXPECT_EQ(m.self_id, 10001u) << c.name;
    EXPECT_EQ(m.message_id, "78") << c.name;
  }
  // Even an at code naming account 0 must not make mentions_account(0) true.
  EXPECT_FALSE(read_frame(group_event(R"("[CQ:at,qq=0]")")).group_message.mentions_account(0));
}

// A group frame is ignored when no single member can be answered. That covers anonymous senders,
// by sub_type or by an anonymous object, notice messages, the bot's own account, a missing or
// non-numeric group_id, a missing user_id, and a notice post. The replace calls find the field's
// offset in an empty-message frame; the offset holds for the full frame because the message is
// spliced in after it.
TEST(EventReader, GroupEventsWithoutAMemberToAnswerAreIgnored) {
  const std::pair<const char*, std::string> cases[] = {
      {"anonymous sub_type",
       R"({"self_id":1,"post_type":"message","message_type":"group","sub_type":"anonymous",)"
       R"("group_id":5,"user_id":80000000,"message":"hi"})"},
      {"anonymous object",
       group_event(R"("hi")", R"("anonymous":{"id":1,"name":"x","flag":"f"},)")},
      {"group notice",
       R"({"self_id":1,"post_type":"message","message_type":"group","sub_type":"notice",)"
       R"("group_id":5,"user_id":2,"message":"hi"})"},
      {"own account", group_event(R"("hi")").replace(group_event("").find("20002"), 5, "10001")},
      {"no group_id",
       R"({"self_id":1,"post_type":"message","message_type":"group","user_id":2,"message":"x"})"},
      {"group_id that is no number",
       group_event(R"("hi")").replace(group_event("").find("\"30003\""), 7, "\"g5\"")},
      {"no sender",
       R"({"self_id":1,"post_type":"message","message_type":"group","group_id":5,"message":"x"})"},
      {"group notice event",
       R"({"self_id":1,"post_type":"notice","notice_type":"group_increase","group_id":5,)"
       R"("user_id":2})"},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(read_frame(text).kind, FrameKind::kIgnored) << name;
  }
  // A null anonymous member and a missing sub_type are a member's plain message.
  EXPECT_EQ(read_frame(group_event(R"("hi")", R"("anonymous":null,)")).kind,
            FrameKind::kGroupMessage);
  EXPECT_EQ(read_frame(R"({"self_id":1,"post_type":"message","message_type":"group",)"
                       R"("group_id":5,"user_id":2,"message":"x"})")
                .kind,
            FrameKind::kGroupMessage);
}

// Unlike a group frame, a private frame whose user_id equals self_id is still returned as a
// private message. The equal ids are left for the caller to act on.
TEST(EventReader, AMessageFromTheBotsOwnAccountIsReadForTheReplyStepToHold) {
  Frame frame =
      read_frame(private_event(R"("hello")").replace(private_event("").find("20002"), 5, "10001"));
  ASSERT_EQ(frame.kind, FrameKind::kPrivateMessage);
  EXPECT_EQ(frame.message.user_id, frame.message.self_id);
}

// Private frames are ignored for temporary sessions (sub_type group), message_sent echoes,
// notices, and unknown or non-text post types. They are also ignored when user_id is missing,
// negative, or beyond 64 bits, as 1e30 is.
TEST(EventReader, FramesTheBotMustNotAnswerAreIgnored) {
  const std::pair<const char*, std::string> cases[] = {
      {"temporary session",
       R"({"self_id":1,"post_type":"message","message_type":"private","sub_type":"group",)"
       R"("user_id":2,"message":"hello"})"},
      {"own message echo",
       R"({"self_id":1,"post_type":"message_sent","message_type":"private","user_id":2,)"
       R"("message":"hello"})"},
      {"notice", R"({"self_id":1,"post_type":"notice","notice_type":"friend_add","user_id":2})"},
      {"unknown post type", R"({"self_id":1,"post_type":"something_new"})"},
      {"post type not a text", R"({"self_id":1,"post_type":7})"},
      {"no sender",
       R"({"self_id":1,"post_type":"message","message_type":"private","message":"x"})"},
      {"sender beyond 64 bits",
       R"({"post_type":"message","message_type":"private","user_id":1e30,"message":"x"})"},
      {"negative sender",
       R"({"post_type":"message","message_type":"private","user_id":-5,"message":"x"})"},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(read_frame(text).kind, FrameKind::kIgnored) << name;
  }
}

TEST(EventReader, MetaEventsAndApiAnswers) {
  Frame beat =
      read_frame(R"({"time":1,"self_id":1,"post_type":"meta_event","meta_event_type":"heartbeat",)"
                 R"("status":{"online":true},"interval":"5000"})");
  EXPECT_EQ(beat.kind, FrameKind::kHeartbeat);
  // The interval arrives as the string "5000" and is still read as a number.
  EXPECT_EQ(beat.interval_ms, 5000);
  // A negative interval reads as 0 rather than being kept.
  EXPECT_EQ(read_frame(R"({"post_type":"meta_event","meta_event_type":"heartbeat",)"
                       R"("interval":-3})")
                .interval_ms,
            0);
  EXPECT_EQ(read_frame(R"({"post_type":"meta_event","meta_event_type":"lifecycle",)"
                       R"("sub_type":"connect"})")
                .kind,
            FrameKind::kLifecycle);

  // A frame with status and no post_type is an API answer, and its data stays JSON, so members
  // compare directly.
  Frame ok = read_frame(R"({"status":"ok","retcode":0,"data":{"message_id":3},"echo":"e1"})");
  ASSERT_EQ(ok.kind, FrameKind::kApiAnswer);
  EXPECT_TRUE(ok.answer.ok);
  EXPECT_EQ(ok.answer.echo, "e1");
  EXPECT_EQ(ok.answer.data["message_id"], 3);

  // retcode is accepted as a string, and only status ok makes ok true.
  Frame failed = read_frame(R"({"status":"failed","retcode":"1400","data":null,"echo":"e2"})");
  ASSERT_EQ(failed.kind, FrameKind::kApiAnswer);
  EXPECT_FALSE(failed.answer.ok);
  EXPECT_EQ(failed.answer.retcode, 1400);
  // async (retcode 1) is no confirmed success.
  EXPECT_FALSE(read_frame(R"({"status":"async","retcode":1,"echo":"e3"})").answer.ok);
  // A missing retcode does not stop ok from being true.
  EXPECT_TRUE(read_frame(R"({"status":"ok","echo":"e4"})").answer.ok);
  // An echo that is not a text cannot be one of the bot's.
  EXPECT_EQ(read_frame(R"({"status":"ok","retcode":0,"echo":{"a":1}})").answer.echo, "");
}

// The echo cap is 64 bytes. At 64 the echo is kept; at 65 or more it is emptied, while status and
// data are still read in full. That includes 100000-byte strings under data, one of them also
// keyed echo.
TEST(EventReader, AnEchoLongerThanTheBotsIsNoAnswerToAnyCallButTheRestIsRead) {
  // Only a top-level echo is cut; a long text elsewhere, even one named echo, stays whole.
  struct Case {
    std::size_t echo_size;
    bool kept;
  };
  for (const Case& c : {Case{64, true}, Case{65, false}, Case{1 << 20, false}}) {
    SCOPED_TRACE(c.echo_size);
    const std::string echo(c.echo_size, 'e');
    const std::string inner(100000, 'i');
    Frame frame = read_frame(R"({"status":"ok","retcode":0,"data":{"echo":")" + inner +
                             R"(","list":[")" + inner + R"("]},"echo":")" + echo + R"("})");
    ASSERT_EQ(frame.kind, FrameKind::kApiAnswer);
    EXPECT_TRUE(frame.answer.ok);
    EXPECT_EQ(frame.answer.echo, c.kept ? echo : "");
    EXPECT_EQ(frame.answer.data["echo"], inner);
    EXPECT_EQ(frame.answer.data["list"][0], inner);
  }
  // Broken behind a long echo: still no frame.
  EXPECT_EQ(read_frame(R"({"echo":")" + std::string(1000, 'e') + R"(",)").kind,
            FrameKind::kInvalid);
}

// Every input here must come back kInvalid rather than crash or hang. This includes invalid UTF-8
// in a string, two concatenated documents, and a top-level value that is not an object.
TEST(EventReader, BrokenAndHostileFramesAreInvalidWithoutHarm) {
  // Nesting 100000 levels deep, far beyond any real frame.
  const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
  // Only 200 levels, inside an otherwise valid private frame, and still refused, so the depth
  // limit applies to the whole frame, not just its top.
  const std::string deep_in_message = private_event(std::string(200, '[') + std::string(200, ']'));
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", "\x01\xff garbage {"},
      {"truncated", R"({"post_type":"message","message_type":"pri)"},
      {"not an object", R"(["post_type","message"])"},
      {"bad UTF-8", "{\"post_type\":\"\xc3\x28\"}"},
      {"deep nesting", deep_array},
      {"deep nesting inside a message", deep_in_message},
      {"two documents", R"({"a":1}{"b":2})"},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(read_frame(text).kind, FrameKind::kInvalid) << name;
  }
  // Brackets inside strings do not count as nesting.
  EXPECT_EQ(read_frame(private_event("\"" + std::string(1000, '[') + "\"")).kind,
            FrameKind::kPrivateMessage);
  // A number past 64 bits in an extra member is read as floating point and does no harm; one
  // past the floating-point range makes the frame invalid.
  EXPECT_EQ(read_frame(private_event(R"("x")", R"(,"n":)" + std::string(30, '9'))).kind,
            FrameKind::kPrivateMessage);
  // Five thousand digits exceed the double range and make the frame invalid, while the
  // thirty-digit number above fits as a double.
  EXPECT_EQ(read_frame(private_event(R"("x")", R"(,"n":)" + std::string(5000, '9'))).kind,
            FrameKind::kInvalid);
}

}  // namespace
}  // namespace tarnwick::onebot
