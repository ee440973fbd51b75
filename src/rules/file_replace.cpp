#include "rules/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>

#include "rules/rule_entries.h"
#include "rules/unique_fd.h"

namespace tarnwick {

std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

constexpr std::string_view kTempMark = ".tmp";

std::string name_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The writer's pid when `name` is one of our temporary files for `file_name`
// (file_name + ".tmp" + pid + "." + counter).
std::optional<pid_t> temp_writer(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return std::nullopt;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTempMark)) return std::nullopt;
  name.remove_prefix(kTempMark.size());
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto pid = decimal(name.substr(0, dot), INT_MAX);
  if (!pid || *pid == 0 || !decimal(name.substr(dot + 1), ULONG_MAX)) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// A write that was killed leaves its temporary file behind. Ours only (our naming, a regular
// file), and only stale ones: the writer is gone, or it has been there for a minute (the pid
// may have been reused), so that a write in progress elsewhere keeps its file.
void remove_stale_temp_files(const std::string& target) {
  const std::string folder = folder_of(target);
  const std::string file_name = name_of(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    auto writer = temp_writer(entry->d_name, file_name);
    if (!writer) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    const bool writer_gone = *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH;
    const bool old = now - st.st_mtime >= kStaleTempSeconds;
    if (writer_gone || old) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

bool replace_file(const std::string& path, std::string_view bytes, const struct stat* old) {
  static std::atomic<unsigned> counter{0};
  remove_stale_temp_files(path);
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = path + std::string(kTempMark) + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return false;
  }
  if (fd.get() < 0) return false;
  bool ok = true;
  if (old != nullptr) {
    ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
    // Keep the owner when allowed (root editing a user's file); failing that is no error.
    if (ok && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
    }
  }
  ok = ok && write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.reset() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  UniqueFd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
}

}  // namespace tarnwick
