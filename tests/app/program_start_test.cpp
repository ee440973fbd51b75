// The program with its windows as a process: which libraries it loads at start, and a start
// up to a login against the simulator. Its bot context (and with it libcurl) comes only after
// the first paint, so these runs show that nothing the user does or sees depends on it
// earlier.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "program_process.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"

namespace tarnwick::test {
namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

ProgramSetup windowed(std::vector<std::string> set) {
  return {TARNWICK_PROGRAM_PATH, {}, std::move(set), {}};
}

TEST(ProgramStartTest, NeitherLibcurlNorQtIsAmongTheLibrariesLoadedAtStart) {
  // The dynamic loader lists what it would load and runs nothing (what ldd does). Qt comes
  // with the window module, and libcurl with the first web request.
  for (const char* path : {TARNWICK_PROGRAM_PATH, TARNWICK_WINDOW_MODULE_PATH}) {
    SCOPED_TRACE(path);
    const bool module = std::string(path) == TARNWICK_WINDOW_MODULE_PATH;
    // A module is listed through the loader itself, which runs nothing of it either.
    ProgramProcess program(
        module ? ProgramSetup{"/lib64/ld-linux-x86-64.so.2", {"--list", path}, {}, {}}
               : ProgramSetup{path, {}, {"LD_TRACE_LOADED_OBJECTS=1"}, {}});
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.wait_exit(10000), -1);
    const std::string& listed = program.output();
    ASSERT_NE(listed.find("libc.so"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("libQt6Widgets") != std::string::npos, module) << listed;
    EXPECT_EQ(listed.find("libcurl"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("libssh"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("libnghttp2"), std::string::npos) << listed;
  }
}

TEST(ProgramStartTest, PaintsOpensTheGroupLinkOnceLogsInThroughTheStartButtonEndsOnSigterm) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::string home =
      std::filesystem::temp_directory_path() / ("tarnwick-program-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  ScopedSimEnvironment environment(sim, home);
  SimControl control(sim);

  // The program presses the start button by itself half a second after it starts.
  ProgramProcess program(windowed({"QT_QPA_PLATFORM=offscreen", "TARNWICK_REPORT_SHOWN=1",
                                   "TARNWICK_NO_DESKTOP_OPEN=1", "TARNWICK_AUTOSTART=1"}));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for("TARNWICK_SHOWN", 20000)) << program.output();
  ASSERT_EQ(control.scan_and_confirm(std::chrono::seconds(15)), "");
  EXPECT_EQ(control.wait_for_channel_login(std::chrono::seconds(15)), "");

  const std::string& printed = program.output(200);
  EXPECT_EQ(occurrences(printed, "would open "), 1u) << printed;
  EXPECT_EQ(occurrences(printed, "would open tencent://groupwpa/"), 1u) << printed;
  EXPECT_LT(printed.find("would open "), printed.find("TARNWICK_SHOWN"))
      << "the link opens when the window is made, before it is painted";
  // A desktop logout sends SIGTERM: the program ends as its close button ends it.
  const int status = program.signal_and_wait(SIGTERM, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "waitpid status " << status << "\n"
                                                             << program.errors();
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tarnwick::test
