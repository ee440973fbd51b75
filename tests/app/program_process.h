#pragma once
// The program as a process for a test: started with arguments and an environment built from
// this process's one, its standard output (and error) collected, ended when the object goes.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnwick::test {

struct ProgramSetup {
  std::string path;
  std::vector<std::string> args;
  // NAME=value entries added to (or replacing) this process's environment.
  std::vector<std::string> set;
  // Names removed from it.
  std::vector<std::string> unset;
};

class ProgramProcess {
 public:
  explicit ProgramProcess(const ProgramSetup& setup);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads until `text` has been printed, the output ends or `timeout_ms` has passed.
  bool wait_for(const std::string& text, int timeout_ms);
  // Everything printed on standard output so far, after reading what comes within `ms`.
  const std::string& output(int ms = 0);
  // Standard error once the program has ended (read by wait_exit).
  const std::string& errors() const { return errors_; }

  // Sends `signal` and waits for the end; the waitpid status, or -1 when it did not end
  // within `timeout_ms` (it is killed then).
  int signal_and_wait(int signal, int timeout_ms);
  // Waits for the end without a signal; as above.
  int wait_exit(int timeout_ms);

 private:
  bool read_some(int fd, std::string& into, int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string output_;
  std::string errors_;
};

// Milliseconds of a steady clock.
long long steady_ms();

}  // namespace tarnwick::test
