// Peak memory of the bot on large answers, beside what it keeps of them:
//
//  - web client: get_user_friends2 answers from a loopback server (another process): 10,000
//    friends (what the list shows at most), and 60 MB, once with its length announced and
//    once sent until the connection closes;
//  - OneBot: a 12 MB frame from the simulator: an API answer whose echo is 12 MB of text, and
//    a friend's message of 12 MB of text (its row and history keep it).
//
// Each case runs in a process of its own (the program runs itself with the case's name), so
// each peak is its own. The baseline is the resident size just before the answer is asked
// for (or sent), once the connection and libcurl are warm; "peak" is the growth of
// getrusage's ru_maxrss over it, "kept" the resident growth left afterwards (after
// malloc_trim) and the growth of what malloc has handed out and not been given back ("in
// use": what the program still holds, without room malloc keeps for later), all in MB, beside
// the answer's size.
//
//   tarnwick_bench_large_answers [case]   (no case: all of them)

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/bot_context.h"
#include "core/friend_list.h"
#include "core/start_command.h"
#include "core/web_client_status.h"
#include "friend_list_answer.h"
#include "raw_http_server.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "ui/headless_window_ops.h"
#include "wait_until.h"

namespace tarnwick {
namespace {

constexpr double kMb = 1024.0 * 1024.0;

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// What the program holds from malloc: freed room that malloc keeps for later does not count.
double malloc_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / kMb;
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Figures {
  double answer_mb = 0;
  double baseline_mb = 0;
  double peak_mb = 0;
  double kept_mb = 0;
  double in_use_mb = 0;
  std::string outcome;
};

void print_figures(const char* name, const Figures& f) {
  const double peak = f.peak_mb - f.baseline_mb;
  std::printf(
      "%-22s answer %6.1f MB  peak +%6.1f MB (%4.1fx answer)  kept +%5.1f MB resident, +%5.1f MB "
      "in use  %s\n",
      name, f.answer_mb, peak, f.answer_mb > 0 ? peak / f.answer_mb : 0.0, f.kept_mb, f.in_use_mb,
      f.outcome.c_str());
}

std::string friend_answer_of_size(std::size_t bytes) {
  const std::size_t sample = testing::friend_list_answer(testing::many_friends(1000)).size();
  return testing::friend_list_answer(
      testing::many_friends(static_cast<int>(bytes * 1000 / sample)));
}

// Serves `answer` to get_user_friends2 and a few bytes to anything else, from a process of its
// own (made before this one has any thread), so its copies count in no figure here. The port,
// or 0.
int serve_in_child(std::size_t friends, std::size_t bytes, bool announce_length) {
  int ready[2];
  if (pipe(ready) != 0) return 0;
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    const std::string body =
        friends > 0 ? testing::friend_list_answer(testing::many_friends(static_cast<int>(friends)))
                    : friend_answer_of_size(bytes);
    const std::string big = announce_length ? test::http_response("200 OK", {}, body)
                                            : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    test::RawHttpServer server(
        [&](const test::RecordedRequest& request) -> std::optional<std::string> {
          if (request.head.find("get_user_friends2") != std::string::npos) return big;
          return test::http_response("200 OK", {}, "{\"retcode\":0}");
        });
    int port = server.port();
    (void)!write(ready[1], &port, sizeof port);
    // Serves until the process that measures ends.
    while (getppid() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    _exit(0);
  }
  close(ready[1]);
  int port = 0;
  if (read(ready[0], &port, sizeof port) != sizeof port) port = 0;
  return port;
}

int web_case(const char* name, std::size_t friends, std::size_t bytes, bool announce_length) {
  const int port = serve_in_child(friends, bytes, announce_length);
  if (port == 0) return 1;
  Config config;
  config.api_host = "127.0.0.1";
  config.http_port = port;
  config.friend_list_retry_ms = 3600000;
  HeadlessWindowOps ui;
  Figures f;
  {
    BotContext ctx(config, ui);
    // libcurl warm, the connection code paged in: the baseline holds what any request needs.
    web_request_text(ctx.web_client().login_http,
                     config.base_url(false, config.api_host) + "/warm");
    f.baseline_mb = resident_mb();
    const double in_use_before = malloc_in_use_mb();
    load_friend_list(ctx.web_client());
    f.peak_mb = peak_mb();
    malloc_trim(0);
    f.kept_mb = resident_mb() - f.baseline_mb;
    f.in_use_mb = malloc_in_use_mb() - in_use_before;
    f.outcome = std::to_string(ui.list(ListId::kFriendList).row_count()) + " rows; status \"" +
                ui.status_text(0) + "\"";
  }
  std::size_t served =
      friends > 0
          ? testing::friend_list_answer(testing::many_friends(static_cast<int>(friends))).size()
          : bytes;
  f.answer_mb = static_cast<double>(served) / kMb;
  print_figures(name, f);
  return 0;
}

// `frame`: the frame's text, "{filler}" standing for `bytes` of text and "{from}" for the
// sender's account; `rows`: the event rows it makes with the two messages around it.
int onebot_case(const char* name, std::string frame, std::size_t bytes, int rows) {
  test::SimProcess sim({"--friends", "2"});
  if (!sim.ok()) return 1;
  test::SimControl control(sim);
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  Config config = test::sim_config(sim, home.string());
  config.settings.text = "[onebot]\r\nurl=" + sim.onebot_url() + "\r\n";
  write_rule(rule_file_path(home.string()), "ping", "pong");
  const std::uint64_t from = control.friends().value().front().uin;
  if (std::size_t at = frame.find("{from}"); at != std::string::npos) {
    frame.replace(at, 6, std::to_string(from));
  }
  HeadlessWindowOps ui;
  Figures f;
  {
    BotContext ctx(config, ui);
    show_qr_command(ctx);
    if (!test::wait_until([&] { return ui.list(ListId::kFriendList).row_count() > 0; }, 15000)) {
      return 1;
    }
    // One message answered first: every path a frame takes is paged in.
    control.send_friend_message(from, "ping");
    control.wait_for_sent(1, std::chrono::seconds(10));
    f.baseline_mb = resident_mb();
    const double in_use_before = malloc_in_use_mb();
    f.answer_mb = static_cast<double>(bytes + 60) / kMb;
    // The simulator makes the frame, so that none of its copies counts here.
    const bool sent = control.onebot_send_large_frame(frame, bytes).value_or(0) == 1;
    // Frames are read in order: the reply to a message sent behind it comes once it is read.
    control.send_friend_message(from, "ping");
    const bool answered = control.wait_for_sent(2, std::chrono::seconds(30)).has_value();
    // A reply goes out before its row is recorded: what is kept is measured once every row is
    // in and the history lines written.
    test::wait_until([&] { return ui.list(ListId::kEventList).row_count() >= rows; }, 10000);
    { std::lock_guard recorded(ctx.replies.record_order); }
    f.peak_mb = peak_mb();
    malloc_trim(0);
    f.kept_mb = resident_mb() - f.baseline_mb;
    f.in_use_mb = malloc_in_use_mb() - in_use_before;
    f.outcome = std::string(sent ? "sent" : "NOT SENT") +
                (answered ? "; the next message answered" : "; the next message NOT answered") +
                "; status \"" + ui.status_text(0) + "\"";
  }
  std::filesystem::remove_all(home);
  print_figures(name, f);
  return 0;
}

int run_case(const std::string& name) {
  if (name == "web-10000-friends") return web_case(name.c_str(), 10000, 0, true);
  if (name == "web-60MB") return web_case(name.c_str(), 0, 60u << 20, true);
  if (name == "web-60MB-unannounced") return web_case(name.c_str(), 0, 60u << 20, false);
  if (name == "onebot-12MB-echo") {
    return onebot_case(name.c_str(), R"({"status":"ok","retcode":0,"data":null,"echo":"{filler}"})",
                       12u << 20, 2);
  }
  if (name == "onebot-12MB-message") {
    return onebot_case(name.c_str(),
                       R"({"post_type":"message","message_type":"private","sub_type":"friend",)"
                       R"("message_id":424242,"user_id":{from},"message":[{"type":"text",)"
                       R"("data":{"text":"{filler}"}}]})",
                       12u << 20, 3);
  }
  std::fprintf(stderr, "no case %s\n", name.c_str());
  return 2;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  if (argc > 1) return tarnwick::run_case(argv[1]);
  int failed = 0;
  for (const char* name : {"web-10000-friends", "web-60MB", "web-60MB-unannounced",
                           "onebot-12MB-echo", "onebot-12MB-message"}) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], name, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%-22s failed\n", name);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
