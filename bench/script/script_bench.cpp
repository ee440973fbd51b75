// Prints the median cost of one getMsgId run_function call (fresh engine included) and of
// the friend pattern over a 5,000-friend answer with every group read, each beside a
// baseline: the same id computed in C++, a bare Duktape heap, and std::regex.
//
// <chrono> does not compile into GBK text, so the clock is clock_gettime.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "friend_list_answer.h"
#include "regex/regex_object.h"
#include "script/duktape_heap.h"
#include "script/protocol_scripts.h"
#include "script/script_host.h"

namespace {

double now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Times each of `calls` in turn, `runs` rounds, `batch` calls a time; the rounds interleave
// the candidates so that a busy machine slows them alike. Per-call medians in nanoseconds,
// and the median over rounds of each candidate's time divided by the first's.
struct Figures {
  std::vector<double> median_ns;
  std::vector<double> median_ratio;  // against candidate 0
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Figures measure(int runs, const std::vector<std::pair<int, std::function<void()>>>& calls) {
  std::vector<std::vector<double>> times(calls.size());
  std::vector<std::vector<double>> ratios(calls.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t c = 0; c < calls.size(); ++c) {
      const auto& [batch, call] = calls[c];
      const double start = now_ns();
      for (int i = 0; i < batch; ++i) call();
      times[c].push_back((now_ns() - start) / batch);
      ratios[c].push_back(times[c].back() / times[0].back());
    }
  }
  Figures out;
  for (size_t c = 0; c < calls.size(); ++c) {
    out.median_ns.push_back(median(times[c]));
    out.median_ratio.push_back(median(ratios[c]));
  }
  return out;
}

size_t g_sink = 0;  // printed at the end, so no result is optimised away

}  // namespace

int main() {
  using namespace tarnwick;

  // --- getMsgId through run_function -----------------------------------------------
  const Figures ids = measure(301, {
                                       {10, [] { g_sink += compute_msg_id().size(); }},
                                       {10,
                                        [] {
                                          DuktapeHeap heap = make_duktape_heap();
                                          g_sink += heap ? 1 : 0;
                                        }},
                                       {1000,
                                        [] {
                                          const std::time_t s = std::time(nullptr);
                                          g_sink += std::to_string(s % 10000 * 10000 + 1).size();
                                        }},
                                   });
  std::printf("getMsgId run_function:  median %8.1f us per call\n", ids.median_ns[0] / 1000);
  std::printf("  bare Duktape heap:    median %8.1f us  (run_function = %.2f x heap)\n",
              ids.median_ns[1] / 1000, 1 / ids.median_ratio[1]);
  std::printf("  same id in C++:       median %8.3f us  (run_function = %.0f x C++)\n",
              ids.median_ns[2] / 1000, 1 / ids.median_ratio[2]);

  // --- friend pattern over 5,000 friends --------------------------------------------
  const std::string answer = testing::friend_list_answer(testing::many_friends(5000));
  const char* pattern = R"re({"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)})re";
  // std::regex wants the literal braces escaped; the pattern means the same.
  const std::regex std_pattern(R"re(\{"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)\})re",
                               std::regex::ECMAScript);
  size_t ours_matches = 0;
  size_t std_matches = 0;
  const Figures lists = measure(
      21, {
              {1,
               [&] {
                 RegexObject re;
                 re.execute(pattern, answer, true, true, true, false);
                 ours_matches = re.match_count();
                 for (int i = 1; i <= re.match_count(); ++i) {
                   for (int k = 1; k <= 4; ++k) {
                     g_sink += re.submatch_text(i, k).size();
                   }
                 }
               }},
              {1,
               [&] {
                 std_matches = 0;
                 for (auto it = std::sregex_iterator(answer.begin(), answer.end(), std_pattern);
                      it != std::sregex_iterator(); ++it) {
                   ++std_matches;
                   for (int k = 1; k <= 4; ++k) {
                     g_sink += (*it)[k].str().size();
                   }
                 }
               }},
          });
  std::printf("friend regex, 5000 friends (%zu bytes), every group read:\n", answer.size());
  std::printf("  RegexObject:          median %8.2f ms  (%zu matches)\n", lists.median_ns[0] / 1e6,
              ours_matches);
  std::printf(
      "  std::regex:           median %8.2f ms  (%zu matches)  -> RegexObject %.1f x faster\n",
      lists.median_ns[1] / 1e6, std_matches, lists.median_ratio[1]);
  std::printf("(checksum %zu)\n", g_sink);
  return ours_matches == 5000 && std_matches == 5000 ? 0 : 1;
}
