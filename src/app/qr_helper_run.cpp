/*
 * Runs the QR helper as a child process, with its standard input on one end of a Unix socket pair
 * and its standard output on a pipe, then writes the picture in and reads back what it prints, all
 * within one deadline. exchange interleaves writing and reading with poll, so neither side waits
 * on the other. Once spawned, read_qr_in_helper kills a child that missed the deadline, reaps it,
 * and turns the exit status into a parsed reading or a problem text. parse_qr_helper_output
 * expects a decimal length line, that many bytes of content, a newline, then newline-ended drawing
 * lines.
 */
#include "app/qr_helper_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>

// The child gets the caller's environment through the last argument of posix_spawn.
extern char** environ;

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// Feeds `picture` to the child's input and collects its output until it closes it or the
// deadline passes; false on the deadline.
bool exchange(int input, int output, std::string_view picture, Clock::time_point deadline,
              std::string& out) {
  // Bytes of the picture the socket has already taken; a partial send resumes from here.
  std::size_t written = 0;
  // With nothing to send, the child's input is closed at once, so it sees end of file instead of
  // waiting.
  if (picture.empty()) {
    ::close(input);
    input = -1;
  }
  for (;;) {
    // The time left is worked out again on each pass, so EINTR retries and partial reads never
    // stretch the single overall deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // Output sits in slot 0 so it is always polled; slot 1 is counted only while input is still
    // open.
    pollfd fds[2] = {{output, POLLIN, 0}, {input, POLLOUT, 0}};
    const int ready = ::poll(fds, input >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    // Zero means the poll timed out or was interrupted; the check at the top of the loop decides
    // whether time is left.
    if (ready <= 0) continue;
    if (input >= 0 && fds[1].revents != 0) {
      // A helper that stopped reading must not end the caller with SIGPIPE.
      const ssize_t n =
          ::send(input, picture.data() + written, picture.size() - written, MSG_NOSIGNAL);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Done, or the helper stopped reading (a picture it refused): no more to give.
      if (written == picture.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(input);
        input = -1;
      }
    }
    // Any event on output, POLLHUP and POLLERR included, leads to a read, and the read decides
    // between data and the end.
    if (fds[0].revents != 0) {
      char buffer[16384];
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      // End of file or a real read error counts as the child finishing; true only means the
      // deadline was not hit, not that the output is whole.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        if (input >= 0) ::close(input);
        return true;
      }
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The deadline passed: input is closed if it is still open, and the caller kills the child.
  if (input >= 0) ::close(input);
  return false;
}

}  // namespace

// Example: "5\nhello\n##\n# \n" gives content "hello" and the drawing {"##", "# "}; a malformed
// header leaves the reading empty.
QrReading parse_qr_helper_output(std::string_view output) {
  QrReading reading;
  const std::size_t end_of_length = output.find('\n');
  std::size_t length = 0;
  if (end_of_length == std::string_view::npos) return reading;
  const auto [end, ec] = std::from_chars(output.data(), output.data() + end_of_length, length);
  // from_chars must use up the whole first line, so "5x" or a leading space is refused, and a
  // length of zero counts as no content.
  if (ec != std::errc() || end != output.data() + end_of_length || length == 0) return reading;
  const std::string_view rest = output.substr(end_of_length + 1);
  // At least length+1 bytes must follow, so the separator after the content exists; the content is
  // cut by count and may itself hold newlines.
  if (rest.size() <= length || rest[length] != '\n') return reading;
  reading.content = std::string(rest.substr(0, length));
  std::string_view drawing = rest.substr(length + 1);
  // A last drawing line with no newline after it is dropped.
  for (std::size_t newline; (newline = drawing.find('\n')) != std::string_view::npos;) {
    reading.drawing.emplace_back(drawing.substr(0, newline));
    drawing.remove_prefix(newline + 1);
  }
  return reading;
}

// Both descriptor pairs are made close-on-exec, so only the two ends duplicated onto stdin and
// stdout reach the child.
QrReading read_qr_in_helper(const std::string& helper, std::string_view picture, int timeout_ms) {
  QrReading reading;
  int input[2];
  int output[2];
  // The picture goes over a socket, whose send can refuse SIGPIPE per call.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
    reading.problem = "no pipe for " + helper;
    return reading;
  }
  // If this fails, the socket pair already made is closed before returning.
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    reading.problem = "no pipe for " + helper;
    return reading;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // The bot's connections stay its own.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // posix_spawn takes a non-const argv, so the name is copied into writable storage.
  std::string path = helper;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the helper is run from the path exactly as given.
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // The parent's copies of the child's ends are already closed, so output reaches end of file once
  // the child exits.
  if (spawned != 0) {
    ::close(input[1]);
    ::close(output[0]);
    reading.problem = "cannot run " + helper;
    return reading;
  }
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);
  // The write end was just made non-blocking, so a full socket makes send fail with EAGAIN and
  // exchange returns to poll instead of stalling.
  std::string out;
  const bool finished = exchange(input[1], output[0], picture,
                                 Clock::now() + std::chrono::milliseconds(timeout_ms), out);
  ::close(output[0]);
  // A child that ran out of time is killed before the wait, so waitpid cannot block past the
  // deadline.
  if (!finished) ::kill(pid, SIGKILL);
  int status = 0;
  // The child is reaped here, retrying only on EINTR, so no zombie is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished) {
    // Seconds are truncated: a timeout of 1500 ms reads as 1 s.
    reading.problem = helper + " did not finish in " + std::to_string(timeout_ms / 1000) + " s";
  } else if (WIFSIGNALED(status)) {
    reading.problem = helper + " ended by signal " + std::to_string(WTERMSIG(status));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    reading = parse_qr_helper_output(out);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) > 2) {
    // 1 and 2 are its own answers (no code, a picture too large); others say it did not run.
    reading.problem = helper + " ended with exit code " + std::to_string(WEXITSTATUS(status));
  }
  // Exit codes 1 and 2 reach here with both content and problem empty.
  return reading;
}

}  // namespace tarnwick
