#pragma once
// A test's own home folder with its word.ini: written and read as bytes, and the names of
// everything else the folder came to hold (a temporary file left behind, say).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "temp_folder.h"

namespace tarnwick::test {

class RuleHome {
 public:
  explicit RuleHome(const std::string& name = "rules")
      : folder_(name), rule_path_(rule_file_path(folder_.path())) {}

  bool ok() const { return folder_.ok(); }
  const std::string& folder() const { return folder_.path(); }
  const std::string& rule_path() const { return rule_path_; }

  // The file's bytes as they are (lines should end in CR LF).
  void write(const std::string& bytes) const {
    std::ofstream out(rule_path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string read() const {
    std::ifstream in(rule_path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      out.push_back(entry.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Removes the folder now: for a process that ends without running destructors.
  void remove() { folder_.remove(); }

 private:
  TempFolder folder_;
  std::string rule_path_;
};

}  // namespace tarnwick::test
