/*
 * Tests the profile text helpers on raw strings. profile_read looks up one value by section and
 * key, and profile_section_names lists the headers. profile_stored_value quotes a value only when
 * a plain write would not read back the same. profile_apply writes one ProfileEdit into the text,
 * keeping untouched bytes, line endings and spellings.
 */
#include "rules/profile_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick {
namespace {

TEST(ProfileFileTest, ReadsValuesAsTheProfileFunctionsDo) {
  const std::string text =
      "loose=before any section\r\n"
      "[First]\r\n"
      "  key  =  spaced value  \r\n"
      "Quoted=\"  kept  \"\r\n"
      "single='x'\r\n"
      "half=\"open\r\n"
      "empty=\r\n"
      "noequals\r\n"
      "; comment=line\r\n"
      "dup=one\r\n"
      "dup=two\r\n"
      "  [ Second ]  trailing\n"
      "key=second\n"
      "[first]\r\n"
      "key=third\r\n"
      "other=only here\r\n"
      "[\xB0\xA1]\r\n"  // 啊: a double-byte name
      "k=v";
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // Matching ignores case and blanks around names. One pair of matching quotes is stripped while
  // an unmatched quote stays. A line without '=' reads as empty, and the first of duplicate keys
  // wins. A key before any section is unreachable, even with an empty section name.
  const Case cases[] = {
      {"First", "key", "spaced value"},
      {"FIRST", "KEY", "spaced value"},
      {" First\t", " key ", "spaced value"},
      {"First", "quoted", "  kept  "},
      {"First", "single", "x"},
      {"First", "half", "\"open"},
      {"First", "empty", ""},
      {"First", "noequals", ""},
      {"First", "dup", "one"},
      {"Second", "key", "second"},
      // The first section of the name counts, holding the key or not.
      {"first", "other", std::nullopt},
      {"\xB0\xA1", "k", "v"},
      {"First", "missing", std::nullopt},
      {"Missing", "key", std::nullopt},
      {"", "loose", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(profile_read(text, c.section, c.key), c.value);
  }
  // Sections differing only in case are listed apart, in header order, and the text after the
  // Second header's bracket does not join its name.
  EXPECT_EQ(profile_section_names(text),
            (std::vector<std::string>{"First", "Second", "first", "\xB0\xA1"}));
}

TEST(ProfileFileTest, NamesCompareCaseOnlyForOneByteLetters) {
  // 0x81 0x41 and 0x81 0x61 are two different double-byte characters whose trail bytes are
  // "A" and "a".
  const std::string text = "[\x81\x41]\r\nk=upper\r\n[\x81\x61]\r\nk=lower\r\n";
  // If a trail byte were folded, these two names would collide, so the lookup must step over each
  // double-byte character whole.
  EXPECT_EQ(profile_read(text, "\x81\x61", "k"), "lower");
  EXPECT_EQ(profile_read(text, "\x81\x41", "K"), "upper");
}

// Without a closing bracket '[open' is no header, and a header's name runs to its last ']', so
// 'a]b' matches while 'a' does not.
TEST(ProfileFileTest, SectionLineEndsAtItsLastBracket) {
  const std::string text = "[open\r\nk=1\r\n[a]b]\r\nk=2\r\n";
  EXPECT_EQ(profile_read(text, "open", "k"), std::nullopt);
  EXPECT_EQ(profile_read(text, "a]b", "k"), "2");
  EXPECT_EQ(profile_read(text, "a", "k"), std::nullopt);
}

// A value is quoted only when plain reading would change it: outer blanks would be trimmed or a
// matching quote pair stripped. A lone quote or mismatched quotes stay plain because the reader
// keeps them.
TEST(ProfileFileTest, StoredValuesReadBackExactly) {
  const struct {
    std::string value, stored;
  } cases[] = {
      {"plain", "plain"},
      {"in \"the\" middle", "in \"the\" middle"},
      {"", ""},
      {"\"", "\""},
      {"  lead", "\"  lead\""},
      {"trail\t", "\"trail\t\""},
      {"\"both\"", "\"\"both\"\""},
      {"'both'", "\"'both'\""},
      {"\"mixed'", "\"mixed'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(profile_stored_value(c.value), c.stored);
    EXPECT_EQ(profile_read("[s]\r\nk=" + profile_stored_value(c.value) + "\r\n", "s", "k"),
              c.value);
  }
}

// Replacing rewrites only what follows '=', keeping the key's spelling, leading blanks and line
// ending. Names match regardless of case, and the first section of the name takes the key. A new
// key goes after the section's last entry, before blank lines, and a new section goes at the end.
// A last line without a break gets one before added text. Added lines end like the text's first
// line, or with CRLF in an empty text.
TEST(ProfileFileTest, EditsReplaceInPlaceAddToSectionOrAppend) {
  struct Case {
    const char* name;
    std::string before;
    ProfileEdit edit;
    std::string after;
  };
  const Case cases[] = {
      {"new file", "", {"S", "k", "v"}, "[S]\r\nk=v\r\n"},
      {"append after last section",
       "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n",
       {"C", "k", "3"},
       "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n[C]\r\nk=3\r\n"},
      {"append after a last line without break",
       "[A]\r\nk=1",
       {"C", "k", "3"},
       "[A]\r\nk=1\r\n[C]\r\nk=3\r\n"},
      {"replace keeps the key's spelling and the rest",
       "[a]\r\n x = old \r\ny=1\r\n",
       {"A", "X", "new"},
       "[a]\r\n x =new\r\ny=1\r\n"},
      {"replace a last line without break", "[a]\r\nx=old", {"a", "x", "new"}, "[a]\r\nx=new"},
      {"replace keeps LF lines", "[a]\nx=old\n[b]\n", {"a", "x", "new"}, "[a]\nx=new\n[b]\n"},
      {"key added after the section's last entry",
       "[a]\r\ny=1\r\n\r\n[b]\r\n",
       {"a", "x", "2"},
       "[a]\r\ny=1\r\nx=2\r\n\r\n[b]\r\n"},
      {"key added to an empty last section without break",
       "[a]",
       {"a", "x", "2"},
       "[a]\r\nx=2\r\n"},
      {"the first section of the name, without the key",
       "[a]\r\ny=1\r\n[A]\r\nx=old\r\n",
       {"a", "x", "new"},
       "[a]\r\ny=1\r\nx=new\r\n[A]\r\nx=old\r\n"},
      {"new lines end like the text's first line",
       "[a]\ry=1\r",
       {"b", "x", "2"},
       "[a]\ry=1\r[b]\rx=2\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile_apply(c.before, c.edit), c.after);
  }
}

// drop_key removes matching keys only inside the target section, and the extra pairs follow the
// key in the order given, also when the key or section must be added.
TEST(ProfileFileTest, EditDropsKeysAndPlacesExtraLinesAfterTheKey) {
  ProfileEdit edit{"a", "x", "1"};
  edit.extra = {{"x#2", "2"}, {"x#3", "3"}};
  edit.drop_key = [](std::string_view key) { return key.substr(0, 2) == "x#"; };
  EXPECT_EQ(
      profile_apply("[a]\r\nx#9=stale\r\nx=old\r\nx#2=stale\r\nz=keep\r\n[b]\r\nx#2=b\r\n", edit),
      "[a]\r\nx=1\r\nx#2=2\r\nx#3=3\r\nz=keep\r\n[b]\r\nx#2=b\r\n");
  EXPECT_EQ(profile_apply("[a]\r\nx=old", edit), "[a]\r\nx=1\r\nx#2=2\r\nx#3=3\r\n");
  EXPECT_EQ(profile_apply("[b]\r\n", edit), "[b]\r\n[a]\r\nx=1\r\nx#2=2\r\nx#3=3\r\n");
}

}  // namespace
}  // namespace tarnwick
