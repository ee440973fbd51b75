/*
 * Spawns a program with its stdout on a pipe and its stderr on /dev/null, reads the pipe until the
 * TARNWICK_SHOWN line appears or the timeout passes, and takes the monotonic time elapsed since
 * the spawn. After a settle pause it reads the child's VmRSS from /proc. The child is then killed
 * and reaped whether or not it showed.
 */
#include "process_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// Copied first, so the child gets this process's whole environment with the extra entries appended
// after it.
extern char** environ;

namespace tarnwick::bench {
namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

long resident_kb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmRSS:     12345 kB", strtol skips the spaces after the six-character prefix and stops
    // at " kB", giving 12345.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

StartFigures measure_start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, int timeout_ms, int settle_ms) {
  StartFigures figures;
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto its stdout.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return figures;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const double start = now_ms();
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the only write end now in the child, read returns 0 once the child exits, which ends the
  // loop.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return figures;
  }

  std::string seen;
  char buffer[512];
  // The line may arrive split across reads, so the accumulated text is searched.
  while (seen.find("TARNWICK_SHOWN") == std::string::npos) {
    // Recomputed on each pass so that all waits together stay within timeout_ms: with 20000 and
    // 150 ms gone, poll waits at most 19850.
    const int left = timeout_ms - static_cast<int>(now_ms() - start);
    if (left <= 0) break;
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  if (seen.find("TARNWICK_SHOWN") != std::string::npos) {
    figures.shown = true;
    figures.ms_to_shown = now_ms() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    figures.rss_kb = resident_kb(std::to_string(pid));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(pipe_fds[0]);
  return figures;
}

}  // namespace tarnwick::bench
