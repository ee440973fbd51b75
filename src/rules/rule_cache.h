#pragma once
// The rules of word.ini for the reply step: the file is read and its rules built again only
// when it changed (another inode, size or modification time), so that a burst of messages
// costs one stat each instead of a parse of the whole file. A version changed within the
// last two seconds is read again each time and compared by content, since the file
// system's clock is too coarse to tell two quick writes apart. A rule saved by the window or the
// rules command replaces the file, which gives it a new inode: the next message sees it.

#include <memory>
#include <mutex>
#include <string>

#include "rules/rule_file.h"
#include "rules/rule_set.h"

namespace tarnwick {

class RuleCache {
 public:
  struct Rules {
    std::shared_ptr<const RuleSet> set;
    // True when this call read the file (the first call, or the file changed since).
    bool reloaded = false;
  };
  // The rules of the file at `path` as it is now; threads may call it at once.
  Rules rules(const std::string& path);
  // The rules already read, when the file at `path` is still that version and old enough
  // for its stamp to tell: one stat and no read, for a thread that must not wait on the disk
  // or on another that reads the file. Null when only rules() can tell (the file changed, is
  // too young, unreadable, or is being read right now).
  std::shared_ptr<const RuleSet> kept(const std::string& path);

 private:
  std::mutex lock_;
  std::string path_;
  RuleFileStamp stamp_;
  // The text the set was built from, and whether its version is too young for its stamp
  // to tell it from a later one.
  RuleText text_;
  bool recent_ = false;
  std::shared_ptr<const RuleSet> set_;
};

}  // namespace tarnwick
