// Group messages over OneBot against private ones, in the same run against the simulator's
// OneBot endpoint, the bursts taking turns:
//
//  - private: 1,000 friends' messages queued at once, every one a keyword (made by the same
//    control call as the group messages);
//  - group, mention mode: 1,000 group messages, every second one mentioning the bot (the
//    last one does, so its reply comes after every message was read); half are answered;
//  - group, keyword mode: the same messages, all answered (half by mention, half as a bare
//    keyword).
//
// Each message carries its own keyword and so gets its own reply: every reply is checked
// against the messages that should have one, so a reply lost, doubled or sent for a message
// that should have none is counted. The rate is messages read per second, from the control
// call that queues them to the last reply recorded by the simulator.
//
//   tarnwick_bench_group_burst [rounds] (default 3)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bot_context.h"
#include "core/start_command.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using test::SimControl;
using test::SimProcess;

constexpr int kBurst = 1000;
constexpr std::uint64_t kGroup = 700001;
constexpr std::uint64_t kFirstMember = 4000000;

std::string keyword(int k) {
  return "k" + std::to_string(k);
}
std::string reply(int k) {
  return "r" + std::to_string(k);
}

// One burst's outcome: its rate, and the replies that were not as they should be.
struct Outcome {
  double rate = 0;  // messages per second
  int lost = 0;     // an expected reply that never came
  int extra = 0;    // a second reply to a message, or one to a message that should have none
};

// Counts the replies seen (by their text) against those expected.
void tally(const std::map<std::string, int>& seen, const std::vector<std::string>& expected,
           Outcome& out) {
  std::map<std::string, int> left = seen;
  for (const std::string& text : expected) {
    auto it = left.find(text);
    if (it == left.end() || it->second == 0) {
      ++out.lost;
    } else {
      --it->second;
    }
  }
  for (const auto& [text, count] : left) out.extra += count;
}

// Waits this long after the last expected reply for any that should not come.
constexpr auto kSettle = std::chrono::milliseconds(300);

std::optional<Outcome> private_burst(const SimControl& control, std::uint64_t from,
                                     std::uint64_t& since) {
  // Through the same control call as the group messages, so that the simulator makes both
  // kinds of event the same way and only the bot's handling differs.
  std::vector<test::SimOneBotMessage> messages;
  std::vector<std::string> expected;
  for (int k = 0; k < kBurst; ++k) {
    test::SimOneBotMessage m;
    m.type = "private";
    m.user_id = from;
    m.text = keyword(k);
    messages.push_back(std::move(m));
    expected.push_back(reply(k));
  }
  const auto start = Clock::now();
  if (control.onebot_messages(messages) != std::optional<std::size_t>(1)) return std::nullopt;
  auto sent = control.wait_for_sent(kBurst, std::chrono::seconds(120), since);
  const auto end = Clock::now();
  if (!sent) return std::nullopt;
  std::this_thread::sleep_for(kSettle);
  if (auto late = control.sent_messages(sent->back().seq, 0)) {
    sent->insert(sent->end(), late->begin(), late->end());
  }
  since = sent->back().seq;
  Outcome out;
  out.rate = kBurst / std::chrono::duration<double>(end - start).count();
  std::map<std::string, int> seen;
  for (const auto& entry : *sent) ++seen[entry.text];
  tally(seen, expected, out);
  return out;
}

// `all_answered`: keyword mode, where the messages without a mention are answered too.
std::optional<Outcome> group_burst(const SimControl& control, bool all_answered,
                                   std::size_t& since) {
  std::vector<test::SimOneBotMessage> messages;
  std::vector<std::string> expected;
  for (int k = 0; k < kBurst; ++k) {
    test::SimOneBotMessage m;
    m.group_id = kGroup;
    m.user_id = kFirstMember + static_cast<std::uint64_t>(k);
    m.text = keyword(k);
    m.mention = k % 2 == 1 ? "first" : "none";
    messages.push_back(std::move(m));
    if (all_answered || k % 2 == 1) expected.push_back(reply(k));
  }
  std::vector<test::SimGroupSend> sends;
  const auto start = Clock::now();
  if (control.onebot_messages(messages) != std::optional<std::size_t>(1)) return std::nullopt;
  const auto deadline = start + std::chrono::seconds(120);
  while (sends.size() < expected.size() && Clock::now() < deadline) {
    // Waits in the simulator for the next sends, as the private burst waits for its own.
    auto more = control.group_sends(since + sends.size(), 1000);
    if (!more) return std::nullopt;
    sends.insert(sends.end(), more->begin(), more->end());
  }
  const auto end = Clock::now();
  std::this_thread::sleep_for(kSettle);
  if (auto late = control.group_sends(since + sends.size())) {
    sends.insert(sends.end(), late->begin(), late->end());
  }
  since += sends.size();
  Outcome out;
  out.rate = kBurst / std::chrono::duration<double>(end - start).count();
  std::map<std::string, int> seen;
  for (const auto& send : sends) {
    // The reply mentions its sender: " r<k>" after the at segment of member k.
    std::string text = send.text.starts_with(' ') ? send.text.substr(1) : send.text;
    const bool right_member =
        send.at == kFirstMember + std::strtoull(text.c_str() + 1, nullptr, 10);
    ++seen[right_member ? text : "wrong member: " + text];
  }
  tally(seen, expected, out);
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Side {
  const char* name;
  std::vector<double> rates;
  int lost = 0;
  int extra = 0;
  int failed = 0;
  void add(const std::optional<Outcome>& o) {
    if (!o) {
      ++failed;
      return;
    }
    rates.push_back(o->rate);
    lost += o->lost;
    extra += o->extra;
  }
};

// A bot with `settings` connected and its groups counted, or null.
std::unique_ptr<BotContext> connected_bot(const Config& config, HeadlessWindowOps& ui) {
  auto ctx = std::make_unique<BotContext>(config, ui);
  show_qr_command(*ctx);
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (ui.status_text(0).find("个群中回复") == std::string::npos) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "bot did not connect: %s\n", ui.status_text(0).c_str());
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ctx;
}

int run(int rounds) {
  SimProcess sim({"--friends", "2", "--onebot-heartbeat-ms", "1000"});
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  SimControl control(sim);
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("tarnwick-bench-groups-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  {
    std::ofstream rules(rule_file_path(home.string()), std::ios::binary | std::ios::trunc);
    for (int k = 0; k < kBurst; ++k)
      rules << "[" << keyword(k) << "]\r\n回复内容=" << reply(k) << "\r\n";
  }
  Config config = test::sim_config(sim, home.string());
  // The guards would hold back a thousand replies in a minute: off, as in the other bursts.
  const std::string base = "[onebot]\r\nurl=" + sim.onebot_url() +
                           "\r\n[reply]\r\nsame_reply_limit=0\r\nper_friend_limit=0\r\n"
                           "per_group_limit=0\r\n";
  Config mention_config = config;
  mention_config.settings.text = base + "[group]\r\nanswer=mention\r\n";
  Config keyword_config = config;
  keyword_config.settings.text = base + "[group]\r\nanswer=keyword\r\n";
  const std::uint64_t from = control.friends().value().front().uin;
  std::uint64_t private_since = 0;
  std::size_t group_since = 0;

  Side privates{"private"}, mention{"group, mention"}, keyword_side{"group, keyword"};
  for (int round = 0; round < rounds; ++round) {
    // Each mode's bot in turn, the order and the bursts' order turned each round, so that
    // drift of the machine falls on all.
    for (int turn = 0; turn < 2; ++turn) {
      const bool keyword_mode = (round + turn) % 2 == 1;
      HeadlessWindowOps ui;
      auto bot = connected_bot(keyword_mode ? keyword_config : mention_config, ui);
      if (!bot) return 1;
      Side& group_side = keyword_mode ? keyword_side : mention;
      if (round % 2 == 0) {
        group_side.add(group_burst(control, keyword_mode, group_since));
        privates.add(private_burst(control, from, private_since));
      } else {
        privates.add(private_burst(control, from, private_since));
        group_side.add(group_burst(control, keyword_mode, group_since));
      }
      bot.reset();
      control.wait_for_onebot_connections(0, std::chrono::seconds(10));
    }
  }
  std::filesystem::remove_all(home);

  const double private_rate = median(privates.rates);
  std::printf(
      "OneBot bursts of %d messages over ws://, %d rounds in turns; rate: messages read per "
      "second up to the last reply; ratio: the private rate over the group rate\n",
      kBurst, rounds);
  for (const Side* side : {&privates, &mention, &keyword_side}) {
    const double rate = median(side->rates);
    std::printf("  %-15s %8.1f msg/s  ratio %.2fx  replies lost %d, extra %d%s\n", side->name, rate,
                private_rate / std::max(rate, 1e-9), side->lost, side->extra,
                side->failed > 0 ? "  (a burst did not complete)" : "");
  }
  std::printf("  aim: a group burst within 1.1x of the private one, no reply lost or extra\n");
  const bool whole = privates.lost + privates.extra + mention.lost + mention.extra +
                         keyword_side.lost + keyword_side.extra + privates.failed + mention.failed +
                         keyword_side.failed ==
                     0;
  return whole ? 0 : 2;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  return tarnwick::run(rounds);
}
