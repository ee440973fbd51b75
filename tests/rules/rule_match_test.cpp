// Which rule answers a message: exact keywords first, then the other modes in file order,
// then "未知命令"; each mode over GBK, UTF-8 and UTF-16 files. Keywords, replies and
// messages are local text ("..." literals); the files are spelled in each encoding.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/reply_rules.h"
#include "rules/rule_set.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

const std::string K = "回复内容";

std::string rule(const std::string& keyword, const std::string& reply,
                 const std::string& extra = "") {
  return "[" + keyword + "]\r\n" + K + "=" + reply + "\r\n" + extra;
}
std::string mode(const std::string& name) {
  return "匹配方式=" + name + "\r\n";
}
const std::string kFoldCase = "忽略大小写=是\r\n";
const std::string kRandom = "随机回复=是\r\n";

std::string utf16le(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : utf8_to_utf16(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The same rules as GBK, as UTF-8 with and without a mark, and as UTF-16 LE.
std::map<std::string, RuleSet> in_every_encoding(const std::string& rules) {
  std::map<std::string, RuleSet> sets;
  sets.emplace("gbk", RuleSet(decode_rule_bytes(utf8_to_gbk(rules).value())));
  sets.emplace("utf8", RuleSet(decode_rule_bytes(rules)));
  sets.emplace("utf8bom", RuleSet(decode_rule_bytes("\xEF\xBB\xBF" + rules)));
  sets.emplace("utf16", RuleSet(decode_rule_bytes(utf16le(rules))));
  return sets;
}

std::string answer(const RuleSet& rules, const std::string& message) {
  RandomPick pick(1);
  const ChosenReply chosen = choose_reply(rules, message, pick);
  return chosen.fallback ? "fallback:" + chosen.text : chosen.text;
}

struct Case {
  std::string message;
  std::string reply;
};

void expect_answers(const std::string& local_rules, const std::vector<Case>& cases) {
  for (const auto& [encoding, rules] : in_every_encoding(local_rules)) {
    ASSERT_EQ(rules.state(), RuleFileState::kRead);
    for (const Case& c : cases) {
      EXPECT_EQ(answer(rules, c.message), c.reply) << encoding << ": " << c.message;
    }
  }
}

const std::string kFallback = rule("未知命令", "不懂");

TEST(RuleOrderTest, ExactWinsThenFileOrderThenTheFallback) {
  // The contains rule stands before the exact one, and the starts-with rule between them.
  const std::string contains_first = rule("天气", "含天气", mode("包含")) +
                                     rule("天", "天开头", mode("开头")) + rule("天气预报", "整句") +
                                     rule("^\\d+$", "数字", mode("正则")) + kFallback;
  expect_answers(contains_first, {
                                     {"天气预报", "整句"},       // exact over every other
                                     {"今天天气好", "含天气"},   // contains, not at the start
                                     {"天气好", "含天气"},       // both match: file order
                                     {"天空", "天开头"},         // starts with only
                                     {"明天", "fallback:不懂"},  // "天" not at the start
                                     {"123", "数字"},            // whole message a number
                                     {"12a", "fallback:不懂"},   // the pattern anchors
                                     {"未知命令", "不懂"},       // the keyword itself
                                     {"天气预报好", "含天气"},   // exact is whole only
                                     {"", "fallback:不懂"},
                                 });
  // The same rules with starts-with first: "天气好" goes to it now.
  const std::string starts_first = rule("天", "天开头", mode("开头")) +
                                   rule("天气", "含天气", mode("包含")) + rule("天气预报", "整句") +
                                   kFallback;
  expect_answers(starts_first,
                 {{"天气好", "天开头"}, {"今天天气", "含天气"}, {"天气预报", "整句"}});
  // Without "未知命令" a message no rule matches gets nothing.
  expect_answers(rule("hi", "hello", mode("开头")),
                 {{"hi there", "hello"}, {"oh hi", "fallback:"}});
}

TEST(RuleOrderTest, OldFilesKeepTheirMeaning) {
  // No mode key, a mode of "完全", an unknown mode name and a mode key in another section's
  // reply all leave a rule exact; "未知命令" stays the fallback whatever its keys say.
  const std::string rules = rule("hello", "world") + rule("full", "F", mode("完全")) +
                            rule("odd", "O", mode("模糊")) + rule("x", "匹配方式=包含") +
                            rule("未知命令", "不懂", mode("包含"));
  expect_answers(rules, {{"hello", "world"},
                         {"hello!", "fallback:不懂"},
                         {"Hello", "fallback:不懂"},
                         {"full", "F"},
                         {"fully", "fallback:不懂"},
                         {"odd one", "fallback:不懂"},
                         {"odd", "O"},
                         {"xx", "fallback:不懂"},
                         {"say 未知命令", "fallback:不懂"}});
}

TEST(RuleOrderTest, OfTwoSectionsOfOneNameTheFirstCounts) {
  const std::string rules = rule("dup", "first", mode("包含")) + rule("dup", "second") +
                            rule("Dup", "other spelling") + kFallback;
  expect_answers(rules, {{"dup", "first"}, {"a dup", "first"}, {"Dup", "other spelling"}});
}

TEST(RuleCaseTest, IgnoringCaseFoldsAsciiInEveryMode) {
  const std::string rules = rule("Hi", "exact", kFoldCase) +
                            rule("HELP", "starts", mode("开头") + kFoldCase) +
                            rule("Bye", "contains", mode("包含") + kFoldCase) +
                            rule("^ok[a-z]*$", "pattern", mode("正则") + kFoldCase) +
                            rule("Case", "strict", mode("包含")) + kFallback;
  expect_answers(rules, {
                            {"hi", "exact"},
                            {"HI", "exact"},
                            {"hI!", "fallback:不懂"},
                            {"help me", "starts"},
                            {"Help", "starts"},
                            {"say bYE now", "contains"},
                            {"OKAY", "pattern"},
                            {"in Case", "strict"},
                            {"in case", "fallback:不懂"},
                            {"IN CASE", "fallback:不懂"},
                        });
}

TEST(RuleCaseTest, ASpellingOfItsOwnWinsOverAFoldedOne) {
  const std::string rules =
      rule("hi", "folded", kFoldCase) + rule("HI", "own spelling") + kFallback;
  expect_answers(rules, {{"HI", "own spelling"}, {"Hi", "folded"}, {"hi", "folded"}});
}

// Characters whose GBK form ends in an ASCII letter ("癆" is B0 41, "乤" 81 61) hold no
// letter, whichever encoding the rules were read from: a keyword "a" finds them in no mode.
TEST(RuleCaseTest, TheSecondByteOfAGbkCharacterIsNoLetter) {
  const std::string rules = rule("a", "contains", mode("包含") + kFoldCase) +
                            rule("A", "starts", mode("开头")) + kFallback;
  expect_answers(
      rules,
      {{"癆", "fallback:不懂"}, {"乤", "fallback:不懂"}, {"癆a", "contains"}, {"Ab", "contains"}});
}

TEST(RuleModeTest, EachModeMatchesChineseTextInEveryEncoding) {
  const std::string rules = rule("你好", "问候", mode("开头")) +
                            rule("谢谢", "不客气", mode("包含")) +
                            rule("(几|多少)点", "现在是中午", mode("正则")) +
                            rule("天气.*怎么样", "晴", mode("正则")) + kFallback;
  expect_answers(rules, {{"你好啊", "问候"},
                         {"我说你好", "fallback:不懂"},
                         {"太谢谢你了", "不客气"},
                         {"现在几点了", "现在是中午"},
                         {"多少点", "现在是中午"},
                         {"明天天气会怎么样", "晴"},
                         {"怎么样天气", "fallback:不懂"}});
}

TEST(RuleModeTest, APatternSeesTheMessageAsOneText) {
  // Line breaks are characters like any other; ^ and $ are the message's ends.
  const std::string rules = rule("^first.*last$", "whole", mode("正则")) +
                            rule("^second$", "line", mode("正则")) + kFallback;
  expect_answers(rules, {{"first\r\nmiddle\r\nlast", "whole"},
                         {"x\nsecond\ny", "fallback:不懂"},
                         {"second", "line"}});
}

TEST(RuleBadPatternTest, ABrokenPatternIsLeftOutAndNamed) {
  const std::string rules = rule("(open", "never", mode("正则")) +
                            rule("[z-a]", "never", mode("正则")) +
                            rule("open", "plain", mode("包含")) + kFallback;
  for (const auto& [encoding, set] : in_every_encoding(rules)) {
    EXPECT_EQ(set.bad_patterns(), (std::vector<std::string>{"(open", "[z-a]"})) << encoding;
    EXPECT_EQ(answer(set, "(open"), "plain") << encoding;
    EXPECT_EQ(answer(set, "z"), "fallback:不懂") << encoding;
  }
  const std::string note = bad_patterns_text({"(open", "[z-a]"});
  EXPECT_NE(note.find("(open"), std::string::npos);
  EXPECT_NE(note.find("[z-a]"), std::string::npos);

  EXPECT_EQ(pattern_problem("^ok$"), "");
  EXPECT_NE(pattern_problem("(open"), "");
  EXPECT_NE(pattern_problem(""), "");
}

TEST(RuleBadPatternTest, AHostilePatternEndsWithinItsBudgetAsNoMatch) {
  // Catastrophic backtracking on a message of 'a's without the final 'b'.
  const std::string rules =
      rule("^(a+)+b$", "never", mode("正则")) + rule("(a|aa)*c", "never", mode("正则")) + kFallback;
  const RuleSet set(decode_rule_bytes(rules));
  EXPECT_TRUE(set.bad_patterns().empty());
  EXPECT_EQ(answer(set, std::string(40, 'a')), "fallback:不懂");
  EXPECT_EQ(answer(set, std::string(30, 'a') + "b"), "never");
}

TEST(RuleRandomTest, EveryAlternativeIsPickedAndNeverAnEmptyLine) {
  // Lines 2 and 4 are empty; a random rule never answers with them.
  const std::string rules = "[抽签]\r\n" + K + "=上上签\r\n" + K + "#2=\r\n" + K + "#3=中签\r\n" +
                            K + "#4=\r\n" + K + "#5=下签\r\n" + kRandom + kFallback;
  const RuleSet set(decode_rule_bytes(rules));
  RandomPick pick(7);
  std::map<std::string, int> seen;
  constexpr int kDraws = 3000;
  for (int i = 0; i < kDraws; ++i) ++seen[choose_reply(set, "抽签", pick).text];
  ASSERT_EQ(seen.size(), 3u);
  for (const char* alternative : {"上上签", "中签", "下签"}) {
    // Uniform: each near a third (the bound is far outside what a fair pick strays to).
    EXPECT_GT(seen[alternative], kDraws / 3 - 200) << alternative;
    EXPECT_LT(seen[alternative], kDraws / 3 + 200) << alternative;
  }
  // Without the key the reply is the whole text, as before.
  const RuleSet plain(decode_rule_bytes("[抽签]\r\n" + K + "=a\r\n" + K + "#2=b\r\n"));
  EXPECT_EQ(choose_reply(plain, "抽签", pick).text, "a\r\nb");
  // A random rule whose lines are all empty stays silent; the fallback may be random too.
  const RuleSet empty(decode_rule_bytes("[空]\r\n" + K + "=\r\n" + kRandom + "[未知命令]\r\n" + K +
                                        "=x\r\n" + K + "#2=y\r\n" + kRandom));
  EXPECT_EQ(choose_reply(empty, "空", pick).text, "");
  std::set<std::string> fallbacks;
  for (int i = 0; i < 200; ++i) fallbacks.insert(choose_reply(empty, "?", pick).text);
  EXPECT_EQ(fallbacks, (std::set<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace tarnwick
