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

// Median of `runs` timings of `batch` calls each, per call, in nanoseconds.
double median_ns(int runs, int batch, const std::function<void()>& call) {
  std::vector<double> per_call;
  for (int r = 0; r < runs; ++r) {
    const double start = now_ns();
    for (int i = 0; i < batch; ++i) call();
    per_call.push_back((now_ns() - start) / batch);
  }
  std::sort(per_call.begin(), per_call.end());
  return per_call[per_call.size() / 2];
}

size_t g_sink = 0;  // printed at the end, so no result is optimised away

}  // namespace

int main() {
  using namespace tarnwick;

  // --- getMsgId through run_function -----------------------------------------------
  const double script_ns = median_ns(301, 10, [] { g_sink += compute_msg_id().size(); });
  const double heap_ns = median_ns(301, 10, [] {
    DuktapeHeap heap = make_duktape_heap();
    g_sink += heap ? 1 : 0;
  });
  const double direct_ns = median_ns(301, 1000, [] {
    const std::time_t s = std::time(nullptr);
    g_sink += std::to_string(s % 10000 * 10000 + 1).size();
  });
  std::printf("getMsgId run_function:  median %8.1f us per call\n", script_ns / 1000);
  std::printf("  bare Duktape heap:    median %8.1f us  (run_function = %.2f x heap)\n",
              heap_ns / 1000, script_ns / heap_ns);
  std::printf("  same id in C++:       median %8.3f us  (run_function = %.0f x C++)\n",
              direct_ns / 1000, script_ns / direct_ns);

  // --- friend pattern over 5,000 friends --------------------------------------------
  const std::string answer = testing::friend_list_answer(testing::many_friends(5000));
  const char* pattern = R"re({"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)})re";
  size_t ours_matches = 0;
  const double ours_ns = median_ns(21, 1, [&] {
    RegexObject re;
    re.execute(pattern, answer, true, true, true, false);
    ours_matches = re.match_count();
    for (int i = 1; i <= re.match_count(); ++i) {
      for (int k = 1; k <= 4; ++k) g_sink += re.submatch_text(i, k).size();
    }
  });
  size_t std_matches = 0;
  // std::regex wants the literal braces escaped; the pattern means the same.
  const std::regex std_pattern(R"re(\{"face":(.*?),"flag":(.*?),"nick":"(.*?)","uin":(.*?)\})re",
                               std::regex::ECMAScript);
  const double std_ns = median_ns(21, 1, [&] {
    std_matches = 0;
    for (auto it = std::sregex_iterator(answer.begin(), answer.end(), std_pattern);
         it != std::sregex_iterator(); ++it) {
      ++std_matches;
      for (int k = 1; k <= 4; ++k) g_sink += (*it)[k].str().size();
    }
  });
  std::printf("friend regex, 5000 friends (%zu bytes):\n", answer.size());
  std::printf("  RegexObject:          median %8.2f ms  (%zu matches)\n", ours_ns / 1e6,
              ours_matches);
  std::printf("  std::regex:           median %8.2f ms  (%zu matches)  -> %.1f x faster\n",
              std_ns / 1e6, std_matches, std_ns / ours_ns);
  std::printf("(checksum %zu)\n", g_sink);
  return ours_matches == 5000 && std_matches == 5000 ? 0 : 1;
}
