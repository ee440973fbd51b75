// word.ini files as users bring them: what each reads as, and its bytes after a write or a
// delete. Keywords and replies are UTF-8; G() gives the bytes of a GBK file, u"..." those of
// UTF-16 files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rule_file_texts.h"
#include "rule_home.h"
#include "rules/rule_file.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Turns a u8 literal, whose type is char8_t, into std::string with its bytes unchanged, so UTF-8
// text can be joined with plain strings. The text stops at its first NUL.
std::string u8s(const char8_t* text) {
  return std::string(reinterpret_cast<const char*>(text));
}

// Writes each UTF-16 code unit low byte first, after the FF FE mark unless `mark` is false. For
// example, u"[" (0x005B) becomes 5B 00. Surrogates go through as the two units they are, paired or
// not.
std::string utf16le(std::u16string_view text, bool mark = true) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The big-endian twin of utf16le: the FE FF mark, then each unit high byte first, so u"[" becomes
// 00 5B. There is no form without the mark.
std::string utf16be(std::u16string_view text) {
  std::string bytes = "\xFE\xFF";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  }
  return bytes;
}

// Each test gets a RuleHome named "cases". SetUp stops the test if it is not ok, then caches the
// home's folder and rule path. The three helpers read and write through home_ rather than the
// cached path.
class RuleFileCases : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.ok());
    dir_ = home_.folder();
    path_ = home_.rule_path();
  }
  void write_file(const std::string& bytes) const { home_.write(bytes); }
  std::string file() const { return home_.read(); }
  std::vector<std::string> folder_names() const { return home_.names(); }

  test::RuleHome home_{"cases"};
  fs::path dir_;
  std::string path_;
};

// One lookup to check: read_reply for `keyword` must give `reply`, where an empty reply is what a
// keyword with no rule reads as.
struct Read {
  std::string keyword;
  std::string reply;
};

// A file before, the reads it must give, one write_rule call, and the exact bytes after. When
// `gbk` is set, both byte strings go through G() before use.
struct FileCase {
  const char* name;
  std::string before;
  std::vector<Read> reads;
  std::string keyword;  // the write: this keyword gets `reply`
  std::string reply;
  std::string after;
  bool gbk = true;  // `before` and `after` are given as UTF-8 of a GBK file
};

TEST_F(RuleFileCases, FilesReadAndWriteAsTheWindowsProfileFunctionsTreatThem) {
  // Section names end at the last bracket of their line, so "[p]q]" is the rule p]q and writing p
  // appends a new [p] section at the end. Lookups ignore case but prefer the exact spelling.
  // Multi-line replies are stored as K, K#2, K#3 lines, using the line ending the file already
  // has.
  const FileCase cases[] = {
      {"a section line ends at its last bracket",
       "[p]q]\r\n" + K + "=pq\r\n[[微笑]]\r\n" + K + "=笑\r\n",
       {{"p]q", "pq"}, {"p", ""}, {"[微笑]", "笑"}, {"[微笑", ""}},
       "p",
       "p only",
       "[p]q]\r\n" + K + "=pq\r\n[[微笑]]\r\n" + K + "=笑\r\n[p]\r\n" + K + "=p only\r\n"},
      {"the first section of a name counts, holding the key or not",
       "[d]\r\nx=1\r\n[D]\r\n" + K + "=v\r\n",
       {{"d", ""}, {"D", "v"}},
       "d",
       "w",
       "[d]\r\nx=1\r\n" + K + "=w\r\n[D]\r\n" + K + "=v\r\n"},
      {"of two sections spelled alike the first counts",
       "[d]\r\n" + K + "=1\r\n[d]\r\n" + K + "=2\r\n",
       {{"d", "1"}},
       "d",
       "3",
       "[d]\r\n" + K + "=3\r\n[d]\r\n" + K + "=2\r\n"},
      {"the section spelled exactly so before one differing in case",
       "[Hi]\r\n" + K + "=upper\r\n[hi]\r\n" + K + "=lower\r\n",
       {{"hi", "lower"}, {"Hi", "upper"}, {"HI", "upper"}},
       "hi",
       "new",
       "[Hi]\r\n" + K + "=upper\r\n[hi]\r\n" + K + "=new\r\n"},
      {"lines ending in CR alone",
       "[s]\r" + K + "=v\r[t]\r" + K + "=w",
       {{"s", "v"}, {"t", "w"}},
       "s",
       "x\ry",
       "[s]\r" + K + "=x\r" + K + "#2=y\r[t]\r" + K + "=w"},
      {"a new rule in a CR file ends its lines with CR",
       "[s]\r" + K + "=v\r",
       {{"s", "v"}},
       "n",
       "1",
       "[s]\r" + K + "=v\r[n]\r" + K + "=1\r"},
      {"a NUL byte is no end of the file",
       std::string("junk\0junk\r\n[s]\r\n", 16) + K + "=v\r\n",
       {{"s", "v"}},
       "s",
       "w",
       std::string("junk\0junk\r\n[s]\r\n", 16) + K + "=w\r\n"},
      {"a value ends at a NUL, as local text does",
       "[s]\r\n" + K + std::string("=a\0b\r\n", 6),
       {{"s", "a"}},
       "t",
       "1",
       "[s]\r\n" + K + std::string("=a\0b\r\n", 6) + "[t]\r\n" + K + "=1\r\n"},
      {"0x80 is a character of its own",
       "[100€]\r\n" + K + "=euro\r\n",
       {{"100€", "euro"}},
       "100€",
       "2€",
       "[100€]\r\n" + K + "=2€\r\n"},
      {"Ctrl-Z is a blank around names and values",
       "[\x1As\x1A]\r\n\x1A" + K + "\x1A=\x1Av\x1A\r\n",
       {{"s", "v"}},
       "s",
       "w",
       "[\x1As\x1A]\r\n\x1A" + K + "\x1A=w\r\n"},
      {"a lone CR in a reply is a line break",
       "",
       {},
       "m",
       "a\rb\r\nc\nd",
       "[m]\r\n" + K + "=a\r\n" + K + "#2=b\r\n" + K + "#3=c\r\n" + K + "#4=d\r\n"},
      {"LF file: new lines end in LF",
       "[a]\n" + K + "=1\n",
       {{"a", "1"}},
       "a",
       "1\r\n2",
       "[a]\n" + K + "=1\n" + K + "#2=2\n"},
      {"UTF-16 LE with its mark",
       utf16le(u"[你好]\r\n回复内容=您好\r\n[😀]\r\n回复内容=x\r\n"),
       {{"你好", "您好"}, {"你", ""}},
       "新词",
       "新的\r\n第二行",
       utf16le(u"[你好]\r\n回复内容=您好\r\n[😀]\r\n回复内容=x\r\n[新词]\r\n回复内容=新的\r\n"
               u"回复内容#2=第二行\r\n"),
       false},
      {"UTF-16 BE with its mark",
       utf16be(u"[你好]\r\n回复内容=您好\r\n"),
       {{"你好", "您好"}},
       "😀",
       "schön 😀",
       utf16be(u"[你好]\r\n回复内容=您好\r\n[😀]\r\n回复内容=schön 😀\r\n"),
       false},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF" + u8s(u8"[你好]\r\n回复内容=您好\r\n; 😀\r\n"),
       {{"你好", "您好"}},
       "你好",
       "€ 新",
       "\xEF\xBB\xBF" + u8s(u8"[你好]\r\n回复内容=€ 新\r\n; 😀\r\n"),
       false},
      {"UTF-8 without a mark",
       u8s(u8"[天气]\r\n回复内容=晴 ☀\r\n[未知命令]\r\n回复内容=听不懂\r\n"),
       {{"天气", "晴 ☀"}, {"未知命令", "听不懂"}},
       "未知命令",
       "嗯",
       u8s(u8"[天气]\r\n回复内容=晴 ☀\r\n[未知命令]\r\n回复内容=嗯\r\n"),
       false},
      {"new files are local text with CR LF",
       "",
       {},
       "你好",
       "您好",
       "[你好]\r\n" + K + "=您好\r\n"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.gbk ? G(c.before) : c.before);
    // An empty `before` means no file at all, so the write must create one; those cases show new
    // files come out as local text with CR LF.
    if (c.before.empty()) fs::remove(path_);
    for (const Read& read : c.reads)
      EXPECT_EQ(read_reply(path_, read.keyword), read.reply) << read.keyword;
    ASSERT_TRUE(write_rule(path_, c.keyword, c.reply));
    EXPECT_EQ(file(), c.gbk ? G(c.after) : c.after);
    // The reply comes back whole, its line breaks as CR LF.
    std::string expected = c.reply;
    // Builds the expected read-back: each CR LF, lone CR or lone LF becomes CR LF. For example,
    // "a\rb\r\nc\nd" becomes "a\r\nb\r\nc\r\nd". Near the end, compare() sees a substring shorter
    // than 2 and so gives length 1. Adding 2 to `at` skips the pair just inserted, so it is not
    // matched again.
    for (std::size_t at = 0; (at = expected.find_first_of("\r\n", at)) != std::string::npos;) {
      const std::size_t length = expected.compare(at, 2, "\r\n") == 0 ? 2 : 1;
      expected.replace(at, length, "\r\n");
      at += 2;
    }
    EXPECT_EQ(read_reply(path_, c.keyword), expected);
  }
}

// Each case checks the detected encoding and also that decoding then encoding returns the exact
// bytes, so bad sequences, stray NULs and an odd trailing byte must all round-trip.
TEST_F(RuleFileCases, EncodingIsToldByTheMarkOrByValidUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    RuleEncoding encoding;
  } cases[] = {
      {"empty", "", RuleEncoding::kGbk},
      {"ASCII only", "[a]\r\nk=v\r\n", RuleEncoding::kGbk},
      {"typical GBK rules", G("[你好]\r\n" + K + "=你好呀\r\n[未知命令]\r\n" + K + "=不懂\r\n"),
       RuleEncoding::kGbk},
      // 小 is D0 A1, a valid UTF-8 pair; the key beside it is not.
      {"short GBK rule", G("[小]\r\n" + K + "=大\r\n"), RuleEncoding::kGbk},
      // Pairs that UTF-8 would read as two-byte letters (Greek, Cyrillic): Chinese saved as
      // UTF-8 takes three bytes a character.
      {"GBK sections only", G("[微笑]\r\n[小]\r\n"), RuleEncoding::kGbk},
      {"UTF-8 Chinese, short", u8s(u8"[笑]"), RuleEncoding::kUtf8},
      // Two-byte UTF-8 alone is also valid local text; the bytes survive a write either way.
      {"UTF-8 two-byte letters only", u8s(u8"[ä]"), RuleEncoding::kGbk},
      {"local euro", "[\x80]\r\nk=v\r\n", RuleEncoding::kGbk},
      {"UTF-8", u8s(u8"[小]\r\n回复内容=大\r\n"), RuleEncoding::kUtf8},
      {"UTF-8 mark", "\xEF\xBB\xBF[a]\r\n", RuleEncoding::kUtf8Bom},
      {"UTF-8 mark before ASCII and bad bytes", "\xEF\xBB\xBF\xFF", RuleEncoding::kUtf8Bom},
      {"UTF-16 LE mark", utf16le(u"[a]"), RuleEncoding::kUtf16Le},
      {"UTF-16 BE mark", utf16be(u"[a]"), RuleEncoding::kUtf16Be},
      {"UTF-16 BE mark, odd length", utf16be(u"[a]") + "x", RuleEncoding::kUtf16Be},
      {"UTF-16 without a mark", utf16le(u"[a]\r\n", false), RuleEncoding::kUnknown},
      {"a NUL or two in GBK text", std::string("[a]\0\r\nk=v\0\r\n", 13), RuleEncoding::kGbk},
      {"overlong UTF-8 is no UTF-8", "\xC0\xAF[a]", RuleEncoding::kGbk},
      {"encoded surrogate is no UTF-8", "\xED\xA0\x80", RuleEncoding::kGbk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_rule_encoding(c.bytes), c.encoding);
    // The round-trip holds even for kUnknown and for bytes that fail UTF-8 checks.
    EXPECT_EQ(encode_rule_bytes(decode_rule_bytes(c.bytes)), c.bytes);
  }
}

// A write changes the lines of its rule only: odd bytes anywhere else come back as they were,
// in each encoding.
TEST_F(RuleFileCases, EveryOtherByteSurvivesAWrite) {
  // The explicit length keeps the embedded NUL from ending the string. The bytes that are invalid
  // in both GBK and UTF-8 test that nothing outside the rule is re-encoded.
  const std::string local_odd =
      std::string("; \xFF\x80\x81 stray\0lead\r\n  [ spaced ]  \r\nx =  y \r\n\r\n", 44);
  const std::string utf8_odd = u8s(u8"; 😀 stray\r\n  [ spaced ]  \r\nx =  y \r\n\r\n");
  // Here "\xD800" and "\xDC00" are single code units, so the text holds surrogates with no
  // partner.
  const std::u16string utf16_odd = u"; \xD800 lone \xDC00 units\r\n  [ spaced ]  \r\nx =  y \r\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"GBK", local_odd + "[k]\r\n" + G(K) + "=old\r\n" + local_odd,
       local_odd + "[k]\r\n" + G(K) + "=new\r\n" + local_odd},
      {"UTF-8", utf8_odd + u8s(u8"[k]\r\n回复内容=old\r\n") + utf8_odd,
       utf8_odd + u8s(u8"[k]\r\n回复内容=new\r\n") + utf8_odd},
      {"UTF-16 with unpaired surrogates and an odd last byte",
       utf16le(utf16_odd + u"[k]\r\n回复内容=old\r\n" + utf16_odd) + "\x41",
       utf16le(utf16_odd + u"[k]\r\n回复内容=new\r\n" + utf16_odd) + "\x41"},
      {"UTF-16 BE with unpaired surrogates",
       utf16be(utf16_odd + u"[k]\r\n回复内容=old\r\n" + utf16_odd),
       utf16be(utf16_odd + u"[k]\r\n回复内容=new\r\n" + utf16_odd)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.before);
    // Writing "new" and then "old" must give back the original bytes, which shows the first write
    // changed only the reply.
    ASSERT_TRUE(write_rule(path_, "k", "new"));
    EXPECT_EQ(file(), c.after);
    ASSERT_TRUE(write_rule(path_, "k", "old"));
    EXPECT_EQ(file(), c.before);
  }
}

TEST_F(RuleFileCases, DeleteRemovesTheWholeSectionAndKeepsEveryOtherByte) {
  const std::string rules =
      G("; top\r\n[a]\r\n" + K + "=1\r\n[多行]\r\n" + K + "=x\r\n" + K + "#2=y\r\n" + K +
        "#3=z\r\n\r\n[未知命令]\r\n" + K + "=不懂\r\n[b]\r\n" + K + "=2");
  write_file(rules);
  // The whole multi-line section goes, K#2 and K#3 included. So does the blank line after it, as
  // the expected bytes show.
  EXPECT_EQ(delete_rule(path_, "多行"), RuleDeletion::kDeleted);
  EXPECT_EQ(file(),
            G("; top\r\n[a]\r\n" + K + "=1\r\n[未知命令]\r\n" + K + "=不懂\r\n[b]\r\n" + K + "=2"));
  EXPECT_EQ(delete_rule(path_, "未知命令"), RuleDeletion::kDeleted);
  EXPECT_EQ(read_reply(path_, "未知命令"), "");
  // Another spelling is another rule, as the bot sees it.
  EXPECT_EQ(delete_rule(path_, "B"), RuleDeletion::kNotFound);
  EXPECT_EQ(delete_rule(path_, "b"), RuleDeletion::kDeleted);
  EXPECT_EQ(file(), G("; top\r\n[a]\r\n" + K + "=1\r\n"));
  EXPECT_EQ(delete_rule(path_, "missing"), RuleDeletion::kNotFound);
  // An empty name matches no section.
  EXPECT_EQ(delete_rule(path_, ""), RuleDeletion::kNotFound);
  EXPECT_EQ(delete_rule(path_, "a"), RuleDeletion::kDeleted);
  // This is plain ASCII, so it needs no G().
  EXPECT_EQ(file(), "; top\r\n");

  write_file(G("[only]\r\n" + K + "=1\r\n"));
  EXPECT_EQ(delete_rule(path_, "only"), RuleDeletion::kDeleted);
  // Deleting the last rule leaves an empty file rather than removing it.
  EXPECT_EQ(file(), "");

  const std::string utf16 = utf16le(u"[甲]\r\n回复内容=1\r\n[乙]\r\n回复内容=2\r\n");
  write_file(utf16);
  EXPECT_EQ(delete_rule(path_, "甲"), RuleDeletion::kDeleted);
  EXPECT_EQ(file(), utf16le(u"[乙]\r\n回复内容=2\r\n"));

  write_file(rules);
  ::chmod(path_.c_str(), 0444);
  // A read-only file gives kFailed, and the check after restoring the mode shows its bytes were
  // untouched.
  EXPECT_EQ(delete_rule(path_, "a"), RuleDeletion::kFailed);
  ::chmod(path_.c_str(), 0644);
  EXPECT_EQ(file(), rules);
  fs::remove(path_);
  // A missing file reads as no rule, and deleting from it creates no file.
  EXPECT_EQ(delete_rule(path_, "a"), RuleDeletion::kNotFound);
  EXPECT_FALSE(fs::exists(path_));
}

// A pid that no process has now.
pid_t gone_pid() {
  // Signal 0 checks whether a pid exists without sending anything. ESRCH means no process has it;
  // EPERM would mean one does. The function returns 0 if every pid in the scan is taken, which the
  // test asserts against.
  for (pid_t pid = 4000000; pid > 1000; --pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
  }
  return 0;
}

// utimes takes access time then modification time. Both are set to now minus `seconds`.
void set_age(const fs::path& file, int seconds) {
  struct timeval times[2] = {};
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimes(file.c_str(), times);
}

// Only plain files named "word.ini.tmp<pid>.<number>" are removed by a write, and only when their
// pid has no process or the file is 120 seconds old. A fresh file of this process or of the parent
// is kept.
TEST_F(RuleFileCases, AWriteRemovesStaleTemporaryFilesOfOurNamingOnly) {
  const pid_t gone = gone_pid();
  ASSERT_NE(gone, 0);
  const std::string self = std::to_string(::getpid());
  // The parent process is alive while the test runs, so its pid stands for another live writer.
  const std::string live = std::to_string(::getppid());
  const struct {
    std::string name;
    int age;
    bool kept;
  } files[] = {
      {"word.ini.tmp" + std::to_string(gone) + ".0", 0, false},  // its writer is gone
      {"word.ini.tmp" + live + ".1", 0, true},                   // a live writer, just begun
      {"word.ini.tmp" + live + ".2", 120, false},                // a live pid, but old
      {"word.ini.tmp" + self + ".3", 0, true},
      {"word.ini.tmp" + self + ".4", 120, false},
      {"word.ini.tmp" + std::to_string(gone) + ".x", 120, true},  // not our naming
      {"word.ini.tmp" + std::to_string(gone), 120, true},
      {"other.ini.tmp" + std::to_string(gone) + ".0", 120, true},
      {"notes.txt", 120, true},
  };
  for (const auto& f : files) {
    std::ofstream(dir_ / f.name) << "x";
    set_age(dir_ / f.name, f.age);
  }
  // A folder of our naming is not ours to remove.
  fs::create_directory(dir_ / ("word.ini.tmp" + std::to_string(gone) + ".9"));
  ASSERT_TRUE(write_rule(path_, "a", "1"));
  // The write creates word.ini, and the folder of our naming must survive. The list is sorted
  // because it is compared in order with folder_names().
  std::vector<std::string> expected = {"word.ini", "word.ini.tmp" + std::to_string(gone) + ".9"};
  for (const auto& f : files) {
    if (f.kept) expected.push_back(f.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(), expected);
}

}  // namespace
}  // namespace tarnwick
