/*
 * Finds the running executable's folder from the /proc/self/exe link.
 */
#include "app/program_paths.h"

#include <unistd.h>

#include <climits>

namespace tarnwick {

std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/tarnwick" the slash is at 0, so the folder is "/" and never empty.
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

}  // namespace tarnwick
