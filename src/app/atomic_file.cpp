/*
 * Replaces a file whole by writing a temporary file in the same folder and renaming it over the
 * target, returning "" or a reason.
 */
#include "app/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the XXXXXX in place and creates the file for its owner only.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return "cannot write beside " + path + ": " + std::strerror(errno);
  std::string problem;
  for (std::size_t done = 0; done < bytes.size() && problem.empty();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      problem = std::strerror(errno);
    }
  }
  if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
  if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + problem;
  }
  return {};
}

}  // namespace tarnwick
