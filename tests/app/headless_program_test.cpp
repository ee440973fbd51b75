// The program without a window (--headless) as a process against the simulator: it logs in
// at once, prints what the window would show, answers messages and ends on a signal, also in
// the middle of a long poll. This file is UTF-8; the rule file is written in local text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

std::string u8s(std::u8string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::vector<std::string> sim_variables(const SimProcess& sim, const std::string& home) {
  std::vector<std::string> set;
  for (const auto& [name, value] : sim_environment(sim, home)) set.push_back(name + "=" + value);
  return set;
}

ProgramSetup headless(const SimProcess& sim, const std::string& home,
                      std::vector<std::string> extra_args = {}) {
  ProgramSetup setup{TARNWICK_PROGRAM_PATH, {"--headless"}, sim_variables(sim, home), {}};
  setup.args.insert(setup.args.end(), extra_args.begin(), extra_args.end());
  return setup;
}

// The rule as the keyword window would store it.
void add_rule(const std::string& home, std::u8string_view keyword, std::u8string_view reply) {
  ASSERT_TRUE(write_rule(rule_file_path(home), u8s(keyword), u8s(reply)));
}

std::string phone_link(const SimProcess& sim, const SimControl& control) {
  auto status = control.status();
  return status ? sim.http_url() + "/sim/phone?login=" + status->login_id : "";
}

bool maps_mention(pid_t pid, const std::string& part) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(part) != std::string::npos;
}

int exit_code(int status) {
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessProgramTest, LogsInAnswersPrintsAndEndsOnSigtermDuringALongPoll) {
  // Polls are held for a minute: the stop must not wait for one to end.
  SimProcess sim({"--poll-hold-ms", "60000"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  TempFolder home("headless");
  add_rule(home.path(), u8"ping", u8"pong 你好\r\n第二行");
  add_rule(home.path(), u8"lost", u8"never delivered");

  ProgramProcess program(headless(sim, home.path()));
  ASSERT_TRUE(program.started());
  // The code is saved and drawn before the wait for a scan is announced.
  ASSERT_TRUE(program.wait_for(u8s(u8"status: 等待验证...\n"), 20000)) << program.output();
  // The code on screen is the one the service issued for this login.
  const std::string link = phone_link(sim, control);
  ASSERT_FALSE(link.empty());
  EXPECT_NE(program.output().find("QR code saved to " + home.path() +
                                  "/qr.png; scan it with "
                                  "the QQ phone app (it holds " +
                                  link + ")\n"),
            std::string::npos)
      << program.output();
  std::ifstream png(home.path() + "/qr.png", std::ios::binary);
  char signature[8] = {};
  png.read(signature, sizeof signature);
  EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");

  ASSERT_EQ(control.scan_and_confirm(15s), "");
  ASSERT_TRUE(program.wait_for("friend list loaded: ", 20000)) << program.output();
  auto friends = control.friends();
  ASSERT_TRUE(friends && !friends->empty());
  EXPECT_NE(program.output().find(u8s(u8"status: 等待验证...\n")), std::string::npos);
  EXPECT_NE(program.output().find(u8s(u8"status: 验证成功..\n")), std::string::npos);
  EXPECT_NE(program.output().find("friend list loaded: " + std::to_string(friends->size()) +
                                  " friends\n"),
            std::string::npos)
      << program.output();

  const std::uint64_t sender = friends->front().uin;
  ASSERT_EQ(control.send_friend_message(sender, "ping"), "");
  auto sent = control.wait_for_sent(1, 20s);
  ASSERT_TRUE(sent && sent->size() == 1);
  EXPECT_EQ(sent->front().text, u8s(u8"pong 你好\r\n第二行"));
  // One event, one line: the reply's line break is written as an escape.
  ASSERT_TRUE(program.wait_for(u8s(u8"pong 你好\\r\\n第二行\n"), 10000)) << program.output();
  EXPECT_NE(program.output().find("event 1 at "), std::string::npos);
  EXPECT_NE(program.output().find(" from " + std::to_string(sender) + ": ping -> "),
            std::string::npos)
      << program.output();
  // Nothing of the login's secrets leaves the program.
  for (const char* secret : {"qrsig", "ptwebqq", "psessionid", "vfwebqq", "skey"}) {
    EXPECT_EQ(program.output().find(secret), std::string::npos) << secret;
  }
  EXPECT_FALSE(maps_mention(program.pid(), "libQt")) << "a Qt library is mapped";

  // A reply the service refuses (the first send and its one repeat) shows as the event row
  // marks it.
  ASSERT_EQ(control.inject_fault("/channel/send_buddy_msg2", "http500", 2), "");
  ASSERT_EQ(control.send_friend_message(sender, "lost"), "");
  EXPECT_TRUE(program.wait_for(u8s(u8": lost -> [发送失败：HTTP 500] never delivered\n"), 20000))
      << program.output();

  // The worker now waits inside a poll that the simulator holds for a minute.
  const std::uint64_t polls = control.request_count("/channel/poll2");
  for (int i = 0; i < 200 && control.request_count("/channel/poll2") == polls; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(300ms);
  const long long before = steady_ms();
  const int status = program.signal_and_wait(SIGTERM, 10000);
  const long long took = steady_ms() - before;
  EXPECT_EQ(exit_code(status), 0) << status << "\n" << program.errors();
  // Far below the minute the poll would take; the aim is under a second.
  EXPECT_LT(took, 5000);
  EXPECT_NE(program.output().find("stopping on SIGTERM\n"), std::string::npos);
  std::printf("[ figure ] SIGTERM during a long poll to exit: %lld ms\n", took);
}

TEST(HeadlessProgramTest, JsonPrintsOneParsableObjectPerLine) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  TempFolder home("headless");
  add_rule(home.path(), u8"你好", u8"\"quoted\" \\ reply");

  ProgramProcess program(headless(sim, home.path(), {"--json"}));
  ASSERT_TRUE(program.started());
  ASSERT_EQ(control.scan_and_confirm(15s), "");
  ASSERT_TRUE(program.wait_for("\"event\":\"friends\"", 20000)) << program.output();
  auto friends = control.friends();
  ASSERT_TRUE(friends && !friends->empty());
  ASSERT_EQ(control.send_friend_message(friends->front().uin, u8"你好"), "");
  ASSERT_TRUE(program.wait_for("\"event\":\"message\"", 20000)) << program.output();
  EXPECT_EQ(exit_code(program.signal_and_wait(SIGINT, 10000)), 0);

  std::vector<nlohmann::json> events;
  std::istringstream lines(program.output());
  for (std::string line; std::getline(lines, line);) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
    ASSERT_TRUE(parsed.contains("event")) << line;
    events.push_back(parsed);
  }
  auto find = [&events](const std::string& kind) {
    for (const auto& e : events) {
      if (e["event"] == kind) return e;
    }
    return nlohmann::json();
  };
  EXPECT_EQ(find("start")["home"], home.path());
  EXPECT_EQ(find("qr")["file"], home.path() + "/qr.png");
  EXPECT_EQ(find("qr")["content"].get<std::string>().rfind(sim.http_url() + "/sim/phone?login=", 0),
            0u);
  EXPECT_EQ(find("friends")["count"], friends->size());
  const auto message = find("message");
  EXPECT_EQ(message["number"], 1);
  EXPECT_EQ(message["from"], std::to_string(friends->front().uin));
  EXPECT_EQ(message["text"], u8s(u8"你好"));
  EXPECT_EQ(message["reply"], "\"quoted\" \\ reply");
  EXPECT_EQ(find("stop")["signal"], "SIGINT");
  bool confirmed = false;
  for (const auto& e : events)
    confirmed |= e["event"] == "status" && e["text"] == u8s(u8"验证成功..");
  EXPECT_TRUE(confirmed) << program.output();
}

TEST(HeadlessProgramTest, AFailedLoginOrAnEndedSessionEndsWithAReasonOrWithRetryShowsANewCode) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  {
    TempFolder home("headless");
    ProgramProcess program(headless(sim, home.path()));
    ASSERT_EQ(control.wait_for_login_state("waiting", 15s), "");
    ASSERT_EQ(control.expire_qr(), "");
    EXPECT_EQ(exit_code(program.wait_exit(20000)), 1) << program.output();
    EXPECT_NE(program.output().find(u8s(u8"login failed: 二维码已经失效..\n")), std::string::npos)
        << program.output();
  }
  ASSERT_EQ(control.reset(), "");
  {
    // Logged in and waiting for messages, until the service ends the session for good.
    TempFolder home("headless");
    ProgramProcess program(headless(sim, home.path()));
    ASSERT_EQ(control.scan_and_confirm(15s), "");
    ASSERT_TRUE(program.wait_for("friend list loaded", 20000)) << program.output();
    ASSERT_EQ(control.end_session(false), "");
    EXPECT_EQ(exit_code(program.wait_exit(20000)), 1) << program.output();
    EXPECT_NE(program.output().find(u8s(u8"login failed: 会话已结束，请重新扫码登录..\n")),
              std::string::npos)
        << program.output();
  }
  ASSERT_EQ(control.reset(), "");
  {
    TempFolder home("headless");
    ProgramSetup setup = headless(sim, home.path(), {"--retry"});
    ProgramProcess program(setup);
    ASSERT_EQ(control.wait_for_login_state("waiting", 15s), "");
    const std::string first = phone_link(sim, control);
    ASSERT_EQ(control.expire_qr(), "");
    ASSERT_TRUE(program.wait_for("; trying again in ", 20000)) << program.output();
    // The next try shows a new code, which replaces the old one in qr.png.
    std::string second = first;
    for (int i = 0; i < 300 && (second == first || second.empty()); ++i) {
      std::this_thread::sleep_for(50ms);
      second = phone_link(sim, control);
    }
    ASSERT_NE(second, first);
    EXPECT_TRUE(program.wait_for("(it holds " + second + ")", 20000)) << program.output();
    EXPECT_EQ(exit_code(program.signal_and_wait(SIGTERM, 10000)), 0);
  }
}

TEST(HeadlessProgramTest, OverOneBotAnAddressOrTokenThatCanNeverWorkEndsWithAReason) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  ASSERT_EQ(control.configure_onebot({.token = "right-token"}), "");
  struct Case {
    const char* name;
    std::string url, token, reason;
  };
  const Case cases[] = {
      {"token refused", sim.onebot_url(), "wrong-token", u8s(u8"令牌被拒绝..")},
      {"no WebSocket address", "http://127.0.0.1:1/", "right-token", u8s(u8"连接地址无效..")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home("headless");
    ProgramSetup setup = headless(sim, home.path());
    setup.set.push_back("TARNWICK_ONEBOT_URL=" + c.url);
    setup.set.push_back("TARNWICK_ONEBOT_TOKEN=" + c.token);
    ProgramProcess program(setup);
    EXPECT_EQ(exit_code(program.wait_exit(20000)), 1) << program.output();
    EXPECT_NE(program.output().find("login failed: " + c.reason + "\n"), std::string::npos)
        << program.output();
    // The token is a secret: in no line, whether it was refused or not.
    EXPECT_EQ(program.output().find(c.token), std::string::npos) << program.output();
    EXPECT_EQ(program.errors().find(c.token), std::string::npos) << program.errors();
  }

  // With --retry it connects again after the pause, and gets in once the token is right.
  TempFolder home("headless");
  ProgramSetup setup = headless(sim, home.path(), {"--retry"});
  setup.set.push_back("TARNWICK_ONEBOT_URL=" + sim.onebot_url());
  setup.set.push_back("TARNWICK_ONEBOT_TOKEN=new-token");
  ProgramProcess program(setup);
  ASSERT_TRUE(program.wait_for(u8s(u8"login failed: 令牌被拒绝..; trying again in "), 20000))
      << program.output();
  ASSERT_EQ(control.configure_onebot({.token = "new-token"}), "");
  EXPECT_TRUE(program.wait_for(u8s(u8"status: 已连接："), 20000)) << program.output();
  EXPECT_EQ(exit_code(program.signal_and_wait(SIGTERM, 10000)), 0);
  EXPECT_EQ(program.output().find("new-token"), std::string::npos) << program.output();
}

TEST(HeadlessProgramTest, OverOneBotTheFriendListLineComesWhenTheListIsLoadedAndAtEachReconnect) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  auto friends = control.friends();
  ASSERT_TRUE(friends && !friends->empty());
  const std::string line = "friend list loaded: " + std::to_string(friends->size()) + " friends\n";
  const auto lines = [&line](ProgramProcess& program) {
    std::size_t count = 0;
    const std::string output = program.output();
    for (std::size_t at = output.find(line); at != std::string::npos;
         at = output.find(line, at + 1)) {
      ++count;
    }
    return count;
  };
  TempFolder home("headless");
  ProgramSetup setup = headless(sim, home.path());
  setup.set.push_back("TARNWICK_ONEBOT_URL=" + sim.onebot_url());
  ProgramProcess program(setup);
  // No message comes: the line must not wait for one.
  ASSERT_TRUE(program.wait_for(line, 20000)) << program.output();
  ASSERT_TRUE(control.onebot_fault({.kind = "drop"}));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (lines(program) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(lines(program), 2u) << program.output();
  EXPECT_EQ(exit_code(program.signal_and_wait(SIGTERM, 10000)), 0);
}

// A group member's message over OneBot, end to end: the [group] settings from the
// environment, the reply into the group, the group in the printed line and in the history.
TEST(HeadlessProgramTest, OverOneBotAGroupMessageIsAnsweredAndNamesItsGroup) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    ASSERT_EQ(control.reset(), "");
    TempFolder home("headless-group");
    add_rule(home.path(), u8"ping", u8"pong");
    ProgramSetup setup = headless(
        sim, home.path(), json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    setup.set.push_back("TARNWICK_ONEBOT_URL=" + sim.onebot_url());
    setup.set.push_back("TARNWICK_GROUPS=700002");
    setup.set.push_back("TARNWICK_GROUP_MENTION_SENDER=false");
    ProgramProcess program(setup);
    // Connected, the groups counted: one of the simulator's three is on the list.
    ASSERT_TRUE(program.wait_for("在1个群中回复", 20000)) << program.output();
    // The row shows the text as it came, the mention in its place.
    const std::string shown = "p[@" + std::to_string(control.status()->uin) + "]ing";
    // The group not on the list first: if it were answered, its line would come first.
    for (const std::uint64_t group : {700001u, 700002u}) {
      SimOneBotMessage message;
      message.group_id = group;
      message.user_id = 4000001;
      message.text = "ping";
      message.mention = "middle";
      ASSERT_EQ(control.onebot_message(message), std::optional<std::size_t>(1));
    }
    auto sends = control.wait_for_group_sends(1, 15s);
    ASSERT_TRUE(sends && sends->size() == 1u);
    EXPECT_EQ(sends->front().group_id, 700002u);
    EXPECT_EQ(sends->front().at, 0u);
    EXPECT_EQ(sends->front().text, "pong");
    const std::string expected =
        json ? R"("from":"4000001","group_id":700002,"text":")" + shown + R"(","reply":"pong"})"
             : "from 4000001 in group 700002: " + shown + " -> pong\n";
    ASSERT_TRUE(program.wait_for(expected, 15000)) << program.output();
    EXPECT_EQ(program.output().find("700001"), std::string::npos) << program.output();
    EXPECT_EQ(exit_code(program.signal_and_wait(SIGTERM, 10000)), 0);
    // One history line, its last column the group.
    std::string lines;
    for (const auto& file : std::filesystem::directory_iterator(home.path() + "/history")) {
      std::ifstream in(file.path(), std::ios::binary);
      lines += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_TRUE(lines.ends_with("\t4000001\t" + shown + "\tpong\t700002\n")) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  }
}

TEST(HeadlessProgramTest, CommandLineAndDisplayErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> unset;
    std::vector<std::string> set;
    int code;
    std::string out;  // expected in standard output
    std::string err;  // expected in standard error
  };
  const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  TempFolder home("display");
  ASSERT_TRUE(home.ok());
  const std::vector<Case> cases = {
      {{"--version"}, {}, {}, 0, std::string("tarnwick ") + TARNWICK_VERSION + "\n", ""},
      {{"--help"}, {}, {}, 0, "--headless", ""},
      {{"--bogus"}, {}, {}, 2, "", "unknown option '--bogus'"},
      {{"--headless", "extra"}, {}, {}, 2, "", "unexpected argument 'extra'"},
      {{"--json"}, {}, {}, 2, "", "--json needs --headless"},
      // Without a display and without --headless: one line that says what to do.
      {{}, no_display, {}, 1, "", "there is no display"},
      // A display that is named but not there: the same, instead of Qt's abort; a build
      // without windows says that it has none.
      {{},
       {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
       {"DISPLAY=:987", "TARNWICK_HOME=" + home.path()},
       1,
       "",
       TARNWICK_WITH_WINDOWS ? "cannot open the display :987" : "tarnwick-window.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? c.err : c.args.front());
    ProgramProcess program({TARNWICK_PROGRAM_PATH, c.args, c.set, c.unset});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(exit_code(program.wait_exit(20000)), c.code);
    if (!c.out.empty()) {
      EXPECT_NE(program.output().find(c.out), std::string::npos) << program.output();
    }
    const std::string& errors = program.errors();
    if (c.err.empty()) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(errors.find(c.err), std::string::npos) << errors;
      if (c.code == 1) {
        EXPECT_NE(errors.find("tarnwick --headless"), std::string::npos) << errors;
      }
      // The reason, and for a usage error a pointer to --help; nothing more.
      const auto lines = std::count(errors.begin(), errors.end(), '\n');
      EXPECT_EQ(lines, c.code == 2 ? 2 : 1) << errors;
    }
  }
}

}  // namespace
}  // namespace tarnwick::test

namespace tarnwick::test {
namespace {

// The rules command through the program itself: the home folder of TARNWICK_HOME, the exit
// codes and the streams.
TEST(RulesProgramTest, TheProgramRunsTheRulesCommandOnItsHomeFolder) {
  TempFolder home("rules-program");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // a part of standard output
  };
  const Case cases[] = {
      {{"rules", "add", u8s(u8"你好"), u8s(u8"您好\\n再见"), "--mode", u8s(u8"开头")}, 0, "saved"},
      {{"rules", "list"}, 0, u8s(u8"你好\t开头\t您好\n")},
      {{"rules", "show", "nope"}, 1, ""},
      {{"rules", "add", "k"}, 2, ""},
      {{"rules"}, 2, ""},
  };
  for (const Case& c : cases) {
    ProgramProcess program({TARNWICK_PROGRAM_PATH, c.args, {"TARNWICK_HOME=" + home.path()}, {}});
    ASSERT_TRUE(program.started());
    const int status = program.wait_exit(20000);
    EXPECT_EQ(exit_code(status), c.code) << c.args.size();
    EXPECT_NE(program.output().find(c.out), std::string::npos) << program.output();
    if (c.code != 0) {
      EXPECT_NE(program.errors().find("tarnwick rules:"), std::string::npos);
    }
  }
  EXPECT_EQ(read_reply(rule_file_path(home.path()), u8s(u8"你好")), u8s(u8"您好\r\n再见"));
}

}  // namespace
}  // namespace tarnwick::test

namespace tarnwick::test {
namespace {

// A first run without word.ini says that nothing will be answered and where example rules
// are; with a rule file it says nothing of the kind.
TEST(HeadlessProgramTest, AMissingRuleFileIsNamedAtTheStart) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  for (const bool json : {false, true}) {
    for (const bool has_rules : {false, true}) {
      SCOPED_TRACE(std::string(json ? "json" : "text") + (has_rules ? " with rules" : ""));
      TempFolder home("no-rules");
      if (has_rules) add_rule(home.path(), u8"ping", u8"pong");
      ProgramProcess program(
          headless(sim, home.path(),
                   json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}));
      ASSERT_TRUE(program.started());
      // The start line and the group link's line come first, then the login's.
      ASSERT_TRUE(program.wait_for(json ? "\"open\"" : "would open", 20000)) << program.output();
      const std::string out = program.output(200);
      const std::string head = out.substr(0, out.find(json ? "\"open\"" : "would open"));
      const bool named =
          head.find("/usr/share/doc/tarnwick/examples/word.ini") != std::string::npos &&
          head.find(rule_file_path(home.path())) != std::string::npos;
      EXPECT_EQ(named, !has_rules) << head;
      if (json && !has_rules) {
        const std::string line = head.substr(head.find('\n') + 1);
        const auto parsed = nlohmann::json::parse(line.substr(0, line.find('\n')));
        EXPECT_EQ(parsed["examples"], "/usr/share/doc/tarnwick/examples/word.ini");
        EXPECT_EQ(parsed["file"], rule_file_path(home.path()));
      }
      EXPECT_EQ(exit_code(program.signal_and_wait(SIGTERM, 20000)), 0);
    }
  }
}

}  // namespace
}  // namespace tarnwick::test
