/*
 * Composes the status bar's first field from a phase and ordered notes, and numbers each change so
 * only the newest text reaches the window. Every setter goes through change(), which edits the
 * facts under the mutex and raises made_ only when something changed. show() then takes a numbered
 * snapshot and hands it to the window's thread, which drops it if a newer one already went up.
 */
#include "core/status_model.h"

#include <utility>

#include "rules/rule_file.h"

namespace tarnwick {

std::string compose_status(const StatusFacts& facts) {
  std::string text = facts.phase;
  for (std::size_t k = 0; k < facts.notes.size(); ++k) {
    const std::string& note = facts.notes[k];
    if (note.empty()) continue;
    bool said = false;
    // Polls and sends both failing write the same server-silent text into two notes; this
    // look-back keeps the second out.
    for (std::size_t j = 0; j < k && !said; ++j) said = facts.notes[j] == note;
    if (said) continue;
    // No leading space when the phase is empty and this is the first note shown.
    if (!text.empty()) text += ' ';
    text += note;
  }
  return text;
}

std::string friends_not_listed_note(std::size_t count) {
  // Appended piece by piece: GCC 12 takes a literal + a temporary for an overlapping copy
  // (-Wrestrict).
  std::string note = "另有";
  note += std::to_string(count);
  note += "位好友未列出..";
  return note;
}

std::string unanswered_note(std::uint64_t count) {
  std::string note = std::to_string(count);
  note += "条消息太多未回复..";
  return note;
}

std::string history_not_written_note(const std::string& failure) {
  std::string note = "历史记录写入失败：";
  note += failure;
  return note;
}

void set_list_notes(StatusFacts& facts, std::size_t friends_not_listed, bool friend_list_failed,
                    std::uint64_t unanswered) {
  facts.note(StatusNote::kFriendsNotListed) =
      friends_not_listed > 0 ? friends_not_listed_note(friends_not_listed) : std::string();
  facts.note(StatusNote::kFriendListFailed) =
      friend_list_failed ? std::string(kFriendListFailedNote) : std::string();
  facts.note(StatusNote::kUnanswered) =
      unanswered > 0 ? unanswered_note(unanswered) : std::string();
}

void clear_rule_file_note_if_found(StatusModel& status, const std::string& path) {
  // The file is only looked at while the note is up.
  if (status.note(StatusNote::kNoRuleFile).empty()) return;
  if (rule_file_stamp(path).state == RuleFileState::kMissing) return;
  status.clear_note(StatusNote::kNoRuleFile);
}

void StatusModel::set_phase(std::string text) {
  change([&text](StatusFacts& facts) {
    // Returning false leaves made_ as it is, so setting the same phase again shows nothing.
    if (facts.phase == text) return false;
    facts.phase = std::move(text);
    return true;
  });
}

void StatusModel::set_note(StatusNote which, std::string text) {
  change([which, &text](StatusFacts& facts) {
    std::string& note = facts.note(which);
    if (note == text) return false;
    note = std::move(text);
    return true;
  });
}

void StatusModel::show() {
  std::uint64_t number = 0;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    number = made_;
    text = compose_status(facts_);
  }
  // made_ is 0 until the first change, so nothing is shown before any fact is set; a number
  // already shown is dropped before the window's thread is asked.
  if (number == 0 || shown_.load() >= number) return;
  ui_.run_on_window_thread([this, number, &text] {
    // Checked again on the window's thread: a later show() may have got there first, so text
    // number 5 arriving after 6 was shown is dropped.
    if (shown_.load() >= number) return;
    shown_.store(number);
    ui_.set_status_text(0, text);
  });
}

std::string StatusModel::text() const {
  std::lock_guard lock(mutex_);
  return compose_status(facts_);
}

std::string StatusModel::phase() const {
  std::lock_guard lock(mutex_);
  return facts_.phase;
}

std::string StatusModel::note(StatusNote which) const {
  std::lock_guard lock(mutex_);
  return facts_.note(which);
}

}  // namespace tarnwick
