#pragma once
// A folder of a test's own under the system's temporary folder, removed with everything in it
// when the test is done, also the folders inside that the test made unreadable or read-only.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tarnwick::test {

class TempFolder {
 public:
  // Named "tarnwick-<name>-XXXXXX"; path() is empty when it could not be made.
  explicit TempFolder(const std::string& name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tarnwick-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() { remove(); }
  // Removes the folder now: for a process that ends without running destructors.
  void remove() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ignored);
    path_.clear();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarnwick::test
