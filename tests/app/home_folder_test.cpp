// Where the rules live: beside a program run from its build folder, in the user's data folder
// for an installed one, and never lost on the way.
#include "app/home_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, and root_ holds its path so the helpers below can build
// folders and files beneath it.
class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    root_ = temp_.path();
  }
  // Missing parent folders are made too, and then the permissions are set; the default owner_all
  // gives mode 0700, while the read-only case passes owner_read and owner_exec, so the folder can
  // be entered but not written.
  std::string make(const std::string& relative, fs::perms perms = fs::perms::owner_all) {
    const std::string path = root_ + "/" + relative;
    fs::create_directories(path);
    fs::permissions(path, perms);
    return path;
  }
  static void write(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before anything reads it; binary mode keeps the \r\n line ends exactly as written.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  test::TempFolder temp_{"home"};
  std::string root_;
};

TEST_F(HomeFolderTest, ChoosesTheFolderByEnvironmentAndPlace) {
  const std::string build = make("build");
  const std::string bin = make("usr/bin");
  const std::string read_only = make("ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write anywhere; the read-only case means something only for other users.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    HomeInputs inputs;
    std::string path;
    bool per_user;
  };
  // By their labels, the inputs run TARNWICK_HOME, program folder, XDG_DATA_HOME, HOME; the build
  // folder is kept as is, while usr/bin and, for other users, a folder they cannot write fall to
  // the data folder with tarnwick appended.
  const std::vector<Case> cases = {
      {"TARNWICK_HOME wins", {"/set/home", bin, "/xdg", "/home/u"}, "/set/home", false},
      {"a build folder", {"", build, "/xdg", "/home/u"}, build, false},
      {"an installed program", {"", bin, "/xdg", "/home/u"}, "/xdg/tarnwick", true},
      {"no XDG_DATA_HOME", {"", bin, "", "/home/u"}, "/home/u/.local/share/tarnwick", true},
      {"a relative XDG_DATA_HOME is ignored",
       {"", bin, "rel/xdg", "/home/u"},
       "/home/u/.local/share/tarnwick",
       true},
      {"a folder the user cannot write",
       {"", read_only, "/xdg", "/home/u"},
       root ? read_only : "/xdg/tarnwick",
       !root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HomeFolder home = choose_home_folder(c.inputs);
    EXPECT_EQ(home.error, "");
    EXPECT_EQ(home.path, c.path);
    EXPECT_EQ(home.per_user, c.per_user);
  }
  // With neither XDG_DATA_HOME nor HOME there is no folder left to choose, and the error must name
  // TARNWICK_HOME.
  const HomeFolder none = choose_home_folder({"", bin, "", ""});
  EXPECT_NE(none.error.find("TARNWICK_HOME"), std::string::npos);
}

TEST_F(HomeFolderTest, APerUserFolderIsMadePrivateAndSeededWithoutOverwriting) {
  const std::string bin = make("usr/bin");
  write(bin + "/word.ini", "[hi]\r\nreply=from the program's folder\r\n");
  write(bin + "/tarnwick.ini", "[service]\r\n");
  // The data folder lies under root_ and does not exist yet, so preparing it really creates both
  // it and its tarnwick folder.
  const HomeFolder home = choose_home_folder({"", bin, root_ + "/data", "/home/u"});
  ASSERT_TRUE(home.per_user);

  ASSERT_EQ(prepare_home_folder(home, bin), "");
  // Both the new data folder and the tarnwick folder inside it must end with mode 0700.
  for (const std::string& folder : {root_ + "/data", home.path}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(read(home.path + "/word.ini"), read(bin + "/word.ini"));
  EXPECT_EQ(read(home.path + "/tarnwick.ini"), "[service]\r\n");

  // The user's own rules are never replaced by the program folder's.
  write(home.path + "/word.ini", "[hi]\r\nreply=mine\r\n");
  // A second run must keep the user's edited word.ini and leave no word.ini.new beside it.
  ASSERT_EQ(prepare_home_folder(home, bin), "");
  EXPECT_EQ(read(home.path + "/word.ini"), "[hi]\r\nreply=mine\r\n");
  EXPECT_FALSE(fs::exists(home.path + "/word.ini.new"));
}

TEST_F(HomeFolderTest, AFolderThatCannotBeMadeIsAnError) {
  const std::string bin = make("usr/bin");
  write(root_ + "/file", "x");
  // XDG_DATA_HOME names a regular file, so no folder can be made below it and a nonempty error is
  // expected.
  const HomeFolder home = choose_home_folder({"", bin, root_ + "/file", ""});
  EXPECT_NE(prepare_home_folder(home, bin), "");
}

}  // namespace
}  // namespace tarnwick
