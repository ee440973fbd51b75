/*
 * Runs a program as a child process for tests and collects what it prints. The constructor builds
 * argv and an environment, spawns the child with standard output and error sent into two pipes,
 * and keeps their read ends. wait_for and output read standard output into output_ on demand,
 * while wait_exit drains both pipes until the child ends. pid_ becomes -1 once the child has been
 * reaped or killed, so the destructor kills only a child still running.
 */
#include "program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace tarnwick::test {

long long steady_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // For example, 2 s and 5,500,000 ns give 2005 ms.
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

// An entry without '=' yields the whole string, since substr takes everything up to npos.
std::string variable_name(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

ProgramProcess::ProgramProcess(const ProgramSetup& setup) {
  int out[2];
  int err[2];
  // O_CLOEXEC keeps these pipe ends out of the child; the dup2 copies made for its descriptors 1
  // and 2 do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = variable_name(*e);
    // A name is dropped when it is unset or when set gives it a new value, so each name appears
    // once.
    const bool replaced =
        std::find(setup.unset.begin(), setup.unset.end(), name) != setup.unset.end() ||
        std::any_of(setup.set.begin(), setup.set.end(),
                    [&name](const std::string& s) { return variable_name(s) == name; });
    if (!replaced) env.emplace_back(*e);
  }
  env.insert(env.end(), setup.set.begin(), setup.set.end());
  std::vector<char*> envp;
  // These pointers point into env and args, which must outlive the posix_spawn call.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {setup.path};
  args.insert(args.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (posix_spawn(&pid_, setup.path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that reads see end of file once the child exits.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool ProgramProcess::read_some(int fd, std::string& into, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  // A timeout and end of file (read returning 0) both return false, which ends the callers' loops.
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  into.append(buffer, static_cast<size_t>(got));
  return true;
}

bool ProgramProcess::wait_for(const std::string& text, int timeout_ms) {
  const long long end = steady_ms() + timeout_ms;
  while (output_.find(text) == std::string::npos) {
    const long long left = end - steady_ms();
    if (left <= 0 || !read_some(out_fd_, output_, static_cast<int>(left))) return false;
  }
  return true;
}

const std::string& ProgramProcess::output(int ms) {
  const long long end = steady_ms() + ms;
  // A negative timeout would make poll wait forever, so it is clamped to 0 once the time has
  // passed.
  while (read_some(out_fd_, output_, static_cast<int>(std::max(0LL, end - steady_ms())))) {
  }
  return output_;
}

int ProgramProcess::signal_and_wait(int signal, int timeout_ms) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  return wait_exit(timeout_ms);
}

int ProgramProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const long long end = steady_ms() + timeout_ms;
  int status = 0;
  while (true) {
    // Keep the pipes drained, so a program that prints a lot does not block on them.
    read_some(out_fd_, output_, 0);
    read_some(err_fd_, errors_, 0);
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (steady_ms() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    usleep(5000);
  }
  pid_ = -1;
  output(0);
  while (read_some(err_fd_, errors_, 0)) {
  }
  return status;
}

}  // namespace tarnwick::test
