// The test-support pieces other suites build on: SimProcess starts and stops the real
// program, SimControl drives it, the environment helper points the bot at it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>

#include "sim_control.h"
#include "sim_environment.h"
#include "sim_process.h"

namespace tarnwick::test {
namespace {

// One scope holds two simulators at once. Inside it, the test checks distinct free ports, the
// OneBot URL form, a written CA file and a live process; after both destructors run, the process
// must be gone and the CA file deleted.
TEST(SimProcessTest, StartsOnFreePortsWritesCaAndStopsCleanly) {
  pid_t pid = -1;
  std::string ca;
  {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    EXPECT_GT(sim.http_port(), 0);
    EXPECT_GT(sim.https_port(), 0);
    EXPECT_NE(sim.http_port(), sim.https_port());
    EXPECT_GT(sim.onebot_port(), 0);
    EXPECT_GT(sim.onebot_tls_port(), 0);
    EXPECT_NE(sim.onebot_port(), sim.onebot_tls_port());
    EXPECT_EQ(sim.onebot_url("/api"),
              "ws://127.0.0.1:" + std::to_string(sim.onebot_port()) + "/api");
    ca = sim.ca_path();
    EXPECT_TRUE(std::filesystem::file_size(ca) > 100) << ca;
    pid = sim.pid();
    // Signal 0 sends nothing; kill returns 0 only while the process exists and can be signalled.
    ASSERT_EQ(kill(pid, 0), 0);

    // Two at once must not collide.
    SimProcess second;
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(second.http_port(), sim.http_port());
    // A status answer from the second instance shows its control port is its own.
    auto status = SimControl(second).status();
    ASSERT_TRUE(status);
  }
  EXPECT_NE(kill(pid, 0), 0) << "the simulator outlived its SimProcess";
  EXPECT_FALSE(std::filesystem::exists(ca));
}

// "many" is not a number, so the simulator exits at start-up; SimProcess must report that as an
// error instead of waiting for readiness.
TEST(SimProcessTest, BadFlagIsReportedNotHung) {
  SimProcess sim({"--friends", "many"});
  EXPECT_FALSE(sim.ok());
  EXPECT_NE(sim.error().find("ended before it was ready"), std::string::npos) << sim.error();
}

TEST(SimProcessTest, EnvironmentPointsEveryRoleAtTheSimulatorAndIsRestored) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  // Setting one variable and unsetting another beforehand lets the test check that both an old
  // value and an old absence come back.
  setenv("TARNWICK_API_HOST", "before.example", 1);
  unsetenv("TARNWICK_HOME");
  {
    ScopedSimEnvironment env(sim, "/tmp/home-x");
    EXPECT_STREQ(getenv("TARNWICK_LOGIN_HOST"), "127.0.0.1");
    EXPECT_STREQ(getenv("TARNWICK_API_HOST"), "127.0.0.1");
    EXPECT_STREQ(getenv("TARNWICK_CHANNEL_HOST"), "127.0.0.1");
    EXPECT_STREQ(getenv("TARNWICK_WEBCLIENT_HOST"), "127.0.0.1");
    EXPECT_EQ(std::string(getenv("TARNWICK_HTTP_PORT")), std::to_string(sim.http_port()));
    EXPECT_EQ(std::string(getenv("TARNWICK_HTTPS_PORT")), std::to_string(sim.https_port()));
    EXPECT_EQ(std::string(getenv("TARNWICK_CA_FILE")), sim.ca_path());
    EXPECT_STREQ(getenv("TARNWICK_HOME"), "/tmp/home-x");
  }
  // Leaving the scope puts back the earlier value and removes the variable that was unset before.
  EXPECT_STREQ(getenv("TARNWICK_API_HOST"), "before.example");
  EXPECT_EQ(getenv("TARNWICK_HOME"), nullptr);
  unsetenv("TARNWICK_API_HOST");

  // sim_config builds the Config straight from the SimProcess, with no environment variables
  // involved.
  Config config = sim_config(sim);
  EXPECT_EQ(config.channel_host, "127.0.0.1");
  EXPECT_EQ(config.https_port, sim.https_port());
  EXPECT_EQ(config.ca_file, sim.ca_path());
}

// Control calls return an error string (empty on success) or an empty optional instead of
// throwing.
TEST(SimControlTest, ReportsErrorsAsValues) {
  SimProcess sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  SimControl control(sim);
  // Nothing to scan before a QR code was fetched.
  EXPECT_NE(control.scan(), "");
  EXPECT_NE(control.send_friend_message(1, "not a friend"), "");
  EXPECT_NE(control.inject_fault("/channel/poll2", "meteor"), "");
  auto friends = control.friends();
  ASSERT_TRUE(friends);
  // The simulator starts with 20 friends.
  ASSERT_EQ(friends->size(), 20u);
  EXPECT_EQ(control.send_friend_message(friends->front().uin, u8"你好"), "");
  auto log = control.conversation();
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u);
  // u8 literals are char8_t arrays from C++20 on, so the cast lets one compare with a std::string.
  EXPECT_EQ(log->front().text, reinterpret_cast<const char*>(u8"你好"));
  // The message came from the friend, so the log marks it incoming.
  EXPECT_FALSE(log->front().outgoing);

  SimControl dead(1);  // nothing listens on port 1
  EXPECT_FALSE(dead.status());
  EXPECT_NE(dead.reset(), "");
}

}  // namespace
}  // namespace tarnwick::test
