// Every encoding a user's editor saves word.ini in, against keywords and replies of every
// kind: each file is read, listed, edited, deleted from and added to in its own encoding, and
// its exact bytes are checked after each step. A GBK file never gets a "?" for a character it
// lacks: such a write is refused and the file stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

enum class Saved { kGbk, kUtf8, kUtf8Mark, kUtf16Le, kUtf16Be };

// The bytes an editor saves `text` as, or nullopt when the encoding cannot hold it.
std::optional<std::string> saved_as(Saved encoding, const std::string& text) {
  if (encoding == Saved::kGbk) return utf8_to_gbk(text);
  if (encoding == Saved::kUtf8) return text;
  if (encoding == Saved::kUtf8Mark) return "\xEF\xBB\xBF" + text;
  const bool big = encoding == Saved::kUtf16Be;
  std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : utf8_to_utf16(text)) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big ? high : low;
    bytes += big ? low : high;
  }
  return bytes;
}

const char* name_of(Saved encoding) {
  switch (encoding) {
    case Saved::kGbk:
      return "GBK";
    case Saved::kUtf8:
      return "UTF-8";
    case Saved::kUtf8Mark:
      return "UTF-8 with mark";
    case Saved::kUtf16Le:
      return "UTF-16 LE";
    case Saved::kUtf16Be:
      return "UTF-16 BE";
  }
  return "";
}

class RuleFileEncodings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    path_ = rule_file_path(temp_.path());
  }
  void write_file(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  test::TempFolder temp_{"encodings"};
  std::string path_;
};

TEST_F(RuleFileEncodings, EachFileIsReadAndWrittenInItsOwnEncoding) {
  const struct {
    const char* name;
    std::string keyword, reply;
  } texts[] = {
      {"Chinese", "你好", "您好，朋友"},
      {"emoji", "😀", "笑一个 😀"},
      {"a letter GBK lacks", "schön", "sehr schön"},
      {"a surrogate pair at the end", "末尾🎉", "到此为止🎉"},
  };
  const std::string head = "; 注释 comment\r\n[甲]\r\n回复内容=一\r\n";
  const std::string tail = "[乙]\r\n回复内容=二\r\n";
  for (Saved encoding :
       {Saved::kGbk, Saved::kUtf8, Saved::kUtf8Mark, Saved::kUtf16Le, Saved::kUtf16Be}) {
    for (const auto& t : texts) {
      SCOPED_TRACE(std::string(name_of(encoding)) + ", " + t.name);
      const auto rule = [&](const std::string& reply) {
        return "[" + t.keyword + "]\r\n回复内容=" + reply + "\r\n";
      };
      const std::optional<std::string> without = saved_as(encoding, head + tail);
      const std::optional<std::string> with = saved_as(encoding, head + rule(t.reply) + tail);
      ASSERT_TRUE(without.has_value());
      if (!with) {
        // A GBK file and a character it lacks: nothing is written, least of all a "?".
        write_file(*without);
        EXPECT_EQ(rule_fit(path_, t.keyword, t.reply), RuleFit::kNeedsUtf8);
        EXPECT_FALSE(write_rule(path_, t.keyword, t.reply));
        EXPECT_EQ(file(), *without);
        continue;
      }
      write_file(*with);
      EXPECT_EQ(rule_fit(path_, t.keyword, t.reply), RuleFit::kFits);
      EXPECT_EQ(list_keywords(read_rule_text(path_)),
                (std::vector<std::string>{"甲", t.keyword, "乙"}));
      EXPECT_EQ(read_reply(path_, t.keyword), t.reply);
      EXPECT_EQ(read_reply_from_text(read_rule_text(path_), t.keyword), t.reply);

      ASSERT_TRUE(write_rule(path_, t.keyword, t.reply + "!"));  // edit
      EXPECT_EQ(file(), saved_as(encoding, head + rule(t.reply + "!") + tail));
      EXPECT_EQ(read_reply(path_, t.keyword), t.reply + "!");

      EXPECT_EQ(delete_rule(path_, t.keyword), RuleDeletion::kDeleted);
      EXPECT_EQ(file(), *without);

      ASSERT_TRUE(write_rule(path_, t.keyword, t.reply));  // add
      EXPECT_EQ(file(), saved_as(encoding, head + tail + rule(t.reply)));
      EXPECT_EQ(read_reply(path_, t.keyword), t.reply);
    }
  }
}

TEST_F(RuleFileEncodings, AGbkFileIsConvertedWholeToUtf8WithAMark) {
  const std::string rules = "; 旧规则\r\n[你好]\r\n回复内容=您好\r\n  [ spaced ] \r\nx = y\r\n";
  write_file(utf8_to_gbk(rules).value());
  ASSERT_TRUE(convert_rule_file_to_utf8(path_));
  EXPECT_EQ(file(), "\xEF\xBB\xBF" + rules);
  EXPECT_EQ(rule_fit(path_, "😀", "😀"), RuleFit::kFits);
  // Already UTF-8: there is nothing to convert.
  EXPECT_FALSE(convert_rule_file_to_utf8(path_));
  EXPECT_EQ(file(), "\xEF\xBB\xBF" + rules);

  // A byte that is no GBK character could not be kept: no conversion.
  const std::string broken = utf8_to_gbk(rules).value() + "\xFF\r\n";
  write_file(broken);
  EXPECT_EQ(rule_fit(path_, "😀", "x"), RuleFit::kNotConvertible);
  EXPECT_FALSE(convert_rule_file_to_utf8(path_));
  EXPECT_EQ(file(), broken);
}

// UTF-16 saved without a mark cannot be told from other bytes: it is not read, and nothing
// of ours is mixed into it.
TEST_F(RuleFileEncodings, AFileWhoseEncodingCannotBeToldIsNeitherReadNorWritten) {
  std::string unmarked = saved_as(Saved::kUtf16Le, "[a]\r\n回复内容=1\r\n").value().substr(2);
  write_file(unmarked);
  EXPECT_EQ(read_rule_text(path_).encoding, RuleEncoding::kUnknown);
  EXPECT_TRUE(list_keywords(read_rule_text(path_)).empty());
  EXPECT_EQ(read_reply(path_, "a"), "");
  EXPECT_EQ(rule_fit(path_, "b", "2"), RuleFit::kUnknownEncoding);
  EXPECT_FALSE(write_rule(path_, "b", "2"));
  EXPECT_EQ(delete_rule(path_, "a"), RuleDeletion::kFailed);
  EXPECT_FALSE(convert_rule_file_to_utf8(path_));
  EXPECT_EQ(file(), unmarked);
}

}  // namespace
}  // namespace tarnwick
