// `tarnwick rules`: each verb's output, exit code and the rule file's bytes after it.
// Keywords in the file are local text ("..." literals); the command's arguments and output
// are UTF-8 (u8s(u8"...")).

#include "app/rules_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

std::string u8s(std::u8string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

const std::string K = "回复内容";
// A file as the keyword window writes it, with a rule of another mode and a comment line.
const std::string kFile = "; mine\r\n[你好]\r\n" + K + "=您好\r\n[天气]\r\n" + K +
                          "=晴\r\n匹配方式=包含\r\n[未知命令]\r\n" + K + "=不懂\r\n";

class RulesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = rule_file_path(dir_.path());
  }
  void write_file(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  RulesCommandResult run(std::vector<std::string> args, std::string input = "") {
    return run_rules_command(args, path_, [&] { return input; });
  }

  test::TempFolder dir_{"rules-command"};
  std::string path_;
};

TEST_F(RulesCommandTest, AddReplaceAndDeleteLeaveExactlyTheseBytes) {
  write_file(kFile);
  struct Step {
    std::vector<std::string> args;
    std::string input;
    std::string file_after;
  };
  const Step steps[] = {
      // A new exact rule goes to the end.
      {{"add", "ping", "pong"}, "", kFile + "[ping]\r\n" + K + "=pong\r\n"},
      // Replaced in place; "\n" is a line break; the mode given is stored.
      {{"add", "ping", "a\\nb", "--mode", u8s(u8"开头"), "--random"},
       "",
       kFile + "[ping]\r\n" + K + "=a\r\n" + K + "#2=b\r\n匹配方式=开头\r\n随机回复=是\r\n"},
      // Replaced without --mode: the contains rule keeps its mode; the reply from input.
      {{"add", u8s(u8"天气"), "-"},
       u8s(u8"多云\n有雨\n"),
       "; mine\r\n[你好]\r\n" + K + "=您好\r\n[天气]\r\n" + K + "=多云\r\n" + K +
           "#2=有雨\r\n匹配方式=包含\r\n[未知命令]\r\n" + K + "=不懂\r\n[ping]\r\n" + K + "=a\r\n" +
           K + "#2=b\r\n匹配方式=开头\r\n随机回复=是\r\n"},
      // Back to exact and not random: the keys say so where they stood.
      {{"add", "ping", "c", "--mode", "exact", "--no-random"},
       "",
       "; mine\r\n[你好]\r\n" + K + "=您好\r\n[天气]\r\n" + K + "=多云\r\n" + K +
           "#2=有雨\r\n匹配方式=包含\r\n[未知命令]\r\n" + K + "=不懂\r\n[ping]\r\n" + K +
           "=c\r\n匹配方式=完全\r\n随机回复=否\r\n"},
      {{"delete", u8s(u8"天气")},
       "",
       "; mine\r\n[你好]\r\n" + K + "=您好\r\n[未知命令]\r\n" + K + "=不懂\r\n[ping]\r\n" + K +
           "=c\r\n匹配方式=完全\r\n随机回复=否\r\n"},
      {{"delete", "ping"},
       "",
       "; mine\r\n[你好]\r\n" + K + "=您好\r\n[未知命令]\r\n" + K + "=不懂\r\n"},
  };
  for (const Step& step : steps) {
    const RulesCommandResult result = run(step.args, step.input);
    EXPECT_EQ(result.exit_code, 0) << step.args[0] << " " << step.args[1] << ": " << result.err;
    EXPECT_EQ(file(), step.file_after) << step.args[0] << " " << step.args[1];
  }
}

TEST_F(RulesCommandTest, AUtf8FileStaysUtf8) {
  const std::string utf8 = u8s(u8"[你好]\r\n回复内容=您好\r\n");
  write_file(utf8);
  ASSERT_EQ(run({"add", u8s(u8"早"), u8s(u8"早上好"), "--mode", u8s(u8"开头")}).exit_code, 0);
  EXPECT_EQ(file(), utf8 + u8s(u8"[早]\r\n回复内容=早上好\r\n匹配方式=开头\r\n"));
}

TEST_F(RulesCommandTest, ListAndShowPrintUtf8AndJson) {
  write_file(kFile + "[抽签]\r\n" + K + "=上\r\n" + K + "#2=\"下\"\r\n随机回复=是\r\n");
  const RulesCommandResult list = run({"list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out,
            u8s(u8"你好\t完全\t您好\n天气\t包含\t晴\n未知命令\t完全\t不懂\n抽签\t完全\t上\n"));

  const RulesCommandResult json = run({"list", "--json"});
  ASSERT_EQ(json.exit_code, 0);
  std::vector<nlohmann::json> rows;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1]["keyword"], u8s(u8"天气"));
  EXPECT_EQ(rows[1]["mode"], u8s(u8"包含"));
  EXPECT_EQ(rows[3]["random"], true);
  EXPECT_EQ(rows[3]["ignore_case"], false);
  EXPECT_EQ(rows[3]["reply"], u8s(u8"上"));

  const RulesCommandResult show = run({"show", u8s(u8"抽签")});
  EXPECT_EQ(show.exit_code, 0);
  EXPECT_EQ(show.out,
            u8s(u8"keyword: 抽签\nmode: 完全\nignore case: no\nrandom: yes\nreply:\n上\n下\n"));
}

TEST_F(RulesCommandTest, BadUsageIsExitTwoAndChangesNothing) {
  write_file(kFile);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"list", "--yaml"},
      {"show"},
      {"delete", "a", "b"},
      {"add", "only-keyword"},
      {"add", "k", "r", "extra"},
      {"add", "k", "r", "--mode"},
      {"add", "k", "r", "--mode", u8s(u8"模糊")},
      {"add", "k", "r", "--colour"},
      {"add", "(open", "r", "--mode", u8s(u8"正则")},
      {"add", " blank", "r"},
      {"add", "k", ""},
  };
  for (const auto& args : cases) {
    const RulesCommandResult result = run(args);
    const std::string shown =
        args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(result.exit_code, 2) << shown;
    EXPECT_FALSE(result.err.empty()) << shown;
    EXPECT_EQ(file(), kFile) << shown;
  }
  // A GBK file lacks emoji: nothing is saved as "?", and the reason says where to convert it.
  const std::string gbk = utf8_to_gbk(kFile).value();
  write_file(gbk);
  const RulesCommandResult emoji = run({"add", u8s(u8"😀"), "r"});
  EXPECT_EQ(emoji.exit_code, 1);
  EXPECT_NE(emoji.err.find("GBK"), std::string::npos) << emoji.err;
  EXPECT_EQ(file(), gbk);
  write_file(kFile);  // the same rules in UTF-8 take it
  EXPECT_EQ(run({"add", u8s(u8"😀"), "r"}).exit_code, 0);
  EXPECT_EQ(read_reply(path_, u8s(u8"😀")), "r");
  // A pattern that compiles is taken.
  EXPECT_EQ(run({"add", "^\\d+$", "number", "--mode", "regex"}).exit_code, 0);
  // Replacing a pattern rule without --mode checks the keyword as the pattern it stays.
  write_file("[(a]\r\n" + K + "=x\r\n匹配方式=正则\r\n");
  EXPECT_EQ(run({"add", "(a", "y"}).exit_code, 2);
}

TEST_F(RulesCommandTest, WhatCannotBeFoundOrWrittenIsExitOneWithTheReason) {
  // No file yet: nothing to list, show or delete; add creates it.
  EXPECT_EQ(run({"list"}).exit_code, 1);
  EXPECT_NE(run({"list"}).err.find("no such file"), std::string::npos);
  EXPECT_EQ(run({"delete", "x"}).exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_EQ(run({"add", "x", "y"}).exit_code, 0);
  EXPECT_EQ(file(), utf8_to_gbk("[x]\r\n" + K + "=y\r\n").value());  // a new file is GBK

  const RulesCommandResult missing = run({"show", "nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("nope"), std::string::npos);
  EXPECT_EQ(run({"delete", "X"}).exit_code, 1);  // another spelling is another rule

  // Read-only file (mode bits count, also for root).
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  const RulesCommandResult read_only = run({"add", "x", "z"});
  EXPECT_EQ(read_only.exit_code, 1);
  EXPECT_NE(read_only.err.find("read-only"), std::string::npos) << read_only.err;
  EXPECT_EQ(run({"delete", "x"}).exit_code, 1);
  ::chmod(path_.c_str(), 0644);
  EXPECT_EQ(file(), utf8_to_gbk("[x]\r\n" + K + "=y\r\n").value());  // a new file is GBK

  // A folder named word.ini.
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  const RulesCommandResult folder = run({"list"});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find("not a regular file"), std::string::npos);
  EXPECT_EQ(run({"add", "x", "y"}).exit_code, 1);
}

}  // namespace
}  // namespace tarnwick
