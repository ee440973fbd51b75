// The cost of choosing one message's reply from word.ini with 10,000 rules: the per-message
// reading and scanning of the whole file that the reply step did before the rules were kept
// between messages (the baseline), beside the kept rules (a stat of the file, a hash lookup
// for an exact keyword, then the other modes in file order). Figures in microseconds per
// message; nothing is asserted.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/reply_rules.h"
#include "rules/rule_cache.h"
#include "rules/rule_file.h"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kRules = 10000;
constexpr int kNonExact = 1000;

// 10,000 rules, the last `non_exact` of them spread over the three other modes.
std::string make_rules(int non_exact) {
  std::string text;
  const int exact = kRules - non_exact;
  for (int i = 0; i < exact; ++i) {
    text += "[keyword" + std::to_string(i) + "]\r\n回复内容=reply " + std::to_string(i) + "\r\n";
  }
  for (int i = 0; i < non_exact; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        text += "[contains" + n + "]\r\n回复内容=c" + n + "\r\n匹配方式=包含\r\n";
        break;
      case 1:
        text += "[starts" + n + "]\r\n回复内容=s" + n + "\r\n匹配方式=开头\r\n忽略大小写=是\r\n";
        break;
      default:
        text += "[^pattern" + n + "\\s+\\d+$]\r\n回复内容=p" + n + "\r\n匹配方式=正则\r\n";
        break;
    }
  }
  text += "[未知命令]\r\n回复内容=不懂\r\n";
  return text;
}

// What the reply step did for each batch before: read the file whole and look the text up
// in it.
std::string baseline_choice(const std::string& path, const std::string& message) {
  const RuleText rules = read_rule_text(path);
  if (has_rule_section(rules, message)) return read_reply_from_text(rules, message);
  return read_reply_from_text(rules, std::string(kUnknownCommandKeyword));
}

std::string kept_choice(RuleCache& cache, RandomPick& pick, const std::string& path,
                        const std::string& message) {
  return choose_reply(*cache.rules(path).set, message, pick).text;
}

template <typename Choose>
double micros_per_message(const std::vector<std::string>& messages, int rounds, Choose choose) {
  std::size_t sink = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& message : messages) sink += choose(message).size();
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (sink == 0) std::puts("(no replies)");
  return us / (static_cast<double>(rounds) * static_cast<double>(messages.size()));
}

void run(const std::filesystem::path& home, int non_exact, const char* title) {
  const std::string path = rule_file_path(home.string());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << make_rules(non_exact);
  }
  // A file that has not changed for a while, as a running bot's mostly is (a young one is
  // compared by content until its time stamp can tell it from the next version).
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old);
  RuleCache cache;
  RandomPick pick(1);
  auto kept = [&](const std::string& m) { return kept_choice(cache, pick, path, m); };
  auto baseline = [&](const std::string& m) { return baseline_choice(path, m); };

  const std::vector<std::string> exact_hits = {"keyword17", "keyword4500", "keyword8999"};
  const std::vector<std::string> misses = {"nothing matches this message at all"};
  std::vector<std::string> late_hits;
  if (non_exact > 0) {
    late_hits = {"Starts" + std::to_string(non_exact - 2) + " and more",
                 "pattern" + std::to_string(non_exact - 1 - (non_exact - 1) % 3) + "  42"};
  }

  std::printf("%s (%d rules, %d not exact)\n", title, kRules, non_exact);
  const double base = micros_per_message(exact_hits, 20, baseline);
  const double first = micros_per_message({"keyword1"}, 1, [&](const std::string& m) {
    RuleCache fresh;
    return kept_choice(fresh, pick, path, m);
  });
  std::printf("  baseline, file read and scanned per message: %10.2f us/message\n", base);
  std::printf("  first message after a change (read + build):  %10.2f us\n", first);
  auto line = [&](const char* what, const std::vector<std::string>& messages) {
    if (messages.empty()) return;
    const double us = micros_per_message(messages, 2000, kept);
    std::printf("  kept rules, %-34s %10.2f us/message  (%.4f of baseline)\n", what, us, us / base);
  };
  line("exact keyword:", exact_hits);
  line("no rule (every mode tried):", misses);
  line("late non-exact rules:", late_hits);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path home =
      fs::temp_directory_path() / ("tarnwick-rule-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  run(home, 0, "Exact keywords only");
  run(home, kNonExact, "Mixed modes");
  fs::remove_all(home);
  return 0;
}
