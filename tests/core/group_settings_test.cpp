// The [group] settings of tarnwick.ini and their variables.

#include "core/group_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The three variables that read_group_settings consults; the fixture unsets all of them before and
// after each test, so a setenv in one test never reaches the file-only cases of another.
constexpr const char* kVariables[] = {"TARNWICK_GROUP_ANSWER", "TARNWICK_GROUPS",
                                      "TARNWICK_GROUP_MENTION_SENDER"};

class GroupSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
  }
};

TEST_F(GroupSettingsTest, ValuesDefaultsAndIgnoredValues) {
  struct Case {
    const char* text;
    GroupAnswer answer;
    std::vector<std::uint64_t> groups;
    bool mention_sender;
    std::vector<std::string> ignored;
  };
  // The default answer mode, which the cases expect whenever the file gives no usable answer
  // value.
  const GroupAnswer mention = GroupAnswer::kMention;
  // Traced from the cases: "groups=123, 456 ,123" gives {123, 456}, so blanks around a number are
  // dropped and a repeated number keeps only its first place. Section, key and value match in any
  // letter case ("[GROUP]", "Answer", "OFF"). Empty items (" , ,") are neither kept nor reported.
  // An unknown value leaves its default and is reported once as "[group] key"; in "12,abc,-5,0,34"
  // the items abc, -5 and 0 are dropped, 12 and 34 are kept, and "[group] groups" is still
  // reported.
  const Case cases[] = {
      {"", mention, {}, true, {}},
      {"[group]\nanswer=keyword\ngroups=123, 456 ,123\nmention_sender=false\n",
       GroupAnswer::kKeyword,
       {123, 456},
       false,
       {}},
      {"[GROUP]\nAnswer = OFF \n", GroupAnswer::kOff, {}, true, {}},
      {"[group]\ngroups= , ,\n", mention, {}, true, {}},
      {"[group]\nanswer=always\ngroups=12,abc,-5,0,34\nmention_sender=perhaps\n",
       mention,
       {12, 34},
       true,
       {"[group] answer", "[group] groups", "[group] mention_sender"}},
      // A key of another section is not ours.
      {"[reply]\nanswer=off\ngroups=1\n", mention, {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsFile file;
    file.text = c.text;
    GroupSettingsRead read = read_group_settings(file);
    EXPECT_EQ(read.settings.answer, c.answer);
    EXPECT_EQ(read.settings.groups, c.groups);
    EXPECT_EQ(read.settings.mention_sender, c.mention_sender);
    EXPECT_EQ(read.ignored, c.ignored);
  }
}

TEST_F(GroupSettingsTest, AllowListAndOffDecideWhichGroupsAreAnswered) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> answered;
    std::vector<std::uint64_t> not_answered;
  };
  // With no [group] section every group is answered; a list answers only its own numbers, with no
  // prefix matching (12 and 1234 are refused next to 123); and off refuses every group even when a
  // list is given.
  const Case cases[] = {
      {"", {1, 123, 456}, {}},
      {"[group]\ngroups=123,456\n", {123, 456}, {1, 1234, 12}},
      {"[group]\nanswer=off\n", {}, {1, 123}},
      {"[group]\nanswer=off\ngroups=123\n", {}, {123}},
      // A list with no usable number opens no group rather than every group.
      {"[group]\ngroups=abc\n", {}, {1, 123}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsFile file;
    file.text = c.text;
    const GroupSettings settings = read_group_settings(file).settings;
    for (std::uint64_t group : c.answered) EXPECT_TRUE(settings.answers_in(group)) << group;
    for (std::uint64_t group : c.not_answered) EXPECT_FALSE(settings.answers_in(group)) << group;
  }
}

// Each variable overrides its file key, including "no" as false for mention_sender; all three
// values are valid, so nothing is reported as ignored.
TEST_F(GroupSettingsTest, VariablesWinOverTheFile) {
  SettingsFile file;
  file.text = "[group]\nanswer=off\ngroups=1\nmention_sender=true\n";
  // The third argument 1 makes setenv overwrite any value already set.
  setenv("TARNWICK_GROUP_ANSWER", "keyword", 1);
  setenv("TARNWICK_GROUPS", "7,8", 1);
  setenv("TARNWICK_GROUP_MENTION_SENDER", "no", 1);
  GroupSettingsRead read = read_group_settings(file);
  EXPECT_EQ(read.settings.answer, GroupAnswer::kKeyword);
  EXPECT_EQ(read.settings.groups, (std::vector<std::uint64_t>{7, 8}));
  EXPECT_FALSE(read.settings.mention_sender);
  EXPECT_TRUE(read.ignored.empty());
}

}  // namespace
}  // namespace tarnwick
