/*
 * Starts the simulator as a child process, asking for port 0 everywhere so it picks free ports,
 * and learns those ports from the first line it prints. The constructor makes a temporary folder
 * for the CA file, forks and execs with stdout redirected into a pipe, then reads that pipe until
 * a newline or the start timeout. Any failure is kept in error_ and the child is stopped. stop()
 * and remove_folder() can each run early, and both run again harmlessly from the destructor.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tarnwick::test {
namespace {

constexpr const char* kReadyPrefix = "TARNWICK_SIM_READY ";

// Parses the number that follows key in the ready line. The keys carry a leading space and a
// trailing '=', so " http=" cannot match inside " https=". For "TARNWICK_SIM_READY http=40001
// https=40002 ..." with key " http=", out becomes 40001. Zero or a value of 65536 or more counts
// as a failure.
bool read_port(const std::string& line, const char* key, int& out) {
  std::size_t at = line.find(key);
  if (at == std::string::npos) return false;
  out = std::atoi(line.c_str() + at + std::strlen(key));
  return out > 0 && out < 65536;
}

}  // namespace

const char* sim_program_path() {
  return TARNWICK_SIM_PATH;
}

std::string SimProcess::http_url() const {
  return "http://127.0.0.1:" + std::to_string(http_port_);
}
std::string SimProcess::https_url() const {
  return "https://127.0.0.1:" + std::to_string(https_port_);
}

std::string SimProcess::onebot_url(const std::string& path) const {
  return "ws://127.0.0.1:" + std::to_string(onebot_port_) + path;
}
std::string SimProcess::onebot_tls_url(const std::string& path) const {
  return "wss://127.0.0.1:" + std::to_string(onebot_tls_port_) + path;
}

SimProcess::SimProcess(std::vector<std::string> extra_flags,
                       std::chrono::milliseconds start_timeout) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-sim-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot make a temporary folder";
    return;
  }
  dir_ = pattern;
  ca_path_ = dir_ + "/ca.pem";

  std::vector<std::string> args = {
      sim_program_path(),  "--http-port", "0",        "--https-port", "0", "--onebot-port", "0",
      "--onebot-tls-port", "0",           "--ca-out", ca_path_};
  args.insert(args.end(), extra_flags.begin(), extra_flags.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // The parent's pid is taken before fork, so the child can tell whether its parent has already
  // gone.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    error_ = "fork failed";
    return;
  }
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal will ever arrive, so the child
    // quits instead of running on as an orphan.
    if (getppid() != parent) _exit(127);
    // The pipe was made O_CLOEXEC, so both original ends close on exec, while the dup2 copy on
    // stdout stays open for the simulator's ready line.
    dup2(fds[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails. The parent then reads end-of-file and reports that the
    // simulator ended before it was ready.
    _exit(127);
  }
  // The parent closes its write end so that read() returns 0 once the child exits, instead of
  // blocking until the deadline.
  close(fds[1]);

  std::string line;
  auto deadline = std::chrono::steady_clock::now() + start_timeout;
  bool done = false;
  while (!done) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      error_ = "tarnwick-sim printed no ready line in time";
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    // A poll timeout or interruption loops back, so the remaining time is recomputed and an
    // expired deadline becomes the timeout error.
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      error_ = "tarnwick-sim ended before it was ready (" + std::string(sim_program_path()) + ")";
      break;
    }
    line.append(buf, static_cast<std::size_t>(n));
    done = line.find('\n') != std::string::npos;
  }
  close(fds[0]);
  if (error_.empty()) {
    // Only the first line is parsed, and anything the simulator printed after it in the same read
    // is dropped.
    line = line.substr(0, line.find('\n'));
    // rfind with position 0 is a starts-with test on the ready prefix.
    if (line.rfind(kReadyPrefix, 0) != 0 || !read_port(line, " http=", http_port_) ||
        !read_port(line, " https=", https_port_) || !read_port(line, " onebot=", onebot_port_) ||
        !read_port(line, " onebot_tls=", onebot_tls_port_))
      error_ = "unexpected ready line: " + line;
  }
  // On any failure the child is ended so no simulator outlives a failed start. The folder stays
  // until the destructor runs.
  if (!error_.empty()) stop();
}

SimProcess::~SimProcess() {
  // The simulator is stopped before its folder and CA file are removed.
  stop();
  remove_folder();
}

void SimProcess::remove_folder() {
  if (dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  dir_.clear();
}

void SimProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A clean exit takes milliseconds; a wedged one gets killed after the grace period.
  const auto steps = std::max<std::int64_t>(grace.count() / 10, 1);
  for (std::int64_t i = 0; i < steps; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child killed by a signal, including an unhandled SIGTERM, leaves exit_code_ unset.
      if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  // After SIGKILL the child is reaped with a blocking wait, so no zombie is left behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tarnwick::test
