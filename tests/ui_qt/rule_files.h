#pragma once
// A temporary home folder with a word.ini for each test.

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <string>

#include "rules/rule_file.h"

namespace tarnwick {

class RuleHome {
 public:
  RuleHome() : path_(rule_file_path(dir_.path().toStdString())) {}

  const std::string& rule_path() const { return path_; }
  std::string folder() const { return dir_.path().toStdString(); }

  // Local text, written as it is (lines should end in CR LF).
  void write(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Removes the folder now: for a process that ends without running destructors.
  void remove() { dir_.remove(); }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

}  // namespace tarnwick
