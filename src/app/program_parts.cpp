#include "app/program_parts.h"

#include <sys/stat.h>

#include <vector>

namespace tarnwick {

namespace {

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string find_program_part(const std::string& exe_dir, const std::string& name,
                              std::string& error) {
  // Beside the program (build folder), then where an install puts it.
  const std::string installed = exe_dir + "/" TARNWICK_PART_DIR;
  for (const std::string& candidate : {exe_dir + "/" + name, installed + "/" + name}) {
    if (is_file(candidate)) return candidate;
  }
  error = name + " is not installed beside " + exe_dir + " nor in " + installed;
  return {};
}

}  // namespace tarnwick
