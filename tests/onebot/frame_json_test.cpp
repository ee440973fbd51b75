// The frame parser against the JSON library's own: texts decoded from the frame (every one,
// with the threshold at 0) and long runs of blanks must read exactly as the library reads
// them, valid or not.

#include "onebot/frame_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onebot/event_reader.h"

namespace tarnwick::onebot {
namespace {

using nlohmann::json;

// What the library makes of the text: its value, or nullopt where it refuses it.
std::optional<json> library_value(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void expect_read_as_the_library_does(const std::string& frame, const std::string& what) {
  const std::optional<json> expected = library_value(frame);
  for (std::size_t long_text : {std::size_t{0}, kLongJsonText}) {
    const std::optional<json> got = parse_frame_json(frame, long_text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << what << " (long_text " << long_text << ")";
    if (got) {
      EXPECT_EQ(*got, *expected) << what << " (long_text " << long_text << ")";
    }
  }
}

TEST(FrameJson, TextsDecodedFromTheFrameReadAsTheLibraryReadsThem) {
  // Contents of a JSON text, as they stand between its quotes.
  const std::vector<std::pair<const char*, std::string>> contents = {
      {"empty", ""},
      {"plain", "plain words"},
      {"simple escapes", R"(q \" b \\ s \/ \b\f\n\r\t end)"},
      {"unicode escapes", R"(\u00e9\u4E2D\u0000\u007f)"},
      {"surrogate pair", R"(\ud83d\ude00 and \uD83D\uDE00)"},
      {"UTF-8", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xC3\xA9 \x7F"},
      {"lone high surrogate", R"(\ud83d)"},
      {"high surrogate then text", R"(\ud83dx)"},
      {"high surrogate then no low one", R"(\ud83d\u0041)"},
      {"lone low surrogate", R"(\ude00)"},
      {"bad hex", R"(\uZZZZ)"},
      {"short hex", R"(\u12)"},
      {"unknown escape", R"(\x)"},
      {"control byte",
       "a\x01"
       "b"},
      {"raw tab", "a\tb"},
      {"overlong", "\xC0\x80"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"no lead byte F5", "\xF5\x80\x80\x80"},
      {"stray continuation", "\x80"},
      {"cut sequence", "\xE4\xB8"},
      {"escaped backslash at the end", R"(ends\\)"},
  };
  for (const auto& [name, content] : contents) {
    const std::string text = "\"" + content + "\"";
    expect_read_as_the_library_does(
        R"({"a":)" + text + "," + text + R"(:[)" + text + R"(,{"k":)" + text + "}]}", name);
    // Long enough to be decoded from the frame with the usual threshold too.
    std::string long_content;
    while (long_content.size() <= kLongJsonText) long_content += content + "x";
    expect_read_as_the_library_does(R"({"m":")" + long_content + R"("})",
                                    std::string("long ") + name);
  }
}

TEST(FrameJson, FramesAroundTheTextsReadAsTheLibraryReadsThem) {
  const std::string blanks(1000, ' ');
  const std::vector<std::pair<const char*, std::string>> frames = {
      {"long blank runs", blanks + "{" + blanks + "\"a\"\n\r\t" + blanks + ":" + blanks + "[1," +
                              blanks + "2]" + blanks + "}" + blanks},
      {"only blanks", blanks},
      {"a repeated name", R"({"a":1,"a":"two"})"},
      {"numbers", R"([0,-0,1.5e3,-7,18446744073709551615,-9223372036854775808,2.5E-3])"},
      {"a number past the floating-point range", R"([1e400])"},
      {"a number past 64 bits", R"([184467440737095516150])"},
      {"literals", R"([true,false,null])"},
      {"unclosed long text", R"({"a":")" + std::string(10000, 'x')},
      {"unclosed short text", R"({"a":"xx)"},
      {"a text as a name, cut", "{\"" + std::string(10000, 'n') + "\":1}"},
      {"two values", R"({"a":1} {"b":2})"},
      {"a value after long blanks", "1" + blanks + "2"},
  };
  for (const auto& [name, frame] : frames) expect_read_as_the_library_does(frame, name);
}

TEST(FrameJson, ALongEchoIsCheckedButNotKeptAndALongMessageIsReadWhole) {
  std::string text;
  while (text.size() < (1u << 20)) text += "\xE4\xB8\xAD \\\"quoted\\\" \\u00e9 ";
  Frame message = read_frame(
      R"({"post_type":"message","message_type":"private","sub_type":"friend","user_id":2,)"
      R"("message":[{"type":"text","data":{"text":")" +
      text + R"("}}]})");
  ASSERT_EQ(message.kind, FrameKind::kPrivateMessage);
  EXPECT_EQ(message.message.text.keyword, library_value("\"" + text + "\"")->get<std::string>());

  const std::string long_echo(100000, 'e');
  Frame answer = read_frame(R"({"status":"ok","retcode":0,"echo":")" + long_echo + R"("})");
  ASSERT_EQ(answer.kind, FrameKind::kApiAnswer);
  EXPECT_EQ(answer.answer.echo, "");
  // A long echo that the library would refuse still makes the frame invalid.
  EXPECT_EQ(
      read_frame(R"({"status":"ok","retcode":0,"echo":")" + long_echo + "\xC0\x80" + R"("})").kind,
      FrameKind::kInvalid);
}

}  // namespace
}  // namespace tarnwick::onebot
