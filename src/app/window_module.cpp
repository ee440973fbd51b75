#include "app/window_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace tarnwick {

namespace {

constexpr char kModuleName[] = "tarnwick-window.so";

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool display_available() {
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

WindowModuleRun run_window_module(const std::string& exe_dir, int argc, char** argv,
                                  const std::string& home) {
  WindowModuleRun run;
  // Beside the program (build folder), then where an install puts it.
  const std::vector<std::string> candidates = {
      exe_dir + "/" + kModuleName,
      exe_dir + "/" TARNWICK_WINDOW_MODULE_DIR "/" + kModuleName,
  };
  std::string path;
  for (const std::string& candidate : candidates) {
    if (is_file(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    run.error = "the windows (" + std::string(kModuleName) + ") are not installed beside " +
                exe_dir + " nor in " + exe_dir + "/" TARNWICK_WINDOW_MODULE_DIR;
    return run;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    run.error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return run;
  }
  auto entry = reinterpret_cast<WindowEntry>(::dlsym(module, kWindowEntryName));
  if (entry == nullptr) {
    run.error = path + " has no " + kWindowEntryName;
    return run;
  }
  run.ran = true;
  // The module stays loaded: Qt's own clean-up runs at exit.
  run.exit_code = entry(argc, argv, home.c_str());
  return run;
}

}  // namespace tarnwick
