// The program as a process: which libraries it loads at start, and a start up to a login
// against the simulator. Its bot context (and with it libcurl) comes only after the first
// paint, so these runs show that nothing the user does or sees depends on it earlier.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"

extern char** environ;

namespace tarnwick::test {
namespace {

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// build/tarnwick with this process's environment plus `extra`; its stdout is collected.
class Program {
 public:
  explicit Program(const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = TARNWICK_PROGRAM_PATH;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_fd_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads until `text` has been printed, the output ends or `timeout_ms` has passed.
  bool wait_for(const std::string& text, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (output_.find(text) == std::string::npos) {
      const long long left = end - now_ms();
      if (left <= 0 || !read_some(static_cast<int>(left))) return false;
    }
    return true;
  }
  // Everything printed so far, after reading what is waiting for up to `ms`.
  const std::string& output(int ms = 0) {
    const long long end = now_ms() + ms;
    while (read_some(static_cast<int>(std::max(0LL, end - now_ms())))) {
    }
    return output_;
  }

  // Ends the program and returns how it ended (waitpid status).
  int stop() {
    int status = 0;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(out_fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ProgramStartTest, LibcurlIsNotAmongTheLibrariesLoadedAtStart) {
  // The dynamic loader lists what it would load and runs nothing (what ldd does).
  Program program({"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_TRUE(program.started());
  const std::string& listed = program.output(10000);
  ASSERT_NE(listed.find("libQt6Widgets"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("libcurl"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("libssh"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("libnghttp2"), std::string::npos) << listed;
}

TEST(ProgramStartTest, PaintsOpensTheGroupLinkOnceThenLogsInThroughTheStartButton) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::string home =
      std::filesystem::temp_directory_path() / ("tarnwick-program-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  ScopedSimEnvironment environment(sim, home);
  SimControl control(sim);

  // The program presses the start button by itself half a second after it starts.
  Program program({"QT_QPA_PLATFORM=offscreen", "TARNWICK_REPORT_SHOWN=1",
                   "TARNWICK_NO_DESKTOP_OPEN=1", "TARNWICK_AUTOSTART=1"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for("TARNWICK_SHOWN", 20000)) << program.output();
  ASSERT_EQ(control.scan_and_confirm(std::chrono::seconds(15)), "");
  EXPECT_EQ(control.wait_for_channel_login(std::chrono::seconds(15)), "");

  const std::string& printed = program.output(200);
  EXPECT_EQ(occurrences(printed, "would open "), 1u) << printed;
  EXPECT_EQ(occurrences(printed, "would open tencent://groupwpa/"), 1u) << printed;
  EXPECT_LT(printed.find("would open "), printed.find("TARNWICK_SHOWN"))
      << "the link opens when the window is made, before it is painted";
  program.stop();
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tarnwick::test
