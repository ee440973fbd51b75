#pragma once
// What the status bar's first field says, kept in one place: where the connection stands (the
// phase) and the notes beside it (friends left out, messages not answered, a history that
// cannot be written...). Transports and the reply step report facts here from any thread;
// the model composes the one text and is the only writer of that part of the status bar, so
// a note never takes the phase's place and goes as soon as its cause is reported gone.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "ui/window_ops.h"

namespace tarnwick {

// The notes, in the order the status bar shows them.
enum class StatusNote : std::size_t {
  kFriendsNotListed,   // the friend list shows fewer friends than the account has
  kFriendListFailed,   // the friend list could not be loaded
  kUnanswered,         // messages left unanswered because too many came at once
  kCookiesRefused,     // the server sent more cookies than the jar keeps
  kPollsFailing,       // the message server keeps not answering polls
  kSendsUnanswered,    // the last send got no answer within its limit
  kOtherAccount,       // a OneBot connection of another account was refused
  kHalfEndpoint,       // the OneBot address carries only the API or only the events
  kSettingsIgnored,    // tarnwick.ini has settings that cannot be used
  kHistoryNotWritten,  // the last history lines could not be written
  kBadPatterns,        // word.ini has keywords whose patterns do not compile
  kNoRuleFile,         // there is no word.ini, so nothing gets a reply
};
inline constexpr std::size_t kStatusNoteCount = 12;

// The facts the text is made from: "" for a note that is not there.
struct StatusFacts {
  std::string phase;
  std::array<std::string, kStatusNoteCount> notes;

  std::string& note(StatusNote which) { return notes[static_cast<std::size_t>(which)]; }
  const std::string& note(StatusNote which) const { return notes[static_cast<std::size_t>(which)]; }
};

// The phase, then each note, separated by one space; a note with the same text as one
// before it (two causes of one symptom) is said once.
std::string compose_status(const StatusFacts& facts);

// The notes' texts.
std::string friends_not_listed_note(std::size_t count);
std::string unanswered_note(std::uint64_t count);
inline constexpr char kFriendListFailedNote[] = "好友列表获取失败..";
inline constexpr char kCookiesRefusedNote[] = "服务器的Cookie超出上限，已拒绝..";
inline constexpr char kServerSilentNote[] = "消息服务器无应答，正在重试..";
// The history note for `failure` (what history_file's append said).
std::string history_not_written_note(const std::string& failure);

// The list notes of either transport: friends left out, a list that failed, unanswered
// messages (each cleared when zero or false).
void set_list_notes(StatusFacts& facts, std::size_t friends_not_listed, bool friend_list_failed,
                    std::uint64_t unanswered);

class StatusModel;

// The word.ini note goes once the file at `path` is there (the window says it at its start,
// when the file is missing; a start and each new version of the rules look again).
void clear_rule_file_note_if_found(StatusModel& status, const std::string& path);

class StatusModel {
 public:
  explicit StatusModel(WindowOps& ui) : ui_(ui) {}
  StatusModel(const StatusModel&) = delete;
  StatusModel& operator=(const StatusModel&) = delete;

  // Each of these records the fact and shows the new text; one that changes nothing shows
  // nothing. Any thread; never while holding a lock the window's thread may wait for.
  void set_phase(std::string text);
  // "" clears the note.
  void set_note(StatusNote which, std::string text);
  void clear_note(StatusNote which) { set_note(which, {}); }

  // Several facts changed as one: `change(StatusFacts&)` runs under the model's lock and
  // returns whether it changed anything; the text is shown after (by show()).
  template <class Change>
  void change(Change change) {
    if (change_quietly(change)) show();
  }
  // The same without showing: for a caller that holds a lock of its own, so that facts it
  // keeps beside these change in the same order. It calls show() once it let go of its lock.
  template <class Change>
  bool change_quietly(Change change) {
    std::lock_guard lock(mutex_);
    if (!change(facts_)) return false;
    ++made_;
    return true;
  }
  // Shows the text as the facts stand, unless a text as new was shown already.
  void show();

  std::string text() const;
  std::string phase() const;
  std::string note(StatusNote which) const;

 private:
  WindowOps& ui_;
  mutable std::mutex mutex_;
  StatusFacts facts_;
  // Texts are numbered as the facts change; the window shows only a newer one than it
  // shows, so two threads reporting at once cannot leave the older text up.
  std::uint64_t made_ = 0;
  std::atomic<std::uint64_t> shown_{0};
};

}  // namespace tarnwick
