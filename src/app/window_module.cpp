/*
 * Finds tarnwick-window.so, loads it and calls its exported entry point. The result holds either
 * the windows' exit code or why the module could not be loaded. The display check reads only the
 * environment.
 */
#include "app/window_module.h"

#include "app/program_parts.h"

#include <dlfcn.h>

#include <cstdlib>

namespace tarnwick {

namespace {

constexpr char kModuleName[] = "tarnwick-window.so";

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
  std::string problem;
  const std::string path = find_program_part(exe_dir, kModuleName, problem);
  if (path.empty()) {
    run.error = "the windows (" + problem + ")";
    return run;
  }
  // RTLD_NOW resolves every symbol at load, so a missing library fails here with a dlerror reason.
  // RTLD_LOCAL keeps the module's symbols away from other modules.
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
  // This is set before the call, so the result says the windows ran whatever code they return.
  run.ran = true;
  // The module stays loaded: Qt's own clean-up runs at exit.
  run.exit_code = entry(argc, argv, home.c_str());
  return run;
}

}  // namespace tarnwick
