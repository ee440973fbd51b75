// The program as an installed copy: `cmake --install` into a temporary DESTDIR, then the
// installed program without a window against the simulator, with no TARNWICK_HOME and HOME in
// a temporary folder. Its rules then live in the user's data folder, not beside the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_process.h"
#include "rules/rule_file.h"
#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"
#include "temp_folder.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    root_ = temp_.path();
  }
  test::TempFolder temp_{"install"};
  std::string root_;
};

TEST_F(InstallTest, TheInstalledProgramKeepsItsRulesInTheUsersDataFolder) {
  const std::string destdir = root_ + "/dest";
  const std::string command = std::string("DESTDIR='") + destdir +
                              "' '" TARNWICK_CMAKE_COMMAND "' --install '" TARNWICK_BUILD_DIR
                              "' >'" +
                              root_ + "/install.log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "see " << command;
  const std::string bin = destdir + TARNWICK_INSTALL_BINDIR;
  const std::string program = bin + "/tarnwick";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_TRUE(fs::exists(bin + "/tarnwick-sim"));
  EXPECT_TRUE(fs::exists(destdir + TARNWICK_INSTALL_MODULE_DIR "/tarnwick-qr"));
  if (TARNWICK_WITH_WINDOWS) {
    EXPECT_TRUE(fs::exists(destdir + TARNWICK_INSTALL_MODULE_DIR "/tarnwick-window.so"));
  }

  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  const std::string home = root_ + "/user";
  fs::create_directories(home);
  ProgramSetup setup{program, {"--headless"}, {"HOME=" + home}, {"TARNWICK_HOME", "XDG_DATA_HOME"}};
  for (const auto& [name, value] : sim_environment(sim)) setup.set.push_back(name + "=" + value);

  ProgramProcess running(setup);
  ASSERT_TRUE(running.started());
  const std::string data = home + "/.local/share/tarnwick";
  ASSERT_TRUE(running.wait_for("its files are in " + data + "\n", 20000)) << running.output();
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A rule stored the way the keyword window stores it, while the bot runs.
  ASSERT_TRUE(write_rule(rule_file_path(data), "install", "installed and answering"));
  // The code read by the installed helper, beside the program's library folder.
  ASSERT_TRUE(running.wait_for("scan it with the QQ phone app (it holds http", 20000))
      << running.output();
  ASSERT_EQ(control.scan_and_confirm(15s), "");
  ASSERT_TRUE(running.wait_for("friend list loaded: ", 20000)) << running.output();
  auto friends = control.friends();
  ASSERT_TRUE(friends && !friends->empty());
  ASSERT_EQ(control.send_friend_message(friends->front().uin, "install"), "");
  auto sent = control.wait_for_sent(1, 20s);
  ASSERT_TRUE(sent && sent->size() == 1) << running.output();
  EXPECT_EQ(sent->front().text, "installed and answering");
  EXPECT_TRUE(fs::exists(data + "/qr.png"));
  EXPECT_FALSE(fs::exists(bin + "/word.ini"));
  EXPECT_FALSE(fs::exists(bin + "/qr.png"));

  const int status = running.signal_and_wait(SIGTERM, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tarnwick::test
