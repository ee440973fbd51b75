// word.ini is read again exactly when it changed: another inode (the program's own writes
// replace the file), another size, or another modification time (an editor that writes in
// place).

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rules/rule_cache.h"
#include "rules/rule_file.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

class RuleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = rule_file_path(dir_.path());
  }
  void write_in_place(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out << bytes;
  }
  void set_mtime(long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }
  std::string reply(const RuleCache::Rules& rules, const std::string& message) {
    const ReplyRule* rule = rules.set->find(message);
    return rule != nullptr ? rule->reply : "<none>";
  }

  test::TempFolder dir_{"rule-cache"};
  std::string path_;
  RuleCache cache_;
};

TEST_F(RuleCacheTest, TheFileIsReadAgainOnlyWhenItChanged) {
  RuleCache::Rules missing = cache_.rules(path_);
  EXPECT_TRUE(missing.reloaded);
  EXPECT_EQ(missing.set->state(), RuleFileState::kMissing);
  EXPECT_FALSE(cache_.rules(path_).reloaded);

  // The program's own write: a new file in the old one's place.
  ASSERT_TRUE(write_rule(path_, "ping", "pong"));
  RuleCache::Rules first = cache_.rules(path_);
  EXPECT_TRUE(first.reloaded);
  EXPECT_EQ(reply(first, "ping"), "pong");
  RuleCache::Rules again = cache_.rules(path_);
  EXPECT_FALSE(again.reloaded);
  EXPECT_EQ(again.set, first.set);

  ASSERT_TRUE(write_rule(path_, "ping", "pang"));  // same size, another inode
  EXPECT_EQ(reply(cache_.rules(path_), "ping"), "pang");

  // Rewritten in place with the same size within one tick of the file system's clock: the
  // stamp is the same, so a young file is compared by content.
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  write_in_place("[pan");  // "[ping]" becomes "[pang]"
  const timespec same[2] = {before.st_mtim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), same, 0), 0);
  RuleCache::Rules edited = cache_.rules(path_);
  EXPECT_TRUE(edited.reloaded);
  EXPECT_EQ(reply(edited, "pang"), "pang");
  EXPECT_EQ(reply(edited, "ping"), "<none>");
  EXPECT_FALSE(cache_.rules(path_).reloaded);  // read again, but the same text

  // An old file: its stamp alone decides, and a changed time is a change.
  set_mtime(1000000000);
  cache_.rules(path_);
  EXPECT_FALSE(cache_.rules(path_).reloaded);
  write_in_place("[pin");
  set_mtime(1000000001);
  EXPECT_EQ(reply(cache_.rules(path_), "ping"), "pang");
  // Grown in place, the time put back: the size tells.
  {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << utf8_to_gbk("[more]\r\n回复内容=m\r\n").value();  // the file is GBK
  }
  set_mtime(1000000001);
  EXPECT_EQ(reply(cache_.rules(path_), "more"), "m");

  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_EQ(cache_.rules(path_).set->state(), RuleFileState::kMissing);
}

// kept() answers without reading: the set rules() read, only while the file's stamp still
// tells that version apart; whatever only a read can tell is left to rules().
TEST_F(RuleCacheTest, KeptRulesAreOnlyThoseTheStampStillVouchesFor) {
  EXPECT_EQ(cache_.kept(path_), nullptr);  // never read
  ASSERT_TRUE(write_rule(path_, "ping", "pong"));
  EXPECT_EQ(reply(cache_.rules(path_), "ping"), "pong");
  // Written just now: a second write within the clock's tick would leave the same stamp.
  EXPECT_EQ(cache_.kept(path_), nullptr);

  set_mtime(1000000000);
  RuleCache::Rules old = cache_.rules(path_);
  EXPECT_EQ(reply(old, "ping"), "pong");
  EXPECT_EQ(cache_.kept(path_), old.set);
  EXPECT_EQ(cache_.kept(rule_file_path(dir_.path() + "/elsewhere")), nullptr);

  // Saved again (a new file): not kept until rules() has read it.
  ASSERT_TRUE(write_rule(path_, "ping", "pang"));
  set_mtime(1000000000);
  EXPECT_EQ(cache_.kept(path_), nullptr);
  RuleCache::Rules saved = cache_.rules(path_);
  EXPECT_EQ(reply(saved, "ping"), "pang");
  EXPECT_EQ(cache_.kept(path_), saved.set);

  // Gone: the empty set stands for the missing file as long as it stays missing.
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_EQ(cache_.kept(path_), nullptr);
  RuleCache::Rules missing = cache_.rules(path_);
  EXPECT_EQ(cache_.kept(path_), missing.set);
  ASSERT_TRUE(write_rule(path_, "ping", "back"));
  EXPECT_EQ(cache_.kept(path_), nullptr);
}

TEST_F(RuleCacheTest, AnotherPathIsAnotherFile) {
  ASSERT_TRUE(write_rule(path_, "a", "1"));
  test::TempFolder other("rule-cache-other");
  ASSERT_TRUE(write_rule(rule_file_path(other.path()), "a", "2"));
  EXPECT_EQ(reply(cache_.rules(path_), "a"), "1");
  EXPECT_EQ(reply(cache_.rules(rule_file_path(other.path())), "a"), "2");
  EXPECT_EQ(reply(cache_.rules(path_), "a"), "1");
}

}  // namespace
}  // namespace tarnwick
