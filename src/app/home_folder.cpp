#include "app/home_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool is_writable_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

// Installed programs live in a bin folder (/usr/bin, /usr/local/bin, ~/.local/bin); that
// folder is never a place for a user's files, even for a user who may write to it.
bool is_bin_folder(const std::string& path) {
  return std::filesystem::path(path).filename() == "bin";
}

// mkdir -p with mode 0700 for every folder it makes.
std::string make_folders(const std::string& path) {
  std::string part;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    part = path.substr(0, at);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot make " + part + ": " + std::strerror(errno);
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path + " is not a folder";
  return {};
}

// Copies `from` to `to` when `to` is missing and `from` exists; owner-only, since
// tarnwick.ini can hold an access token. Written to a temporary name first, so a failed copy
// leaves no half file that would hide the original next time.
std::string seed_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (std::filesystem::exists(to, ec) || !std::filesystem::is_regular_file(from, ec)) return {};
  const std::string temporary = to + ".new";
  std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (!ec)
    std::filesystem::permissions(
        temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  if (!ec) std::filesystem::rename(temporary, to, ec);
  if (ec) {
    std::filesystem::remove(temporary);
    return "cannot copy " + from + " to " + to + ": " + ec.message();
  }
  return {};
}

}  // namespace

HomeInputs home_inputs_from_environment(const std::string& exe_dir) {
  HomeInputs inputs;
  inputs.tarnwick_home = env_or_empty("TARNWICK_HOME");
  inputs.exe_dir = exe_dir;
  inputs.xdg_data_home = env_or_empty("XDG_DATA_HOME");
  inputs.user_home = env_or_empty("HOME");
  if (inputs.user_home.empty()) {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir) {
      inputs.user_home = entry->pw_dir;
    }
  }
  return inputs;
}

HomeFolder choose_home_folder(const HomeInputs& inputs) {
  HomeFolder home;
  if (!inputs.tarnwick_home.empty()) {
    home.path = inputs.tarnwick_home;
    return home;
  }
  if (!inputs.exe_dir.empty() && !is_bin_folder(inputs.exe_dir) &&
      is_writable_folder(inputs.exe_dir)) {
    home.path = inputs.exe_dir;
    return home;
  }
  home.per_user = true;
  // As XDG base directories go, a relative XDG_DATA_HOME is invalid and ignored.
  if (!inputs.xdg_data_home.empty() && inputs.xdg_data_home.front() == '/') {
    home.path = inputs.xdg_data_home + "/tarnwick";
  } else if (!inputs.user_home.empty() && inputs.user_home.front() == '/') {
    home.path = inputs.user_home + "/.local/share/tarnwick";
  } else {
    home.error =
        "no folder for the rules: set TARNWICK_HOME (the program's folder is not writable "
        "and there is no home folder)";
  }
  return home;
}

std::string prepare_home_folder(const HomeFolder& home, const std::string& exe_dir) {
  if (!home.per_user) return {};
  if (std::string problem = make_folders(home.path); !problem.empty()) return problem;
  for (const char* name : {"word.ini", "tarnwick.ini"}) {
    if (std::string problem = seed_file(exe_dir + "/" + name, home.path + "/" + name);
        !problem.empty()) {
      return problem;
    }
  }
  return {};
}

}  // namespace tarnwick
