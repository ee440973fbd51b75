/*
 * Checks RegexObject, which runs a pattern over text and keeps the matches for later lookup by
 * 1-based match and group index, together with the UTF-16 layer below it, compile_pattern and
 * find_matches. The cases cover records pulled from a generated friend-list answer, option flags
 * and pattern syntax, and step budgets that turn runaway backtracking into failure. They also
 * cover byte offsets behind multi-byte text, replacement templates, and copies that keep their
 * results after the original runs again or is released.
 */
#include "regex/regex_object.h"

#include <gtest/gtest.h>

#include <string>

#include "friend_list_answer.h"
#include "regex/compiled_pattern.h"

namespace tarnwick {
namespace {

// Matches an info record only when its members stand in the order face, flag, nick, uin. Each lazy
// group grows only until the literal text after it matches, so an escaped quote inside nick does
// not end the nick group.
constexpr const char* kFriendPattern =
    R"re({"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)})re";
// Matches a vipinfo record, whose three groups are vip_level, the account and is_vip.
constexpr const char* kVipPattern = R"re({"vip_level":(.*?),"u":(.*?),"is_vip":(.*?)})re";

// A fresh object answers every query with empty text and count 0. match_text also sets its
// position out-parameter to -1.
TEST(RegexObject, EmptyBeforeAnyExecute) {
  RegexObject re;
  int position = 99;
  EXPECT_EQ(re.pattern(), "");
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_EQ(re.submatch_count(), 0);
  EXPECT_EQ(re.match_text(1, &position), "");
  EXPECT_EQ(position, -1);
  EXPECT_EQ(re.submatch_text(1, 1), "");
  EXPECT_EQ(re.replace("x"), "");
}

TEST(RegexObject, FriendAndVipRecordsOfAFriendListAnswer) {
  const std::vector<testing::FriendRecord> friends = {
      {"小明", 2960173581LL, 591, 8388608, 0},
      {"夜雨\\u2605听风", 1234567, 0, 0, 1},
      {"Tom \\\"T\\\" 汤姆", 88, 603, 512, 6},
  };
  std::string answer = testing::friend_list_answer(friends);
  // A record with its members in another order is not a friend record.
  answer.insert(answer.size() - 3, R"(,{"flag":0,"face":0,"nick":"乱序","uin":5})");

  RegexObject info;
  RegexObject vip;
  // The flags are case_sensitive, multiline, global and quote_placeholder, in that order. The
  // record with reordered members is skipped, leaving three matches for three friends.
  ASSERT_TRUE(info.execute(kFriendPattern, answer, true, true, true, false));
  ASSERT_TRUE(vip.execute(kVipPattern, answer, true, true, true, false));
  ASSERT_EQ(info.match_count(), 3);
  EXPECT_EQ(info.submatch_count(), 4);
  ASSERT_EQ(vip.match_count(), 3);
  EXPECT_EQ(vip.submatch_count(), 3);
  // Match i pairs with friend i-1 because records are found in answer order. nick comes back
  // exactly as it stands in the JSON, escapes included.
  for (int i = 1; i <= 3; ++i) {
    const testing::FriendRecord& f = friends[i - 1];
    EXPECT_EQ(info.submatch_text(i, 1), std::to_string(f.face));
    EXPECT_EQ(info.submatch_text(i, 2), std::to_string(f.flag));
    EXPECT_EQ(info.submatch_text(i, 3), f.nick);
    EXPECT_EQ(info.submatch_text(i, 4), std::to_string(f.uin));
    EXPECT_EQ(vip.submatch_text(i, 1), std::to_string(f.vip_level));
    EXPECT_EQ(vip.submatch_text(i, 2), std::to_string(f.uin));
  }
  EXPECT_EQ(info.pattern(), kFriendPattern);

  // Reading every group of a large answer gives back exactly what was put in.
  const std::vector<testing::FriendRecord> crowd = testing::many_friends(3000);
  // Running execute again on the same object replaces the earlier results with the 3000-friend
  // run.
  ASSERT_TRUE(info.execute(kFriendPattern, testing::friend_list_answer(crowd), true));
  ASSERT_EQ(info.match_count(), 3000);
  for (int i = 1; i <= 3000; i += 7) {
    ASSERT_EQ(info.submatch_text(i, 3), crowd[i - 1].nick) << i;
    ASSERT_EQ(info.submatch_text(i, 4), std::to_string(crowd[i - 1].uin)) << i;
  }
}

// Only matches 1 to 3 and groups 1 to 4 exist. Match 0, negative indexes, and groups 0, 5 or -7
// all give empty text and position -1.
TEST(RegexObject, IndexesOutOfRangeGiveEmptyValues) {
  RegexObject re;
  // Case is kept, so aBcd is skipped and three of the four blocks match.
  ASSERT_TRUE(re.execute("(a)(b)(c)(d)", "abcd-abcd-aBcd-abcd", true));
  ASSERT_EQ(re.match_count(), 3);
  EXPECT_EQ(re.submatch_count(), 4);
  EXPECT_EQ(re.submatch_text(2, 3), "c");
  EXPECT_EQ(re.match_text(3), "abcd");
  struct Case {
    int n, k;  // k < 0: match_text
  };
  // Rows with k of -1 go to match_text. The -7 row is routed to submatch_text, so a negative group
  // index is covered too.
  const Case cases[] = {{0, -1}, {4, -1}, {-1, -1}, {0, 1}, {4, 1}, {1, 0}, {1, 5}, {1, -7}};
  for (const Case& c : cases) {
    int position = 99;
    const std::string text = c.k < 0 && c.k != -7 ? re.match_text(c.n, &position)
                                                  : re.submatch_text(c.n, c.k, &position);
    EXPECT_EQ(text, "") << c.n << "," << c.k;
    EXPECT_EQ(position, -1) << c.n << "," << c.k;
  }
}

// The two Unicode line separators, which local text cannot carry, on the UTF-16 level.
TEST(CompiledPattern, MultilineAnchorsAtTheUnicodeLineSeparators) {
  struct Case {
    const char16_t* pattern;
    const char16_t* subject;
    size_t count;
  };
  // U+2028 and U+2029 end lines for ^ and $, but U+0085 does not. In the last row, ^. matches at
  // the start and again after the first separator, giving 2.
  const Case cases[] = {
      {u"^b", u"a\u2028b", 1},        {u"a$", u"a\u2029b", 1},     {u"^b", u"a\u0085b", 0},
      {u"^b$", u"a\u2029b\u2028", 1}, {u"^.", u"\u2028\u2029", 2},
  };
  for (const Case& c : cases) {
    const CompiledPattern pattern = compile_pattern(c.pattern, RegexOptions{});
    ASSERT_TRUE(pattern.code);
    // find_matches works on the UTF-16 text directly; the third argument asks for every match
    // rather than the first.
    const std::optional<MatchList> found = find_matches(pattern, c.subject, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), c.count) << "case " << (&c - cases);
  }
}

// A row names its expected match count and the text of match 1, which is empty when nothing
// matches. With the placeholder flag, each #引号 in the pattern stands for a double quote. Without
// it, the token is matched as literal text.
TEST(RegexObject, OptionsAndSyntax) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* subject;
    bool case_sensitive, multiline, global, quote_placeholder;
    int count;
    const char* first;  // text of the first match
  };
  const Case cases[] = {
      {"case ignored by default", "abc", "xABCx", false, true, true, false, 1, "ABC"},
      {"case kept", "abc", "xABCx", true, true, true, false, 0, ""},
      {"ignore case on Greek", "σ", "Σ", false, true, true, false, 1, "Σ"},
      {"multiline ^", "^b", "a\nb", true, true, true, false, 1, "b"},
      {"single-line ^", "^b", "a\nb", true, false, true, false, 0, ""},
      {"$ only at the very end", "a$", "a\n", true, false, true, false, 0, ""},
      {"multiline $", "a$", "a\r\na", true, true, true, false, 2, "a"},
      // Lines end at LF, CR, U+2028 and U+2029 alone (the last two below); CR LF is two ends.
      {"no line start after VT", "^b", "a\vb", true, true, true, false, 0, ""},
      {"no line end before FF", "a$", "a\fb", true, true, true, false, 0, ""},
      {"line start between CR and LF", "^\n", "a\r\nb", true, true, true, false, 1, "\n"},
      {"anchors in a class are literal", "[$^]+", "a$^", true, true, true, false, 1, "$^"},
      {"escaped anchors are literal", "\\^\\$", "a^$", true, true, true, false, 1, "^$"},
      {"dot takes line breaks", "a.b", "a\nb", true, true, true, false, 1, "a\nb"},
      {"global off", "\\d", "1 2 3", true, true, false, false, 1, "1"},
      {"placeholder", "#引号(.*?)#引号", "x\"值\"", true, true, true, true, 1, "\"值\""},
      {"placeholder kept", "#引号", "x\"#引号", true, true, true, false, 1, "#引号"},
      {"\\u escape", "\\u4E2D.", "是中文", true, true, true, false, 1, "中文"},
      {"literal braces", "{a}|x{|{,", "x{ {a} {,", true, true, true, false, 3, "x{"},
      {"brace quantifier", "x{2}", "xxx", true, true, true, false, 1, "xx"},
      {"[^] is any", "a[^]b", "a\nb", true, true, true, false, 1, "a\nb"},
      {"\\d is ASCII", "\\d+", "１２3", true, true, true, false, 1, "3"},
      {"unset back reference", "(a)?b\\1", "b", true, true, true, false, 1, "b"},
      {"identity escape", "\\i\\-", "i-", true, true, true, false, 1, "i-"},
      {"empty matches step on", "x*", "ab", true, true, true, false, 3, ""},
      {"no match", "zzz", "abc", true, true, true, false, 0, ""},
  };
  for (const Case& c : cases) {
    RegexObject re;
    EXPECT_TRUE(re.execute(c.pattern, c.subject, c.case_sensitive, c.multiline, c.global,
                           c.quote_placeholder))
        << c.name;
    EXPECT_EQ(re.match_count(), c.count) << c.name;
    EXPECT_EQ(re.match_text(1), c.first) << c.name;
  }

  // A pattern that fails to compile makes execute return false and keeps no matches, yet pattern()
  // still reports it, and replace gives empty text.
  RegexObject rejected;
  EXPECT_FALSE(rejected.execute("(a", "aaa"));
  EXPECT_EQ(rejected.match_count(), 0);
  EXPECT_EQ(rejected.pattern(), "(a");
  EXPECT_EQ(rejected.replace("x"), "");
  // pattern() returns the text with the placeholder already turned into a quote, even with an
  // empty subject.
  RegexObject quoted;
  quoted.execute("a#引号b", "", true, true, true, true);
  EXPECT_EQ(quoted.pattern(), "a\"b");
}

TEST(RegexObject, HeavyMatchesFinishOrFail) {
  // Runaway backtracking ends at the match limit: false, not a hang.
  RegexObject runaway;
  // (a+)+$ against 40 a's and a b backtracks exponentially. execute must return false and keep
  // nothing.
  EXPECT_FALSE(runaway.execute("(a+)+$", std::string(40, 'a') + "b", true));
  EXPECT_EQ(runaway.match_count(), 0);

  // Heavy backtracking that stays under the limit at each start position, over 2,000
  // characters: the budget is the whole search's, so it ends with false and no matches
  // instead of running for every position's full limit in turn.
  std::string blocks;
  while (blocks.size() < 2000) blocks += std::string(30, 'a') + "b";
  RegexObject hostile;
  EXPECT_FALSE(hostile.execute("(a|aa)*c|a", blocks, true));
  EXPECT_EQ(hostile.match_count(), 0);
  EXPECT_EQ(hostile.match_text(1), "");

  // A long repeated group outgrows the JIT's stack; the interpreter still finds the match.
  std::string long_subject;
  // 100000 alternating b and a, then c. The single match spans the whole subject, and group 1
  // keeps its last repetition, a.
  for (int i = 0; i < 100000; ++i) long_subject += i % 2 ? 'a' : 'b';
  long_subject += 'c';
  RegexObject deep;
  ASSERT_TRUE(deep.execute("(a|b)*c", long_subject, true));
  ASSERT_EQ(deep.match_count(), 1);
  EXPECT_EQ(deep.match_text(1).size(), long_subject.size());
  EXPECT_EQ(deep.submatch_text(1, 1), "a");
}

// The fourth argument of find_matches is a step budget shared by every call of one search, not
// renewed per start position.
TEST(FindMatches, OneStepBudgetSpansEveryCallOfAGlobalSearch) {
  // Every start position backtracks through a block of a's before the second branch
  // matches one "a": too much for the quick try, so the steps are counted.
  const CompiledPattern pattern = compile_pattern(u"(a|aa)*c|a", RegexOptions{});
  ASSERT_TRUE(pattern.code);
  const auto blocks = [](int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += std::u16string(12, u'a') + u'b';
    return text;
  };
  // A budget that one block's calls fit in runs out over a hundred of the same blocks.
  const std::optional<MatchList> one = find_matches(pattern, blocks(1), true, 100'000);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 12u);
  EXPECT_FALSE(find_matches(pattern, blocks(100), true, 100'000));
  EXPECT_TRUE(find_matches(pattern, blocks(100), false, 100'000));
  // The default budget covers them.
  const std::optional<MatchList> all = find_matches(pattern, blocks(100), true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 1200u);

  // A plain search of a long text never comes near any budget.
  const CompiledPattern plain = compile_pattern(u"a", RegexOptions{});
  const std::u16string long_subject(2'000'000, u'a');
  // Even a budget of 0 does not stop this search; all two million one-character matches are
  // returned.
  const std::optional<MatchList> long_all = find_matches(plain, long_subject, true, 0);
  ASSERT_TRUE(long_all);
  EXPECT_EQ(long_all->size(), long_subject.size());
}

// Positions are 0-based byte offsets into the subject, and -1 marks a group that took no part. In
// 中文abc中文abc, each Chinese character takes three bytes, so the second abc starts at 6 + 3 + 6 =
// 15, and its b group at 16.
TEST(RegexObject, PositionsAreByteOffsetsBehindMultiByteText) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* subject;
    int n, k;  // k == 0: match_text
    const char* text;
    int position;
  };
  const Case cases[] = {
      {"first match", "abc", "中文abc中文abc", 1, 0, "abc", 6},
      {"second match", "abc", "中文abc中文abc", 2, 0, "abc", 15},
      {"group of the second match", "a(b)c", "中文abc中文abc", 2, 1, "b", 16},
      {"at the start", "中", "中文", 1, 0, "中", 0},
      {"case ignored", "ABC", "中abc", 1, 0, "abc", 3},
      {"nickname", "\"nick\":\"(.*?)\"", "{\"nick\":\"小明\"},{\"nick\":\"张三\"}", 2, 1, "张三",
       27},
      {"offset inside a wide character", "x", "中文x", 1, 0, "x", 6},
      {"behind an emoji", "x", "😀x", 1, 0, "x", 4},
      {"an emoji matched", "(.)(.)x", "a😀x", 1, 0, "😀x", 1},
      // Equal texts earlier in the subject or in the match are not taken for it.
      {"second of two neighbours", "a", "xaa", 2, 0, "a", 2},
      {"group text earlier in its match", "(\\d)x(\\d)", "中1x1", 1, 2, "1", 5},
      {"empty match", "x*", "中ab", 3, 0, "", 4},
      {"group that took no part", "a(z)?", "中a", 1, 1, "", -1},
      {"behind a stray byte", "b", "\x80中b", 1, 0, "b", 4},
  };
  for (const Case& c : cases) {
    RegexObject re;
    ASSERT_TRUE(re.execute(c.pattern, c.subject)) << c.name;
    int position = -2;
    const std::string text =
        c.k == 0 ? re.match_text(c.n, &position) : re.submatch_text(c.n, c.k, &position);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
  }
}

TEST(RegexObject, TextsThatDoNotMapByteForUnitStillComeBackWhole) {
  // The one-byte euro sign of code page 936 breaks the two-bytes-per-wide-character rule.
  const std::string subject =
      "\x80"
      "啊-小明-\x80";
  RegexObject re;
  // The stray 0x80 bytes on both sides of the text must not shift or cut the group and match
  // texts.
  ASSERT_TRUE(re.execute("-(.*?)-", subject));
  EXPECT_EQ(re.submatch_text(1, 1), "小明");
  EXPECT_EQ(re.match_text(1), "-小明-");
}

// In a replacement template, $n and $nn pick groups, $& the match, and $` and $' the text before
// and after it. $$ gives a literal dollar. With one group, $0 and $2 stay literal, $10 reads as
// group 1 followed by 0, and $01 as group 1. A group that took no part inserts nothing. A
// non-global search replaces only the first match.
TEST(RegexObject, ReplaceForms) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool global;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"(\\w+)@(\\w+)", "a@b c@d", true, "$2@$1", "b@a d@c"},
      {"b", "abc", true, "[$&|$`|$']", "a[b|a|c]c"},
      {"b", "abc", true, "$$&", "a$&c"},
      {"(b)", "abc", true, "$0$2$10$01", "a$0$2b0bc"},
      {"(x)?b", "abc", true, "<$1>", "a<>c"},
      {"o", "foo boo", false, "0", "f0o boo"},
      {"o", "foo boo", true, "0", "f00 b00"},
      {"(小)(明)", "叫小明的人", true, "$2$1同学", "叫明小同学的人"},
      {"x*", "ab", true, "-", "-a-b-"},
      {"b", "abc", true, "$", "a$c"},
  };
  for (const Case& c : cases) {
    RegexObject re;
    ASSERT_TRUE(re.execute(c.pattern, c.subject, true, true, c.global)) << c.pattern;
    EXPECT_EQ(re.replace(c.replacement), c.expected) << c.pattern << " / " << c.replacement;
  }
}

// A copy keeps its own matches and pattern after the original runs again. release empties the copy
// without touching the original's results.
TEST(RegexObject, CopiesKeepTheirResultsAcrossExecuteAndRelease) {
  RegexObject original;
  ASSERT_TRUE(original.execute("(\\d+)", "a1 b22"));
  RegexObject copy = original;
  ASSERT_TRUE(original.execute("[a-z]", "xyz"));
  EXPECT_EQ(original.match_count(), 3);
  EXPECT_EQ(copy.match_count(), 2);
  EXPECT_EQ(copy.submatch_text(2, 1), "22");
  EXPECT_EQ(copy.pattern(), "(\\d+)");

  copy.release();
  EXPECT_EQ(copy.match_count(), 0);
  EXPECT_EQ(copy.pattern(), "");
  EXPECT_EQ(original.match_text(3), "z");
}

}  // namespace
}  // namespace tarnwick
